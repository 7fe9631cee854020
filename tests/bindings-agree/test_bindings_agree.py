"""Every way to verify a quote says the same thing: zuv-verify --format json, the C API, the Python
Verifier, the Python Client and the Go client (the last two through a real zuv-verifyd on
127.0.0.1) give, for each quote of the table, the same decision, decision class, reasons (code,
expected, found) and decoded quote."""

from __future__ import annotations

import datetime
import json
import os
import subprocess
from dataclasses import dataclass
from pathlib import Path
from typing import Any, Callable, Dict, Iterator, List, Optional, Tuple

import pytest

import zuv

from zuvservice import PROGRAM_SECONDS, Service, import_collateral

# Inside the sets' validity (their collateral is next updated in 2033), and after it.
CURRENT = datetime.datetime(2030, 1, 1, tzinfo=datetime.timezone.utc)
EXPIRED = datetime.datetime(2034, 1, 1, tzinfo=datetime.timezone.utc)
# The policy of the refused row: the sample enclave's ISV SVN is 1. The service knows it by name.
REFUSING_POLICY = {"version": 1, "minIsvSvn": 2}
REFUSING_POLICY_ID = "isvsvn-at-least-2"
# The last byte of the quote's signature: a quote whose signature cannot verify.
SIGNATURE_BYTE = 436 + 64 - 1


@dataclass(frozen=True)
class Case:
    name: str
    quote_set: str
    expected_class: str
    # The reasons zuv-verify gives, as (code, found): the row is the case it names.
    expected_reasons: List[Tuple[str, Optional[str]]]
    refusing_policy: bool = False
    check_date: datetime.datetime = CURRENT


CASES = [
    Case("accepted", "sample", "ACCEPTED", []),
    Case("refused-by-policy", "sample", "NOT_ACCEPTED", [("ISVSVN_TOO_LOW", "1")], refusing_policy=True),
    Case("revoked-pck", "revoked", "UNTRUSTWORTHY", [("NOT_VERIFIED", "JARN_ERR_CERT_REVOKED")]),
    Case("expired-collateral", "sample", "NOT_ACCEPTED", [("COLLATERAL_EXPIRED", None)], check_date=EXPIRED),
    Case("not-verifiable", "tampered", "UNTRUSTWORTHY", [("VERDICT_UNTRUSTWORTHY", "INVALID_SIGNATURE")]),
]


def iso(date: datetime.datetime) -> str:
    return date.strftime("%Y-%m-%dT%H:%M:%SZ")


def run(*command: str) -> str:
    completed = subprocess.run(list(command), capture_output=True, text=True, timeout=PROGRAM_SECONDS)
    assert completed.stdout.strip(), f"{' '.join(command)} exited {completed.returncode} with no output:\n{completed.stderr}"
    return completed.stdout


def from_result_json(text: str) -> Dict[str, Any]:
    """What is compared, taken from a result JSON's members."""
    result = json.loads(text)
    return {
        "accepted": result["accepted"],
        "decisionClass": result["decisionClass"],
        "reasons": [{"code": r["code"], "expected": r.get("expected"), "found": r.get("found")} for r in result["reasons"]],
        "quote": result["quote"],
    }


def from_appraisal(appraisal: zuv.Appraisal) -> Dict[str, Any]:
    """What is compared, taken from the Python package's attributes."""
    return {
        "accepted": appraisal.accepted,
        "decisionClass": appraisal.decision_class,
        "reasons": [{"code": r.code, "expected": r.expected, "found": r.found} for r in appraisal.reasons],
        "quote": appraisal.quote,
    }


@dataclass(frozen=True)
class QuoteSet:
    quote: Path
    collateral: Path
    # The set whose collateral the service's store holds: a store keeps one PCK CRL and one QE
    # identity per CA type, so each set made under its own PCK CA is served by a service of its own.
    served_by: str


@dataclass
class Bindings:
    """Each binding as a function of (quote set, case) to what it decided."""

    columns: Dict[str, Callable[[QuoteSet, Case], Dict[str, Any]]]
    sets: Dict[str, QuoteSet]
    left_out: List[str]


def find_tool(folders: List[Path], name: str) -> Path:
    found = [folder / name for folder in folders if (folder / name).is_file()]
    assert found, f"{name} is in none of {', '.join(map(str, folders))}"
    return found[0]


@pytest.fixture(scope="module")
def bindings(request: pytest.FixtureRequest, tmp_path_factory: pytest.TempPathFactory) -> Iterator[Bindings]:
    option = request.config.getoption
    folders = [Path(folder).resolve() for folder in option("--tools")]
    build = Path(option("--build-dir")).resolve()
    image = str(Path(option("--image")).resolve())
    root = tmp_path_factory.mktemp("agree")

    sample = build / "sample"
    sets = {"sample": QuoteSet(sample / "quote.bin", sample / "collateral", "sample")}
    subprocess.run([str(find_tool(folders, "zuv-testpki")), "--like-build", str(build), "--out", str(root / "revoked"),
                    "--revoke", "pck", "--fmspc", "A1B2C3D4E5F6"],
                   check=True, capture_output=True, timeout=PROGRAM_SECONDS)
    sets["revoked"] = QuoteSet(root / "revoked" / "quote.bin", root / "revoked" / "collateral", "revoked")
    tampered = bytearray(sets["sample"].quote.read_bytes())
    tampered[SIGNATURE_BYTE] ^= 0x01
    (root / "tampered.bin").write_bytes(bytes(tampered))
    sets["tampered"] = QuoteSet(root / "tampered.bin", sets["sample"].collateral, "sample")

    policy_file = root / "policies" / f"{REFUSING_POLICY_ID}.json"
    policy_file.parent.mkdir()
    policy_file.write_text(json.dumps(REFUSING_POLICY))
    services: Dict[str, Service] = {}
    for name in ("sample", "revoked"):
        store = root / f"store-{name}"
        import_collateral(find_tool(folders, "zuv-collateral"), store, sets[name].collateral)
        services[name] = Service(find_tool(folders, "zuv-verifyd"), store,
                                 ["--policy-dir", str(policy_file.parent), "-q"]).start()

    zuv_verify = str(find_tool(folders, "zuv-verify"))
    c_program = str(Path(option("--c-program")).resolve())
    verifier = zuv.Verifier(image)
    clients = {name: zuv.Client(service.url) for name, service in services.items()}

    def with_zuv_verify(quote_set: QuoteSet, case: Case) -> Dict[str, Any]:
        policy = ["--policy", str(policy_file)] if case.refusing_policy else []
        return from_result_json(run(zuv_verify, "verify", str(quote_set.quote), "--collateral", str(quote_set.collateral),
                                    "--enclave", image, "--date", iso(case.check_date), *policy, "--format", "json"))

    def with_c_api(quote_set: QuoteSet, case: Case) -> Dict[str, Any]:
        policy = str(policy_file) if case.refusing_policy else "-"
        return from_result_json(run(c_program, image, str(quote_set.quote), str(quote_set.collateral), policy,
                                    str(int(case.check_date.timestamp()))))

    def with_python_verifier(quote_set: QuoteSet, case: Case) -> Dict[str, Any]:
        return from_appraisal(verifier.verify(quote_set.quote.read_bytes(), collateral=quote_set.collateral,
                                              policy=REFUSING_POLICY if case.refusing_policy else None,
                                              check_date=case.check_date))

    def with_python_client(quote_set: QuoteSet, case: Case) -> Dict[str, Any]:
        return from_appraisal(clients[quote_set.served_by].verify(quote_set.quote.read_bytes(),
                                            REFUSING_POLICY_ID if case.refusing_policy else None,
                                            check_date=case.check_date))

    columns: Dict[str, Callable[[QuoteSet, Case], Dict[str, Any]]] = {
        "zuv-verify": with_zuv_verify,
        "C API": with_c_api,
        "Python Verifier": with_python_verifier,
        "Python Client": with_python_client,
    }
    left_out: List[str] = []
    go, go_program = option("--go"), option("--go-program")
    if go and go_program:
        program = root / "verify-with-go"
        built = subprocess.run([go, "build", "-o", str(program), "."], cwd=go_program, capture_output=True, text=True,
                               timeout=10 * PROGRAM_SECONDS)
        assert built.returncode == 0, f"go build of the Go program failed:\n{built.stderr}"

        def with_go_client(quote_set: QuoteSet, case: Case) -> Dict[str, Any]:
            return json.loads(run(str(program), services[quote_set.served_by].url, str(quote_set.quote), iso(case.check_date),
                                  REFUSING_POLICY_ID if case.refusing_policy else "-"))

        columns["Go client"] = with_go_client
    else:
        left_out.append("Go client (no go command)")
    try:
        yield Bindings(columns, sets, left_out)
    finally:
        for service in services.values():
            service.stop()


@pytest.mark.parametrize("case", CASES, ids=lambda case: case.name)
def test_every_binding_decides_alike(case: Case, bindings: Bindings) -> None:
    quote_set = bindings.sets[case.quote_set]
    decided = {name: column(quote_set, case) for name, column in bindings.columns.items()}
    reference = decided["zuv-verify"]
    # The decoded quote is there to compare, read from the quote's bytes even when not verified.
    assert reference["decisionClass"] == case.expected_class
    assert [(reason["code"], reason["found"]) for reason in reference["reasons"]] == case.expected_reasons
    assert reference["quote"] is not None and len(reference["quote"]["body"]["mrEnclave"]) == 64
    for name, answer in decided.items():
        assert answer == reference, f"{name} differs from zuv-verify --format json"


def test_no_binding_is_left_out(bindings: Bindings) -> None:
    if bindings.left_out:
        pytest.skip("left out: " + ", ".join(bindings.left_out))
    assert set(bindings.columns) == {"zuv-verify", "C API", "Python Verifier", "Python Client", "Go client"}
