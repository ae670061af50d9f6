"""Asks the model hub, by name, whether trained LaMa weights are served to
this machine (a 403 or 404 means not). The benchmark runs the full-size
stand-in with random weights until one is; this only reports, and downloads
nothing.

    real_weights.py
"""

import sys

# Repositories known to hold LaMa's trained weights (as ONNX).
NAMES = ("opencv/inpainting_lama", "Carve/LaMa-ONNX", "smartywu/big-lama")


def main():
    try:
        from huggingface_hub import HfApi
        from huggingface_hub.errors import HfHubHTTPError
    except ImportError:
        print("Trained weights: huggingface_hub is not installed")
        return 1
    api = HfApi()
    served = []
    for name in NAMES:
        try:
            info = api.model_info(name)
        except HfHubHTTPError as error:
            status = error.response.status_code if error.response is not None else "no answer"
            print(f"Trained weights {name}: not served ({status})")
            continue
        except Exception as error:  # no hub at all: offline, no cache
            print(f"Trained weights {name}: the hub cannot be reached ({type(error).__name__})")
            continue
        served.append(name)
        print(f"Trained weights {name}: served, revision {info.sha}")
    return 0 if served else 1


if __name__ == "__main__":
    sys.exit(main())
