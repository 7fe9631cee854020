"""Runs the README's Python and Go examples ("Use it from your language") from a fresh install
prefix, as a new user would: the build is installed into a prefix of its own, the prefix's
zuv-verifyd serves the build's sample collateral on 127.0.0.1 with a signing key made here, and each example runs with an
environment of PATH, HOME (a fresh one) and PYTHONPATH alone, and must print the sample quote's
decision. (The C and C++ examples are built and run from a fresh prefix by InstallAndBuildConsumer.)

    run_language_examples.py --build-dir BUILD --readme README.md --work-dir DIR --python PYTHON
        --pythondir lib/python3.X/site-packages --bindir bin --datarootdir share [--go GO]

Every program it starts is bounded in time."""

from __future__ import annotations

import argparse
import os
import re
import shutil
import subprocess
import sys
from pathlib import Path
from typing import Dict, List, Optional

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "python"))
from zuvservice import PROGRAM_SECONDS, Service, import_collateral  # noqa: E402

# The Go example's go.mod points at this prefix; the test replaces it with its own.
README_PREFIX = "/opt/zuv"


def fenced_example(readme: str, name: str) -> str:
    """The fenced code block after the line "<!-- example: NAME -->"."""
    match = re.search(r"^<!-- example: " + re.escape(name) + r" -->\n```[^\n]*\n(.*?)^```", readme, re.M | re.S)
    if match is None:
        raise SystemExit(f"the README has no fenced example marked '{name}'")
    return match.group(1)


def verifier_example(readme: str, build_dir: Path) -> str:
    """The Python code of the README's zuv.Verifier example (a shell here-document that runs on the
    build tree), with its paths into the build tree made absolute."""
    match = re.search(r"python3 - <<'EOF'\n(.*?)^    EOF$", readme, re.M | re.S)
    if match is None:
        raise SystemExit("the README has no zuv.Verifier example (python3 - <<'EOF')")
    code = "\n".join(line[4:] for line in match.group(1).splitlines())
    return code.replace('"build/', f'"{build_dir}/')


def run(what: str, command: List[str], environment: Dict[str, str], cwd: Optional[Path] = None,
        seconds: int = PROGRAM_SECONDS) -> str:
    completed = subprocess.run(command, capture_output=True, text=True, env=environment, cwd=cwd, timeout=seconds)
    if completed.returncode != 0:
        raise SystemExit(f"{what} exited {completed.returncode}:\n{completed.stdout}\n{completed.stderr}")
    return completed.stdout


def expect(what: str, output: str, pattern: str) -> None:
    if re.search(pattern, output, re.M) is None:
        raise SystemExit(f"{what} printed:\n{output}\nwhich does not match {pattern}")
    print(f"ok: {what}")


def main() -> int:
    parser = argparse.ArgumentParser()
    for option in ("--build-dir", "--readme", "--work-dir", "--python", "--pythondir", "--bindir", "--datarootdir"):
        parser.add_argument(option, required=True)
    parser.add_argument("--go", default=None)
    arguments = parser.parse_args()
    build = Path(arguments.build_dir).resolve()
    work = Path(arguments.work_dir).resolve()
    readme = Path(arguments.readme).read_text()
    shutil.rmtree(work, ignore_errors=True)
    prefix, home = work / "prefix", work / "home"
    home.mkdir(parents=True)
    run("cmake --install", ["cmake", "--install", str(build), "--prefix", str(prefix)], dict(os.environ),
        seconds=5 * PROGRAM_SECONDS)

    bindir = prefix / arguments.bindir
    sample = build / "sample"
    store = work / "store"
    import_collateral(bindir / "zuv-collateral", store, sample / "collateral")
    # A service with a signing key, as sessions need; the key is made by openssl.
    key = work / "signing.pem"
    run("openssl genpkey", ["openssl", "genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-256",
                            "-out", str(key)], dict(os.environ))
    service = Service(bindir / "zuv-verifyd", store, ["--signing-key", str(key), "-q"]).start()
    # What a user's shell would have: the search path of programs and a home; nothing of the build.
    user = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": str(home)}
    try:
        python = {**user, "PYTHONPATH": str(prefix / arguments.pythondir)}
        examples = work / "examples"
        examples.mkdir()
        (examples / "verify.py").write_text(verifier_example(readme, build))
        output = run("the README's zuv.Verifier example", [arguments.python, str(examples / "verify.py")], python, examples)
        expect("the README's zuv.Verifier example from the prefix", output,
               r"^accepted True JARN_VERDICT_OK\nNOT_ACCEPTED ISVSVN_TOO_LOW at least 2 1$")

        (examples / "client.py").write_text(fenced_example(readme, "readme_client.py"))
        output = run("the README's zuv.Client example",
                     [arguments.python, str(examples / "client.py"), service.url, str(sample / "quote.bin")], python, examples)
        expect("the README's zuv.Client example from the prefix", output,
               r"^accepted True JARN_VERDICT_OK\nsession nonce of 32 bytes$")

        if arguments.go:
            module = prefix / arguments.datarootdir / "zuv" / "go" / "client" / "go.mod"
            if not module.is_file():
                raise SystemExit(f"not installed: {module}")
            app = work / "go-app"
            app.mkdir()
            go_mod = fenced_example(readme, "go.mod")
            if README_PREFIX not in go_mod:
                raise SystemExit(f"the README's go.mod does not replace the client's path with {README_PREFIX}/...")
            (app / "go.mod").write_text(go_mod.replace(README_PREFIX, str(prefix)))
            (app / "main.go").write_text(fenced_example(readme, "main.go"))
            output = run("the README's Go example", [arguments.go, "run", ".", service.url, str(sample / "quote.bin")],
                         user, app, seconds=10 * PROGRAM_SECONDS)
            expect("the README's Go example from the prefix", output, r"^accepted true JARN_VERDICT_OK$")
        else:
            print("skipped: the README's Go example (no go command)")
    finally:
        service.stop()
    return 0


if __name__ == "__main__":
    sys.exit(main())
