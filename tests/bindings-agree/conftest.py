"""What the check that every binding decides alike is given: the build's tools and image, the C
program over the C API, and Go with the Go program over the Go client (without them, that column
is left out and the check says so).

    python3 -m pytest tests/bindings-agree --tools DIR... --build-dir BUILD --image IMAGE
        --c-program PROGRAM [--go GO --go-program DIR]

The Python package is found through PYTHONPATH; the service helper is the Python tests' own."""

from __future__ import annotations

import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "python"))


def pytest_addoption(parser) -> None:  # type: ignore[no-untyped-def]
    parser.addoption("--tools", action="append", required=True,
                     help="a folder holding zuv-verify, zuv-testpki, zuv-collateral or zuv-verifyd (repeatable)")
    parser.addoption("--build-dir", required=True, help="the build tree whose sample set and root are used")
    parser.addoption("--image", required=True, help="the verification enclave image")
    parser.addoption("--c-program", required=True, help="verify_with_c_api, built against libzuvverifier")
    parser.addoption("--go", default=None, help="the go command, to build the Go program")
    parser.addoption("--go-program", default=None, help="the Go program's folder (tests/bindings-agree/go)")
