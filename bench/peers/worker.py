"""One runtime's ways of running the benchmark network, kept loaded and warm
while the driver (run.py) asks each way in turn for a forward.

    worker.py RUNTIME THREADS MODELS_FOLDER INPUT_FOLDER

RUNTIME is pytorch, onnxruntime or openvino. The worker reads commands on
standard input and answers each on one line of standard output:

    ready WAY,WAY,...        once loaded and warmed up (or "failed REASON")
    run WAY     -> seconds   one forward, timed
    save WAY PATH -> saved   the last answer, float32 [1, 3, 512, 512], raw
    quit

Every way runs on THREADS threads: the cores the worker was started on.
"""

import os
import sys
import time

import numpy

SIZE = 512
WARM_UP = 2


def inputs(folder):
    image = numpy.fromfile(os.path.join(folder, "image.f32"), dtype=numpy.float32).reshape(1, 3, SIZE, SIZE)
    mask = numpy.fromfile(os.path.join(folder, "mask.f32"), dtype=numpy.float32).reshape(1, 1, SIZE, SIZE)
    return image, mask


def pytorch_ways(threads, models, image, mask):
    import torch

    sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
    import export

    torch.set_num_threads(threads)
    torch.set_num_interop_threads(1)
    wrapper, traced = export.eager_module(os.path.join(models, "traced.pt"))
    image_t = torch.from_numpy(image)
    mask_t = torch.from_numpy(mask)

    def runner(module):
        def run():
            with torch.inference_mode():
                return module(image_t, mask_t).numpy()

        return run

    # The CPU inference set-up PyTorch documents for Inductor: weights frozen
    # into the graph as constants, so that convolutions get oneDNN's
    # pre-packed weights.
    import torch._inductor.config as inductor_config

    inductor_config.freezing = True
    # Its C++ kernels built one at a time: a pool of compiler processes only
    # crowds a shared machine, and the forward does not depend on it.
    inductor_config.compile_threads = 1
    compiled = torch.compile(wrapper)

    ways = {
        "pytorch2-eager-fp32": runner(wrapper),
        "pytorch2-torchscript-fp32": runner(traced),
        "pytorch2-compile-fp32": runner(compiled),
    }
    return ways


def onnxruntime_ways(threads, models, image, mask):
    import onnxruntime

    options = onnxruntime.SessionOptions()
    options.graph_optimization_level = onnxruntime.GraphOptimizationLevel.ORT_ENABLE_ALL
    options.intra_op_num_threads = threads
    options.inter_op_num_threads = 1
    options.execution_mode = onnxruntime.ExecutionMode.ORT_SEQUENTIAL
    session = onnxruntime.InferenceSession(
        os.path.join(models, "network.onnx"), options, providers=["CPUExecutionProvider"]
    )
    feed = {"image": image, "mask": mask}
    return {"onnxruntime-fp32": lambda: session.run(None, feed)[0]}


def openvino_ways(threads, models, image, mask):
    import openvino

    core = openvino.Core()
    # The module through OpenVINO's PyTorch reader (export.py says why not the ONNX file).
    model = core.read_model(os.path.join(models, "openvino", "network.xml"))
    capabilities = core.get_property("CPU", "OPTIMIZATION_CAPABILITIES")
    ways = {}
    for precision in ("f32", "bf16"):
        if precision == "bf16" and "BF16" not in capabilities:
            continue  # no native bfloat16: OpenVINO would run f32 anyway
        compiled = core.compile_model(
            model,
            "CPU",
            {
                "PERFORMANCE_HINT": "LATENCY",
                "INFERENCE_NUM_THREADS": threads,
                "INFERENCE_PRECISION_HINT": precision,
            },
        )
        request = compiled.create_infer_request()

        def run(request=request):
            request.infer([image, mask])
            return request.get_output_tensor(0).data.copy()

        ways["openvino-" + ("fp32" if precision == "f32" else "bf16")] = run
    return ways


RUNTIMES = {"pytorch": pytorch_ways, "onnxruntime": onnxruntime_ways, "openvino": openvino_ways}


def main():
    runtime, threads, models, folder = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
    image, mask = inputs(folder)
    try:
        ways = RUNTIMES[runtime](threads, models, image, mask)
        working = {}
        for name, run in ways.items():
            try:
                for _ in range(WARM_UP):
                    run()
                working[name] = run
            except Exception as error:  # a way this runtime cannot run is reported, not fatal
                print(f"{name} failed: {str(error).splitlines()[0] if str(error) else type(error).__name__}", file=sys.stderr)
        ways = working
    except Exception as error:
        print(f"failed {type(error).__name__}: {error}".splitlines()[0], flush=True)
        return 1
    print("ready " + ",".join(ways), flush=True)
    answers = {}
    for line in sys.stdin:
        words = line.split()
        if not words:
            continue
        if words[0] == "run":
            start = time.perf_counter()
            answers[words[1]] = ways[words[1]]()
            print(f"{time.perf_counter() - start:.6f}", flush=True)
        elif words[0] == "save":
            numpy.ascontiguousarray(answers[words[1]], dtype=numpy.float32).tofile(words[2])
            print("saved", flush=True)
        elif words[0] == "quit":
            break
    return 0


if __name__ == "__main__":
    sys.exit(main())
