"""Kestro beside the runtimes people run such networks with, on the same
network, the same input and the same cores: PyTorch 2 (eager, TorchScript,
torch.compile), ONNX Runtime and OpenVINO, at full precision and, where the
runtime offers it for this network, in bfloat16.

    run.py --kestro KestroPeer --traced traced-big-lama.pt --work FOLDER

For each core count every runtime is started on those cores (taskset), loads
the network and warms up, one after the other; then each round asks every way
for one forward, in turns (the order moves by one each round), so that all
see the same machine. The table gives the median of the rounds, its ratio to
Kestro's at the same precision, and how far each way's answer is from
Kestro's full-precision answer inside the hole, in 8-bit levels.
"""

import argparse
import os
import platform
import statistics
import subprocess
import sys
import time

import numpy

HERE = os.path.dirname(os.path.abspath(__file__))
SIZE = 512
REFERENCE = "kestro-fp32"

# An answer computed at full precision may differ from Kestro's by rounding
# alone: at most this many 8-bit levels anywhere in the hole.
FP32_LARGEST = 2
# A bfloat16 answer differs more (Kestro's own bfloat16 answer on this random
# network: largest 39 levels, 99th percentile 14); a different network would
# differ by a hundred levels and more.
BF16_P99 = 24
# The runtimes, each a way of starting its worker.
RUNTIMES = ("kestro", "pytorch", "onnxruntime", "openvino")


def cpu_class():
    flags = set()
    model = platform.processor()
    with open("/proc/cpuinfo") as info:
        for line in info:
            if line.startswith("flags") and not flags:
                flags = set(line.split(":", 1)[1].split())
            elif line.startswith("model name"):
                model = line.split(":", 1)[1].strip()
    if "amx_bf16" in flags:
        kind = "AMX"
    elif "avx512_bf16" in flags:
        kind = "AVX-512 BF16 without AMX"
    else:
        kind = "no native bfloat16"
    return kind, model


def load_average():
    with open("/proc/loadavg") as file:
        return float(file.read().split()[0])


def make_inputs(folder):
    """A picture with detail everywhere and its lower half masked: an erase's
    inputs, as far as the network can tell. Kestro gets the bytes, the others
    the floats Kestro makes of them."""
    os.makedirs(folder, exist_ok=True)
    y, x = numpy.mgrid[0:SIZE, 0:SIZE]
    planes = numpy.stack([128 + 127 * numpy.sin(x * 0.05) * numpy.cos(y * 0.03), (x * 7 + y * 3) % 256, (x ^ y) & 255])
    planes = planes.astype(numpy.uint8)
    rgba = numpy.concatenate([planes, numpy.full((1, SIZE, SIZE), 255, numpy.uint8)]).transpose(1, 2, 0)
    mask = numpy.zeros((SIZE, SIZE), numpy.uint8)
    mask[SIZE // 2 :] = 255
    numpy.ascontiguousarray(rgba).tofile(os.path.join(folder, "image.rgba"))
    mask.tofile(os.path.join(folder, "mask.u8"))
    (planes.astype(numpy.float32) / 255)[None].tofile(os.path.join(folder, "image.f32"))
    (mask >= 128).astype(numpy.float32)[None, None].tofile(os.path.join(folder, "mask.f32"))
    return mask >= 128


class Worker:
    def __init__(self, command, cores, log):
        self.process = subprocess.Popen(
            ["taskset", "-c", f"0-{cores - 1}"] + command,
            stdin=subprocess.PIPE,
            stdout=subprocess.PIPE,
            stderr=log,
            text=True,
            bufsize=1,
        )
        line = self.process.stdout.readline().strip()
        if not line.startswith("ready "):
            raise RuntimeError(f"{command[0]}: {line or 'ended before it was ready'}")
        self.ways = [way for way in line[len("ready ") :].split(",") if way]

    def ask(self, *words):
        """The worker's answer; empty once it has ended (the kernel's OOM
        killer ends the largest process on a full machine)."""
        try:
            self.process.stdin.write(" ".join(words) + "\n")
            self.process.stdin.flush()
        except (BrokenPipeError, OSError):
            return ""
        return self.process.stdout.readline().strip()

    def close(self):
        try:
            self.process.stdin.write("quit\n")
            self.process.stdin.close()
        except BrokenPipeError:
            pass
        self.process.wait(timeout=60)


def levels(answer):
    """Floats in [0, 1] as Kestro turns them into 8-bit levels."""
    return numpy.clip(numpy.nan_to_num(answer, nan=1.0) * 255, 0, 255).astype(numpy.uint8)


def read_answer(way, path):
    if way.startswith("kestro-"):
        return numpy.fromfile(path, dtype=numpy.uint8).reshape(SIZE, SIZE, 4)[..., :3].transpose(2, 0, 1)
    return levels(numpy.fromfile(path, dtype=numpy.float32).reshape(3, SIZE, SIZE))


def precision_of(way):
    return "bf16" if way.endswith("bf16") else "fp32"


def run_cores(arguments, cores, masked, log):
    commands = {
        "kestro": [arguments.kestro, arguments.traced, arguments.inputs],
        **{
            runtime: [sys.executable, os.path.join(HERE, "worker.py"), runtime, str(cores), arguments.models, arguments.inputs]
            for runtime in RUNTIMES[1:]
        },
    }
    workers = {}
    rows = {}
    try:
        for runtime in RUNTIMES:
            print(f"  {cores} cores: starting {runtime}", file=sys.stderr, flush=True)
            try:
                workers[runtime] = Worker(commands[runtime], cores, log)
            except RuntimeError as error:
                print(f"  {runtime} left out: {error}", file=sys.stderr)
        ways = [(runtime, way) for runtime, worker in workers.items() for way in worker.ways]
        times = {way: [] for _, way in ways}
        loads = []
        for round in range(arguments.rounds):
            loads.append(load_average())
            shift = round % len(ways)
            for runtime, way in ways[shift:] + ways[:shift]:
                if workers[runtime].process.poll() is not None:
                    continue
                # The last runtime's threads stop spinning before the next starts.
                time.sleep(0.3)
                answer = workers[runtime].ask("run", way)
                try:
                    times[way].append(float(answer))
                except ValueError:
                    print(f"  {way}: {answer or 'the worker ended'}", file=sys.stderr)
        loads.append(load_average())
        threads = {way: cores for _, way in ways}
        if "kestro" in workers:
            counts = workers["kestro"].ask("threads").split()
            kestro_threads = "?" if len(counts) != 2 else counts[0] if counts[0] == counts[1] else "–".join(counts)
            for way in workers["kestro"].ways:
                threads[way] = kestro_threads
        answers = {}
        for runtime, way in ways:
            path = os.path.join(arguments.work, f"answer-{cores}-{way}")
            if workers[runtime].ask("save", way, path) == "saved":
                answers[way] = read_answer(way, path)
        reference = answers.get(REFERENCE)
        for _, way in ways:
            # A way that lost rounds (its worker ended) would not be a median of them all.
            if len(times[way]) < arguments.rounds:
                if times[way]:
                    print(f"  {way}: only {len(times[way])} rounds, left out", file=sys.stderr)
                continue
            row = {"seconds": statistics.median(times[way]), "threads": threads[way], "load": (min(loads), max(loads))}
            if reference is not None and way in answers:
                difference = numpy.abs(answers[way].astype(int) - reference.astype(int))[:, masked]
                row["largest"] = int(difference.max())
                row["p99"] = int(numpy.percentile(difference, 99))
                if precision_of(way) == "fp32":
                    row["same"] = row["largest"] <= FP32_LARGEST
                else:
                    row["same"] = row["p99"] <= BF16_P99
            rows[way] = row
    finally:
        for worker in workers.values():
            worker.close()
    return rows


def header(kind, model):
    return [
        f"CPU: {model} ({kind}); cores given with taskset -c 0-(n-1); median of the rounds.",
        "Ratio: the way's time over Kestro's at the same cores and precision (above 1: Kestro is faster).",
        f"Answer: difference from Kestro fp32 inside the hole, 8-bit levels, largest / 99th percentile;"
        f" same network if fp32 largest <= {FP32_LARGEST}, bf16 99th percentile <= {BF16_P99}.",
        "",
        "| Cores | Way | Precision | Threads | Time | Ratio to Kestro | Answer | Load |",
        "|---|---|---|---|---|---|---|---|",
    ]


def table_rows(cores, rows):
    lines = []
    for way, row in rows.items():
        kestro = rows.get("kestro-" + precision_of(way))
        ratio = f"{row['seconds'] / kestro['seconds']:.2f}" if kestro else "–"
        if "largest" in row:
            answer = f"{row['largest']} / {row['p99']} {'ok' if row['same'] else 'DIFFERENT'}"
        else:
            answer = "–"
        load = f"{row['load'][0]:.0f}–{row['load'][1]:.0f}"
        lines.append(
            f"| {cores} | {way} | {precision_of(way)} | {row['threads']} | {row['seconds']:.3f} s | {ratio} | {answer} | {load} |"
        )
    return lines


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--kestro", required=True, help="the KestroPeer program")
    parser.add_argument("--traced", required=True, help="the traced stand-in network")
    parser.add_argument("--work", required=True, help="a folder for the exported networks and answers")
    parser.add_argument("--cores", default="2,4,8")
    parser.add_argument("--rounds", type=int, default=7)
    arguments = parser.parse_args()
    arguments.work = os.path.abspath(arguments.work)
    arguments.models = os.path.join(arguments.work, "models")
    arguments.inputs = os.path.join(arguments.work, "inputs")
    os.makedirs(arguments.work, exist_ok=True)
    log_path = os.path.join(arguments.work, "workers.log")

    traced_copy = os.path.join(arguments.models, "traced.pt")
    stamp = os.path.join(arguments.models, "made-from")
    source = f"{os.path.abspath(arguments.traced)} {os.path.getmtime(arguments.traced)}"
    if not os.path.exists(stamp) or open(stamp).read() != source:
        print("exporting the network", file=sys.stderr, flush=True)
        os.makedirs(arguments.models, exist_ok=True)
        if os.path.lexists(traced_copy):
            os.remove(traced_copy)
        os.symlink(os.path.abspath(arguments.traced), traced_copy)
        subprocess.run([sys.executable, os.path.join(HERE, "export.py"), traced_copy, arguments.models], check=True)
        with open(stamp, "w") as file:
            file.write(source)
    masked = make_inputs(arguments.inputs)

    kind, model = cpu_class()
    results = {}
    # Each core count's rows as soon as they are measured: a run cut short keeps them.
    print("\n".join(header(kind, model)), flush=True)
    with open(log_path, "a") as log:
        for cores in (int(count) for count in arguments.cores.split(",")):
            if cores > os.cpu_count():
                print(f"  {cores} cores: fewer on this machine", file=sys.stderr)
                continue
            results[cores] = run_cores(arguments, cores, masked, log)
            print("\n".join(table_rows(cores, results[cores])), flush=True)
    different = [way for rows in results.values() for way, row in rows.items() if row.get("same") is False]
    if different:
        print(f"\nThese answers differ from Kestro's beyond the tolerance: {', '.join(sorted(set(different)))}")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
