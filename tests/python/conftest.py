"""What the Python package's tests are given: where the tools are, the build whose sample root the
sets are made under, and what the package under test must be (the build tree's or an install's).

    python3 -m pytest tests/python --tools DIR --build-dir BUILD [--expect-package DIR] [--expect-image IMAGE]

The package itself is found as a user finds it, through PYTHONPATH alone."""

from __future__ import annotations

import os
import shutil
import subprocess
from dataclasses import dataclass
from pathlib import Path
from typing import Dict, List, Optional

import pytest

# Every program a test starts is bounded; ZUV_TEST_TIME_SCALE stretches the bound in slow builds.
PROGRAM_SECONDS = 60 * int(os.environ.get("ZUV_TEST_TIME_SCALE", "1"))


def pytest_addoption(parser: pytest.Parser) -> None:
    parser.addoption("--tools", action="append", required=True,
                     help="a folder holding zuv-verify, zuv-testpki, zuv-collateral or zuv-verifyd (repeatable)")
    parser.addoption("--build-dir", required=True, help="the build tree whose sample set and root are used")
    parser.addoption("--expect-package", default=None, help="the folder the zuv package must be imported from")
    parser.addoption("--expect-image", default=None, help="the image Verifier() must load by default")


TOOL_NAMES = ("zuv-verify", "zuv-testpki", "zuv-collateral")
# Built when the build has the service; the client's tests need it.
OPTIONAL_TOOL_NAMES = ("zuv-verifyd",)


@dataclass(frozen=True)
class Tools:
    programs: Dict[str, Path]
    build_dir: Path

    def run(self, name: str, *arguments: str, check: bool = True) -> subprocess.CompletedProcess[str]:
        """Runs a tool of the build, bounded in time, and returns what it printed."""
        completed = subprocess.run(
            [str(self.programs[name]), *arguments], capture_output=True, text=True, timeout=PROGRAM_SECONDS
        )
        if check and completed.returncode != 0:
            raise AssertionError(f"{name} {' '.join(arguments)} exited {completed.returncode}:\n{completed.stderr}")
        return completed


@pytest.fixture(scope="session")
def tools(request: pytest.FixtureRequest) -> Tools:
    folders = [Path(folder).resolve() for folder in request.config.getoption("--tools")]
    build_dir = Path(request.config.getoption("--build-dir")).resolve()
    programs: Dict[str, Path] = {}
    for name in TOOL_NAMES:
        found = [folder / name for folder in folders if (folder / name).is_file()]
        assert found, f"{name} is in none of {', '.join(map(str, folders))}"
        programs[name] = found[0]
    for name in OPTIONAL_TOOL_NAMES:
        found = [folder / name for folder in folders if (folder / name).is_file()]
        if found:
            programs[name] = found[0]
    assert (build_dir / "sample" / "quote.bin").is_file(), f"{build_dir} has no sample set"
    return Tools(programs, build_dir)


@dataclass(frozen=True)
class QuoteSet:
    """A quote and the folder of its collateral."""

    quote: Path
    collateral: Path


@pytest.fixture(scope="session")
def sets(tools: Tools, tmp_path_factory: pytest.TempPathFactory) -> Dict[str, QuoteSet]:
    """The build's sample set and sets made for the tests by zuv-testpki: one under the build's
    root per variation, and one under a root of its own, which the build's image cannot verify."""
    sample = tools.build_dir / "sample"
    made = {"sample": QuoteSet(sample / "quote.bin", sample / "collateral")}
    variations: Dict[str, List[str]] = {
        "config-needed": ["--like-build", str(tools.build_dir), "--tcb-status", "ConfigurationNeeded"],
        "revoked-pck": ["--like-build", str(tools.build_dir), "--revoke", "pck"],
        "other-fmspc": ["--like-build", str(tools.build_dir), "--fmspc", "112233445566"],
        "other-root": [],
    }
    root = tmp_path_factory.mktemp("sets")
    for name, arguments in variations.items():
        tools.run("zuv-testpki", "--out", str(root / name), *arguments)
        made[name] = QuoteSet(root / name / "quote.bin", root / name / "collateral")
    return made


@pytest.fixture(scope="session")
def expected_package(request: pytest.FixtureRequest) -> Optional[Path]:
    option = request.config.getoption("--expect-package")
    return Path(option).resolve() if option else None


@pytest.fixture(scope="session")
def expected_image(request: pytest.FixtureRequest) -> Optional[Path]:
    option = request.config.getoption("--expect-image")
    return Path(option).resolve() if option else None


@pytest.fixture(scope="session")
def signing_key(tmp_path_factory: pytest.TempPathFactory) -> str:
    """A new P-256 private key, PEM, made by openssl."""
    openssl = shutil.which("openssl")
    assert openssl is not None, "openssl is needed"
    path = tmp_path_factory.mktemp("key") / "verifier.key.pem"
    subprocess.run(
        [openssl, "genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-256", "-out", str(path)],
        check=True,
        timeout=PROGRAM_SECONDS,
    )
    return path.read_text()
