#!/usr/bin/env bash
# Kestro beside PyTorch 2, ONNX Runtime and OpenVINO on the same network
# (run.py says how). Run by `scripts/bench peers [run.py options]` after the
# release build; makes its own virtual environment under build/peers from
# PyPI (about 6 GB: PyPI's torch wheel brings the CUDA libraries along).
set -euo pipefail
cd "$(dirname "$0")/../.."
work=build/peers
venv=$work/venv
requirements=bench/peers/requirements.txt
if ! /usr/bin/python3 -c 'import ensurepip' 2>/dev/null; then
    echo "The peers benchmark needs Debian's python3-venv: apt-get install python3-venv" >&2
    exit 1
fi
if ! cmp -s "$requirements" "$venv/requirements.txt" 2>/dev/null; then
    rm -rf "$venv"
    /usr/bin/python3 -m venv "$venv"
    "$venv/bin/pip" install --quiet -r "$requirements"
    cp "$requirements" "$venv/requirements.txt"
fi
"$venv/bin/python" bench/peers/real_weights.py || true
cmake --build --preset release --target KestroPeer kestro_traced_big_lama >/dev/null
echo "Load before: $(cut -d' ' -f1-3 /proc/loadavg)"
"$venv/bin/python" bench/peers/run.py \
    --kestro build/release/bench/peers/KestroPeer \
    --traced build/release/bench/traced-big-lama.pt \
    --work "$work/run" "$@" 2> >(grep -v -i -E 'warn|torchvision|^\s*return load' >&2)
echo "Load after: $(cut -d' ' -f1-3 /proc/loadavg)"
