"""A real zuv-verifyd for the tests: started on 127.0.0.1 on a free port, or on one given, with a
collateral store of its own, and stopped at the end. Every wait is bounded."""

from __future__ import annotations

import os
import re
import signal
import subprocess
import threading
from pathlib import Path
from typing import List, Optional, Sequence

# Every program a test starts is bounded; ZUV_TEST_TIME_SCALE stretches the bound in slow builds.
PROGRAM_SECONDS = 60 * int(os.environ.get("ZUV_TEST_TIME_SCALE", "1"))

LISTENING = re.compile(r"listening on (http://127\.0\.0\.1:(\d+))")


def import_collateral(zuv_collateral: Path, store: Path, collateral: Path) -> None:
    """Imports a collateral folder into the store, as an operator does before the service reads it."""
    completed = subprocess.run(
        [str(zuv_collateral), "--store", str(store), "import", str(collateral)],
        capture_output=True,
        text=True,
        timeout=PROGRAM_SECONDS,
    )
    if completed.returncode != 0:
        raise AssertionError(f"zuv-collateral import {collateral} exited {completed.returncode}:\n{completed.stderr}")


class Service:
    """zuv-verifyd serving ``store``; ``url`` is where it listens once ``start`` returned."""

    def __init__(self, program: Path, store: Path, arguments: Sequence[str] = ()) -> None:
        self.program = program
        self.store = store
        self.arguments = list(arguments)
        self.url = ""
        self.port = 0
        self._process: Optional[subprocess.Popen[str]] = None
        self._log: List[str] = []

    def start(self, port: int = 0) -> "Service":
        self._process = subprocess.Popen(
            [str(self.program), "--store", str(self.store), "--listen", f"127.0.0.1:{port}", "--workers", "2",
             *self.arguments],
            stdin=subprocess.DEVNULL,
            stdout=subprocess.DEVNULL,
            stderr=subprocess.PIPE,
            text=True,
        )
        listening = threading.Event()
        found: List[re.Match[str]] = []

        def read_log() -> None:
            # Drains the log for as long as the service runs, so that it never blocks on it.
            assert self._process is not None and self._process.stderr is not None
            for line in self._process.stderr:
                self._log.append(line)
                match = LISTENING.search(line)
                if match and not listening.is_set():
                    found.append(match)
                    listening.set()
            listening.set()

        threading.Thread(target=read_log, daemon=True).start()
        if not listening.wait(PROGRAM_SECONDS) or not found:
            self.stop()
            raise AssertionError(f"zuv-verifyd did not listen within {PROGRAM_SECONDS} s:\n{''.join(self._log)}")
        self.url, self.port = found[0].group(1), int(found[0].group(2))
        return self

    def stop(self) -> None:
        if self._process is None:
            return
        process, self._process = self._process, None
        if process.poll() is None:
            process.send_signal(signal.SIGTERM)
            try:
                process.wait(PROGRAM_SECONDS)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait(PROGRAM_SECONDS)
