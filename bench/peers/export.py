"""Turns the traced stand-in network into what the other runtimes load, with
the same weights: the PyTorch module it was traced from (for eager runs and
torch.compile), an ONNX file made by PyTorch 2's exporter (opset 18, its
Fourier units as DFT operators) and OpenVINO's own form of the module.

    export.py TRACED.pt OUTPUT_FOLDER

Writes OUTPUT_FOLDER/network.onnx (and its external weights) and
OUTPUT_FOLDER/openvino/network.xml, and checks that the module, the ONNX file
and the OpenVINO network answer as the traced file does.
"""

import argparse
import os
import sys

import numpy
import torch

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "support"))

import traced_generator  # noqa: E402  (the stand-in's own structure)

OPSET = 18
SIZE = 512


def load_torchscript(path):
    """PyTorch 2.16 took torch.jit.load out of its public names (TorchScript is
    deprecated there); the loader itself is still in the library."""
    load = getattr(torch.jit, "load", None)
    if load is None:
        from torch.jit._serialization import load
    return load(path, map_location="cpu")


def eager_module(traced_path):
    """The stand-in as a PyTorch module, its weights taken from the traced file."""
    generator = traced_generator.Generator(*traced_generator.SHAPES["full"])
    wrapper = traced_generator.Inpainter(generator).eval()
    traced = load_torchscript(traced_path)
    missing, unexpected = wrapper.load_state_dict(traced.state_dict(), strict=True)
    assert not missing and not unexpected
    return wrapper, traced


def example_inputs(size=SIZE):
    generator = torch.Generator().manual_seed(7)
    image = torch.rand(1, 3, size, size, generator=generator)
    mask = torch.zeros(1, 1, size, size)
    mask[..., size // 2 :, :] = 1
    return image, mask


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("traced")
    parser.add_argument("output")
    arguments = parser.parse_args()
    os.makedirs(arguments.output, exist_ok=True)
    torch.set_num_threads(min(8, torch.get_num_threads()))

    wrapper, traced = eager_module(arguments.traced)
    image, mask = example_inputs()
    with torch.no_grad():
        expected = traced(image, mask)
        eager = wrapper(image, mask)
    difference = float((eager - expected).abs().max())
    print(f"eager module against the traced file: largest difference {difference:.2e}")
    if difference > 1e-4:
        print("the module does not answer as the traced file does", file=sys.stderr)
        return 1

    onnx_path = os.path.join(arguments.output, "network.onnx")
    with torch.no_grad():
        program = torch.onnx.export(
            wrapper,
            (image, mask),
            dynamo=True,
            opset_version=OPSET,
            input_names=["image", "mask"],
            output_names=["output"],
            optimize=True,
        )
    program.save(onnx_path, external_data=True)

    import onnx

    model = onnx.load(onnx_path, load_external_data=False)
    kinds = {}
    for node in model.graph.node:
        kinds[node.op_type] = kinds.get(node.op_type, 0) + 1
    opset = max(entry.version for entry in model.opset_import if entry.domain in ("", "ai.onnx"))
    print(f"ONNX opset {opset}; DFT operators: {kinds.get('DFT', 0)}; operators: {sum(kinds.values())}")
    if kinds.get("DFT", 0) == 0:
        print("the exported graph has no DFT operators", file=sys.stderr)
        return 1

    import onnxruntime

    session = onnxruntime.InferenceSession(onnx_path, providers=["CPUExecutionProvider"])
    (answer,) = session.run(None, {"image": image.numpy(), "mask": mask.numpy()})
    difference = float(numpy.abs(answer - expected.numpy()).max())
    print(f"ONNX file against the traced file: largest difference {difference:.2e}")
    if difference > 1e-3:
        print("the ONNX file does not answer as the traced file does", file=sys.stderr)
        return 1

    # OpenVINO's ONNX reader (2026.5) rejects the exporter's DFT chains (it
    # takes their complex inputs for real ones), so OpenVINO gets the same
    # module through its own PyTorch reader, from the exported program.
    import openvino

    with torch.no_grad():
        exported = torch.export.export(wrapper, (image, mask))
    ov_model = openvino.convert_model(exported)
    ov_path = os.path.join(arguments.output, "openvino", "network.xml")
    os.makedirs(os.path.dirname(ov_path), exist_ok=True)
    # Its weights as they are: saving would otherwise halve them to float16.
    openvino.save_model(ov_model, ov_path, compress_to_fp16=False)
    compiled = openvino.Core().compile_model(ov_path, "CPU", {"INFERENCE_PRECISION_HINT": "f32"})
    answer = compiled([image.numpy(), mask.numpy()])[0]
    difference = float(numpy.abs(answer - expected.numpy()).max())
    print(f"OpenVINO network against the traced file: largest difference {difference:.2e}")
    if difference > 1e-3:
        print("the OpenVINO network does not answer as the traced file does", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
