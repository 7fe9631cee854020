"""The Python package zuv against the real verification enclave image: its decisions and result
JSON are zuv-verify's for the same inputs, its errors are the tool's, its EAR verifies with an
independent ES256 implementation, and it loads from the build tree or an install prefix."""

from __future__ import annotations

import base64
import datetime
import json
import os
import re
import threading
from dataclasses import dataclass, field
from pathlib import Path
from typing import Any, Dict, List, Optional, Tuple

import pytest

import zuv

from conftest import QuoteSet, Tools

# Check dates inside the sets' validity (their collateral is next updated in 2033) and after it.
CURRENT = datetime.datetime(2030, 1, 1, tzinfo=datetime.timezone.utc)
EXPIRED = datetime.datetime(2034, 1, 1, tzinfo=datetime.timezone.utc)


def iso(date: datetime.datetime) -> str:
    return date.strftime("%Y-%m-%dT%H:%M:%SZ")


@pytest.fixture(scope="module")
def verifier() -> zuv.Verifier:
    return zuv.Verifier()


@dataclass(frozen=True)
class DecisionCase:
    name: str
    quote_set: str
    expected_class: str
    expected_codes: List[str]
    expected_verdict: str
    policy: Optional[Dict[str, Any]] = None
    check_date: datetime.datetime = CURRENT
    trustworthy_quote: bool = True
    expected_reason: Optional[Tuple[str, Optional[str], Optional[str]]] = field(default=None)


DECISIONS = [
    DecisionCase("accepted", "sample", "ACCEPTED", [], "JARN_VERDICT_OK"),
    DecisionCase("refused-by-policy", "sample", "NOT_ACCEPTED", ["ISVSVN_TOO_LOW"], "JARN_VERDICT_OK",
                 policy={"minIsvSvn": 2}, expected_reason=("ISVSVN_TOO_LOW", "at least 2", "1")),
    DecisionCase("verdict-not-accepted", "config-needed", "NOT_ACCEPTED", ["VERDICT_NOT_ACCEPTED"],
                 "JARN_VERDICT_CONFIG_NEEDED"),
    DecisionCase("verdict-accepted-by-policy", "config-needed", "ACCEPTED", [], "JARN_VERDICT_CONFIG_NEEDED",
                 policy={"version": 1, "acceptVerdicts": ["OK", "CONFIG_NEEDED"]}),
    DecisionCase("expired-collateral", "sample", "NOT_ACCEPTED", ["COLLATERAL_EXPIRED"], "JARN_VERDICT_OK",
                 check_date=EXPIRED),
    DecisionCase("expired-collateral-allowed", "sample", "ACCEPTED", [], "JARN_VERDICT_OK",
                 policy={"allowExpiredCollateral": True}, check_date=EXPIRED),
    DecisionCase("revoked-pck-certificate", "revoked-pck", "UNTRUSTWORTHY", ["NOT_VERIFIED"],
                 "JARN_VERDICT_UNSPECIFIED", trustworthy_quote=False),
    DecisionCase("not-verifiable-other-root", "other-root", "UNTRUSTWORTHY", ["NOT_VERIFIED"],
                 "JARN_VERDICT_UNSPECIFIED", trustworthy_quote=False),
]


def zuv_verify_json(tools: Tools, quote_set: QuoteSet, case: DecisionCase, tmp_path: Path) -> Dict[str, Any]:
    arguments = ["verify", str(quote_set.quote), "--collateral", str(quote_set.collateral), "--json",
                 "--date", iso(case.check_date)]
    if case.policy is not None:
        policy_file = tmp_path / "policy.json"
        policy_file.write_text(json.dumps({"version": 1, **case.policy}))
        arguments += ["--policy", str(policy_file)]
    completed = tools.run("zuv-verify", *arguments, check=False)
    assert completed.returncode in (0, 1, 2), completed.stderr
    return json.loads(completed.stdout.replace(json.dumps(str(quote_set.quote))[1:-1], "the quote"))


@pytest.mark.parametrize("case", DECISIONS, ids=[case.name for case in DECISIONS])
def test_decides_as_zuv_verify(case: DecisionCase, verifier: zuv.Verifier, sets: Dict[str, QuoteSet],
                               tools: Tools, tmp_path: Path) -> None:
    quote_set = sets[case.quote_set]
    appraisal = verifier.verify(quote_set.quote.read_bytes(), collateral=quote_set.collateral, policy=case.policy,
                                check_date=case.check_date)

    assert appraisal.accepted is (case.expected_class == "ACCEPTED")
    assert appraisal.decision_class == case.expected_class
    assert [reason.code for reason in appraisal.reasons] == case.expected_codes
    if case.expected_reason is not None:
        reason = appraisal.reasons[0]
        assert (reason.code, reason.expected, reason.found) == case.expected_reason
    assert appraisal.verdict == case.expected_verdict
    assert appraisal.quote is not None
    assert appraisal.quote["trustworthy"] is case.trustworthy_quote
    assert appraisal.quote["header"]["version"] == 3

    # The same result JSON as the tool's, member for member, but for how the diagnosis names the
    # quote: the tool by its file, the package as "the quote".
    ours = json.loads(appraisal.to_json())
    theirs = zuv_verify_json(tools, quote_set, case, tmp_path)
    assert ours == theirs
    assert appraisal.result == ours


def test_reads_the_collateral_of_a_store_and_of_a_bundle(verifier: zuv.Verifier, sets: Dict[str, QuoteSet],
                                                         tools: Tools, tmp_path: Path) -> None:
    sample = sets["sample"]
    store = tmp_path / "store"
    tools.run("zuv-collateral", "--store", str(store), "import", str(sample.collateral))
    bundle = tmp_path / "bundle.json"
    bundle.write_text(json.dumps({item.stem: item.read_text() for item in sample.collateral.iterdir()}))
    quote = sample.quote.read_bytes()

    assert verifier.verify(quote, store=store, check_date=CURRENT).accepted
    assert verifier.verify(quote, collateral=str(bundle), check_date=CURRENT).accepted
    # bytearray and memoryview are bytes too.
    assert verifier.verify(bytearray(quote), collateral=sample.collateral, check_date=CURRENT).accepted
    assert verifier.verify(memoryview(quote), collateral=sample.collateral, check_date=CURRENT).accepted


def nested_lists(depth: int) -> List[Any]:
    value: List[Any] = []
    for _ in range(depth - 1):
        value = [value]
    return value


@dataclass(frozen=True)
class ErrorCase:
    name: str
    exception: type
    message: str  # a regular expression the message must match
    collateral: str = "sample"  # "sample", "missing" or "store-without-units"
    quote: str = "sample"  # "sample", "empty" or "too-large"
    policy: Any = None
    tool_arguments: Optional[List[str]] = None  # zuv-verify's arguments for the same error, when it has one


ERRORS = [
    ErrorCase("missing-collateral-folder", zuv.InputError, r"no such collateral folder$", collateral="missing",
              tool_arguments=[]),
    ErrorCase("store-without-the-units", zuv.InputError, r"00906EA10000", collateral="store-without-units"),
    ErrorCase("empty-quote", zuv.InputError, r"^the quote is empty$", quote="empty"),
    ErrorCase("quote-too-large", zuv.InputError, r"^the quote is larger than \d+ bytes$", quote="too-large"),
    ErrorCase("unknown-policy-member", zuv.PolicyError, r"^policy member 'bogus': unknown member$",
              policy={"bogus": 1}),
    ErrorCase("policy-member-of-wrong-type", zuv.PolicyError, r"minIsvSvn", policy={"minIsvSvn": "two"}),
    ErrorCase("policy-verdict-never-accepted", zuv.PolicyError, r"REVOKED", policy={"acceptVerdicts": ["REVOKED"]}),
    ErrorCase("policy-not-a-dict", zuv.PolicyError, r"dict", policy=["minIsvSvn", 2]),
    ErrorCase("policy-not-json", zuv.PolicyError, r"JSON", policy={"minIsvSvn": float("nan")}),
    ErrorCase("policy-nesting-too-deep", zuv.PolicyError, r"64", policy={"mrEnclave": nested_lists(70)}),
]


@pytest.mark.parametrize("case", ERRORS, ids=[case.name for case in ERRORS])
def test_refuses_what_cannot_be_appraised(case: ErrorCase, verifier: zuv.Verifier, sets: Dict[str, QuoteSet],
                                          tools: Tools, tmp_path: Path) -> None:
    sample = sets["sample"]
    collateral = {"sample": sample.collateral, "missing": tmp_path / "no-such-folder"}
    store = None
    if case.collateral == "store-without-units":
        # A store with the collateral of another platform only.
        store = tmp_path / "store"
        tools.run("zuv-collateral", "--store", str(store), "import", str(sets["other-fmspc"].collateral))
    quotes = {"sample": sample.quote.read_bytes(), "empty": b"",
              "too-large": bytes(zuv._native.MAX_QUOTE_SIZE + 1)}
    kwargs: Dict[str, Any] = {"store": store} if store is not None else {"collateral": collateral[case.collateral]}

    with pytest.raises(case.exception, match=case.message) as raised:
        verifier.verify(quotes[case.quote], policy=case.policy, check_date=CURRENT, **kwargs)
    assert isinstance(raised.value, zuv.Error)
    assert raised.value.message == str(raised.value)
    if case.tool_arguments is not None:
        completed = tools.run("zuv-verify", "verify", str(sample.quote), "--collateral",
                              str(collateral[case.collateral]), *case.tool_arguments, check=False)
        assert completed.returncode == 4
        assert completed.stderr.splitlines()[0] == f"zuv-verify: {raised.value}"


@dataclass(frozen=True)
class ArgumentCase:
    name: str
    exception: type
    kwargs: Dict[str, Any]
    quote: Any = None  # None: the sample quote


ARGUMENTS = [
    ArgumentCase("neither-collateral-nor-store", TypeError, {}),
    ArgumentCase("both-collateral-and-store", TypeError, {"collateral": "a", "store": "b"}),
    ArgumentCase("quote-as-text", TypeError, {"collateral": "a"}, quote="AwACAAAA"),
    ArgumentCase("naive-check-date", ValueError, {"collateral": "a", "check_date": datetime.datetime(2030, 1, 1)}),
    ArgumentCase("check-date-as-text", TypeError, {"collateral": "a", "check_date": "2030-01-01T00:00:00Z"}),
    ArgumentCase("nonce-as-bytes", TypeError, {"collateral": "a", "nonce": b"00"}),
]


@pytest.mark.parametrize("case", ARGUMENTS, ids=[case.name for case in ARGUMENTS])
def test_refuses_arguments_of_the_wrong_kind(case: ArgumentCase, verifier: zuv.Verifier,
                                             sets: Dict[str, QuoteSet]) -> None:
    quote = sets["sample"].quote.read_bytes() if case.quote is None else case.quote
    with pytest.raises(case.exception):
        verifier.verify(quote, **case.kwargs)


def test_an_image_that_does_not_load_is_an_image_error(tmp_path: Path, monkeypatch: pytest.MonkeyPatch) -> None:
    not_an_image = tmp_path / "not-an-image.so"
    not_an_image.write_bytes(b"\x7fELF but not an image")
    with pytest.raises(zuv.ImageError, match="the enclave image was not loaded") as raised:
        zuv.Verifier(not_an_image)
    assert str(not_an_image) in raised.value.message
    assert raised.value.code != 0
    # ZUV_ENCLAVE names the default image, as for zuv-verify.
    monkeypatch.setenv("ZUV_ENCLAVE", str(tmp_path / "missing.so"))
    assert zuv.default_enclave_image() == str(tmp_path / "missing.so")
    with pytest.raises(zuv.ImageError, match="missing.so"):
        zuv.Verifier()


def base64url(text: str) -> bytes:
    return base64.urlsafe_b64decode(text + "=" * (-len(text) % 4))


def test_the_ear_verifies_with_an_independent_es256_implementation(verifier: zuv.Verifier, signing_key: str,
                                                                   sets: Dict[str, QuoteSet]) -> None:
    from cryptography.hazmat.primitives import hashes, serialization
    from cryptography.hazmat.primitives.asymmetric import ec, utils

    public_key = serialization.load_pem_private_key(signing_key.encode(), password=None).public_key()
    assert isinstance(public_key, ec.EllipticCurvePublicKey)
    sample = sets["sample"]
    refused = verifier.verify(sample.quote.read_bytes(), collateral=sample.collateral, policy={"minIsvSvn": 2},
                              check_date=CURRENT, nonce="000102030405060708090a0b0c0d0e0f")
    for nonce, expected_nonce in ((None, "000102030405060708090a0b0c0d0e0f"), ("ffee", "ffee")):
        token = refused.ear(signing_key, nonce=nonce)
        header, claims, signature = token.split(".")
        raw = base64url(signature)
        assert len(raw) == 64
        public_key.verify(utils.encode_dss_signature(int.from_bytes(raw[:32], "big"), int.from_bytes(raw[32:], "big")),
                          f"{header}.{claims}".encode(), ec.ECDSA(hashes.SHA256()))
        assert json.loads(base64url(header))["alg"] == "ES256"
        decoded = json.loads(base64url(claims))
        assert decoded["eat_nonce"] == expected_nonce
        assert decoded["ear_verifier_id"]["build"] == f"zuv-python {zuv.__version__}"
        submodule = decoded["submods"]["attested-enclave"]
        assert submodule["ear_verifier_claims"] == {"accepted": False, "reasons": ["ISVSVN_TOO_LOW"]}
        assert submodule["ear_appraisal_policy_ids"] == [refused.result["policyDigest"]]

    with pytest.raises(zuv.InputError, match="^signing key: "):
        refused.ear("-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE KEY-----\n")


def test_verifies_from_several_threads_at_once(verifier: zuv.Verifier, sets: Dict[str, QuoteSet]) -> None:
    sample = sets["sample"]
    quote = sample.quote.read_bytes()
    decisions: List[str] = []
    lock = threading.Lock()

    def verify_some() -> None:
        for _ in range(4):
            appraisal = verifier.verify(quote, collateral=sample.collateral, check_date=CURRENT)
            with lock:
                decisions.append(appraisal.decision_class)

    threads = [threading.Thread(target=verify_some) for _ in range(4)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join(timeout=60)
    assert decisions == ["ACCEPTED"] * 16


def test_loads_as_it_was_installed(verifier: zuv.Verifier, expected_package: Optional[Path],
                                   expected_image: Optional[Path]) -> None:
    package = Path(zuv.__file__).resolve().parent
    if expected_package is not None:
        assert package == expected_package
    if expected_image is not None and not os.environ.get("ZUV_ENCLAVE"):
        assert Path(verifier.enclave).resolve() == expected_image
    for typed in ("py.typed", "_native.pyi"):
        assert (package / typed).is_file()
    assert re.fullmatch(r"[0-9]+\.[0-9]+\.[0-9]+", zuv.__version__)


def test_an_appraisal_read_from_a_result_json_is_the_same_but_cannot_be_signed(
        verifier: zuv.Verifier, sets: Dict[str, QuoteSet], signing_key: str) -> None:
    sample = sets["sample"]
    made = verifier.verify(sample.quote.read_bytes(), collateral=sample.collateral, policy={"minIsvSvn": 2},
                           check_date=CURRENT)
    read = zuv.Appraisal(made.to_json())
    assert (read.accepted, read.decision_class, read.reasons, read.verdict, read.quote) == (
        made.accepted, made.decision_class, made.reasons, made.verdict, made.quote)
    assert read.to_json() == made.to_json()
    with pytest.raises(zuv.InputError, match="only one made by zuv.Verifier"):
        read.ear(signing_key)
