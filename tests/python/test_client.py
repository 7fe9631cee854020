"""zuv.Client against a real zuv-verifyd started by the test on 127.0.0.1: verify with the service's
policy, a named one and a request's, its refusals as ServiceError with their status, the
challenge-response session answered by a quote that zuv-testpki binds to the session's nonce, and
the checks of the signed result against the keys the service publishes. A small server of the
test's own then answers what no service sends, which the client must refuse."""

from __future__ import annotations

import base64
import datetime
import hashlib
import http.server
import json
import threading
import time
from dataclasses import dataclass
from pathlib import Path
from typing import Any, Callable, Dict, Iterator, List, Optional

import pytest
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import ec
from cryptography.hazmat.primitives.asymmetric.utils import decode_dss_signature

import zuv

from conftest import PROGRAM_SECONDS, QuoteSet, Tools
from zuvservice import Service, import_collateral

CURRENT = datetime.datetime(2030, 1, 1, tzinfo=datetime.timezone.utc)
EXPIRED = datetime.datetime(2034, 1, 1, tzinfo=datetime.timezone.utc)
# The service's named policy: the sample enclave's ISV SVN is 1.
NAMED_POLICY = "isvsvn-at-least-2"


def b64url(data: bytes) -> str:
    return base64.urlsafe_b64encode(data).rstrip(b"=").decode("ascii")


def new_key_pem(path: Path) -> Path:
    key = ec.generate_private_key(ec.SECP256R1())
    path.write_bytes(
        key.private_bytes(serialization.Encoding.PEM, serialization.PrivateFormat.PKCS8, serialization.NoEncryption())
    )
    return path


def thumbprint(key: ec.EllipticCurvePrivateKey) -> str:
    numbers = key.public_key().public_numbers()
    canonical = json.dumps(
        {"crv": "P-256", "kty": "EC", "x": b64url(numbers.x.to_bytes(32, "big")), "y": b64url(numbers.y.to_bytes(32, "big"))},
        separators=(",", ":"),
        sort_keys=True,
    )
    return b64url(hashlib.sha256(canonical.encode("ascii")).digest())


def sign(key: ec.EllipticCurvePrivateKey, claims: Dict[str, Any], kid: Optional[str] = None) -> str:
    """A compact ES256 JWS of claims, made here with the key given, named by kid (default: its
    thumbprint, as the service names its keys)."""
    header = b64url(json.dumps({"alg": "ES256", "typ": "JWT", "kid": kid or thumbprint(key)}).encode())
    payload = b64url(json.dumps(claims).encode())
    r, s = decode_dss_signature(key.sign(f"{header}.{payload}".encode(), ec.ECDSA(hashes.SHA256())))
    return f"{header}.{payload}.{b64url(r.to_bytes(32, 'big') + s.to_bytes(32, 'big'))}"


def load_key(path: Path) -> ec.EllipticCurvePrivateKey:
    key = serialization.load_pem_private_key(path.read_bytes(), password=None)
    assert isinstance(key, ec.EllipticCurvePrivateKey)
    return key


@dataclass
class Running:
    service: Service
    key_path: Path
    collateral_tool: Path

    @property
    def client(self) -> zuv.Client:
        return zuv.Client(self.service.url)


@pytest.fixture(scope="module")
def verifyd(tools: Tools) -> Path:
    if "zuv-verifyd" not in tools.programs:
        pytest.skip("this build has no zuv-verifyd")
    return tools.programs["zuv-verifyd"]


def start(tools: Tools, verifyd: Path, sets: Dict[str, QuoteSet], root: Path) -> Running:
    """The service with the sample set's collateral in its store, a signing key and one named policy."""
    store = root / "store"
    import_collateral(tools.programs["zuv-collateral"], store, sets["sample"].collateral)
    policies = root / "policies"
    policies.mkdir()
    (policies / f"{NAMED_POLICY}.json").write_text(json.dumps({"version": 1, "minIsvSvn": 2}))
    key_path = new_key_pem(root / "signing.pem")
    service = Service(verifyd, store, ["--signing-key", str(key_path), "--policy-dir", str(policies), "-q"]).start()
    return Running(service, key_path, tools.programs["zuv-collateral"])


@pytest.fixture(scope="module")
def verifying(tools: Tools, verifyd: Path, sets: Dict[str, QuoteSet], tmp_path_factory: pytest.TempPathFactory) -> Iterator[Running]:
    """A service for the verify calls, whose store keeps the sample set's collateral alone."""
    running = start(tools, verifyd, sets, tmp_path_factory.mktemp("verifying"))
    yield running
    running.service.stop()


@pytest.fixture(scope="module")
def running(tools: Tools, verifyd: Path, sets: Dict[str, QuoteSet], tmp_path_factory: pytest.TempPathFactory) -> Iterator[Running]:
    """A service for the sessions, into whose store the attester's collateral is imported (which
    replaces the store's PCK CRL and QE identity with those of the attester's set)."""
    running = start(tools, verifyd, sets, tmp_path_factory.mktemp("sessions"))
    yield running
    running.service.stop()


def codes(appraisal: zuv.Appraisal) -> List[str]:
    return [reason.code for reason in appraisal.reasons]


@dataclass(frozen=True)
class VerifyCase:
    name: str
    expected_class: str
    expected_reasons: List[tuple]
    policy_id: Optional[str] = None
    policy: Optional[Dict[str, Any]] = None
    check_date: datetime.datetime = CURRENT


VERIFY_CASES = [
    VerifyCase("accepted", "ACCEPTED", []),
    VerifyCase("named-policy", "NOT_ACCEPTED", [("ISVSVN_TOO_LOW", "at least 2", "1")], policy_id=NAMED_POLICY),
    VerifyCase("request-policy", "NOT_ACCEPTED", [("ISVSVN_TOO_LOW", "at least 3", "1")], policy={"minIsvSvn": 3}),
    VerifyCase("expired-collateral", "NOT_ACCEPTED", [("COLLATERAL_EXPIRED", None, None)], check_date=EXPIRED),
]


@pytest.mark.parametrize("case", VERIFY_CASES, ids=lambda case: case.name)
def test_verify_reads_the_services_result(case: VerifyCase, verifying: Running, sets: Dict[str, QuoteSet]) -> None:
    quote = sets["sample"].quote.read_bytes()
    appraisal = verifying.client.verify(quote, case.policy_id, policy=case.policy, check_date=case.check_date, nonce="c0ffee")
    assert appraisal.decision_class == case.expected_class
    assert appraisal.accepted == (case.expected_class == "ACCEPTED")
    found = [(reason.code, reason.expected, reason.found) for reason in appraisal.reasons]
    if case.expected_reasons and case.expected_reasons[0][1] is None:
        found = [(code, None, None) for code, _, _ in found]
    assert found == case.expected_reasons
    assert appraisal.verdict == "JARN_VERDICT_OK"
    assert appraisal.quote is not None and appraisal.quote["trustworthy"] is True
    assert appraisal.result["nonce"] == "c0ffee"
    assert appraisal.result["checkDate"] == case.check_date.strftime("%Y-%m-%dT%H:%M:%SZ")
    assert json.loads(appraisal.to_json()) == appraisal.result
    with pytest.raises(zuv.InputError):
        appraisal.ear("unused")  # the service signs its own results


@dataclass(frozen=True)
class RefusalCase:
    name: str
    quote: Callable[[bytes], bytes]
    status: int
    message: str
    policy_id: Optional[str] = None
    nonce: Optional[str] = None


REFUSALS = [
    RefusalCase("not-a-quote", lambda quote: b"not a quote", 400, "quote"),
    RefusalCase("unknown-policy", lambda quote: quote, 400, "policyId", policy_id="no-such-policy"),
    RefusalCase("malformed-nonce", lambda quote: quote, 400, "nonce", nonce="XYZ"),
]


@pytest.mark.parametrize("case", REFUSALS, ids=lambda case: case.name)
def test_refusals_are_service_errors_with_the_status(case: RefusalCase, verifying: Running, sets: Dict[str, QuoteSet]) -> None:
    with pytest.raises(zuv.ServiceError) as raised:
        verifying.client.verify(case.quote(sets["sample"].quote.read_bytes()), case.policy_id, nonce=case.nonce)
    assert raised.value.status == case.status
    assert f"the service answered {case.status}: " in raised.value.message
    assert case.message in raised.value.message


def test_an_unreachable_service_is_a_service_error_without_a_status(verifying: Running) -> None:
    stopped = Service(verifying.service.program, verifying.service.store, ["-q"]).start()
    url = stopped.url
    stopped.stop()
    with pytest.raises(zuv.ServiceError) as raised:
        zuv.Client(url, timeout=PROGRAM_SECONDS).verify(b"quote")
    assert raised.value.status == 0


def attest(tools: Tools, running: Running, nonce: str, out: Path) -> bytes:
    """The attester: a quote of a new platform under the build's root whose report data binds nonce,
    with its collateral imported into the service's store."""
    tools.run("zuv-testpki", "--like-build", str(tools.build_dir), "--out", str(out), "--bind-nonce", nonce)
    import_collateral(running.collateral_tool, running.service.store, out / "collateral")
    return (out / "quote.bin").read_bytes()


def test_a_session_answered_with_a_quote_that_binds_its_nonce(
    tools: Tools, running: Running, tmp_path: Path
) -> None:
    client = running.client
    session = client.new_session(nonce_size=48)
    assert len(session.nonce) == 48 and session.state == "waiting"
    quote = attest(tools, running, session.nonce_text, tmp_path / "attested")

    result = session.submit(quote)
    assert result.accepted and result.reasons == [] and result.status == "affirming"
    assert result.nonce == session.nonce_text and session.state == "complete"
    assert result.claims["exp"] > result.claims["iat"]

    # A session takes evidence once.
    with pytest.raises(zuv.ServiceError) as second:
        session.submit(quote)
    assert second.value.status == 409
    session.delete()
    with pytest.raises(zuv.ServiceError) as deleted:
        session.refresh()
    assert deleted.value.status == 404

    # A quote bound to another nonce is verified and refused, and the signed result says why.
    other = client.new_session()
    assert len(other.nonce) == 32
    refused = other.submit(quote)
    assert not refused.accepted and refused.reasons == ["NONCE_MISMATCH"]
    assert refused.nonce == other.nonce_text


def test_a_nonce_size_the_service_refuses_is_a_service_error(running: Running) -> None:
    with pytest.raises(zuv.ServiceError) as raised:
        running.client.new_session(nonce_size=8)
    assert raised.value.status == 400


@dataclass(frozen=True)
class TokenCase:
    name: str
    # Makes the token to check from a real token of the service, its claims and the service's key.
    token: Callable[[str, Dict[str, Any], ec.EllipticCurvePrivateKey], str]
    refusal: Optional[str]


def tamper(token: str) -> str:
    header, payload, signature = token.split(".")
    claims = json.loads(base64.urlsafe_b64decode(payload + "=" * (-len(payload) % 4)))
    claims["submods"]["attested-enclave"]["ear_verifier_claims"]["accepted"] = False
    return f"{header}.{b64url(json.dumps(claims).encode())}.{signature}"


TOKENS = [
    # The forged rows are signed here; this one shows that a token signed so verifies.
    TokenCase("signed-with-the-services-key", lambda token, claims, key: sign(key, claims), None),
    TokenCase("as-the-service-sent-it", lambda token, claims, key: token, None),
    TokenCase("tampered-claims", lambda token, claims, key: tamper(token), "does not verify"),
    TokenCase("expired", lambda token, claims, key: sign(key, {**claims, "exp": claims["iat"] - 1}), "expired at"),
    TokenCase("issued-ahead", lambda token, claims, key: sign(key, {**claims, "iat": claims["exp"] + 3600, "exp": claims["exp"] + 7200}),
              "ahead of this clock"),
    TokenCase("no-exp", lambda token, claims, key: sign(key, {k: v for k, v in claims.items() if k != "exp"}), "no exp"),
    TokenCase("unknown-kid", lambda token, claims, key: sign(ec.generate_private_key(ec.SECP256R1()), claims),
              "is not in the service's key set"),
    TokenCase("kid-of-the-service-other-key", lambda token, claims, key: sign(ec.generate_private_key(ec.SECP256R1()), claims, thumbprint(key)),
              "does not verify"),
    TokenCase("not-es256", lambda token, claims, key: b64url(b'{"alg":"none"}') + "." + token.split(".")[1] + ".",
              "only ES256"),
]


@pytest.fixture(scope="module")
def answered(tools: Tools, running: Running, tmp_path_factory: pytest.TempPathFactory) -> zuv.Result:
    """The checked result of one session of the service."""
    session = running.client.new_session()
    return session.submit(attest(tools, running, session.nonce_text, tmp_path_factory.mktemp("attested")))


@pytest.mark.parametrize("case", TOKENS, ids=lambda case: case.name)
def test_signed_results_are_checked_against_the_published_keys(
    case: TokenCase, running: Running, answered: zuv.Result
) -> None:
    client = running.client
    token = case.token(answered.token, answered.claims, load_key(running.key_path))
    if case.refusal is None:
        assert client.verify_ear(token)["eat_nonce"] == answered.nonce
    else:
        with pytest.raises(zuv.TokenError) as raised:
            client.verify_ear(token)
        assert case.refusal in raised.value.message


def test_the_keys_are_fetched_again_once_for_a_kid_not_seen(
    tools: Tools, running: Running, verifyd: Path, tmp_path: Path
) -> None:
    """A client that holds the first service's keys checks a token of its successor, which signs
    with a new key, on the same address: the unknown kid makes it fetch the key set again."""
    first_key, second_key = new_key_pem(tmp_path / "first.pem"), new_key_pem(tmp_path / "second.pem")
    first = Service(verifyd, running.service.store, ["--signing-key", str(first_key), "-q"]).start()
    client = zuv.Client(first.url)
    old = client.new_session()
    old_token = old.submit(attest(tools, running, old.nonce_text, tmp_path / "old")).token
    port = first.port
    first.stop()
    successor = Service(verifyd, running.service.store,
                        ["--signing-key", str(second_key), "--signing-key", str(first_key), "-q"]).start(port)
    try:
        new = client.new_session()
        result = new.submit(attest(tools, running, new.nonce_text, tmp_path / "new"))
        assert result.accepted
        assert len(client.keys()) == 2 and client.verify_ear(old_token)
    finally:
        successor.stop()


class HostileHandler(http.server.BaseHTTPRequestHandler):
    """Answers what no zuv-verifyd sends, by the path asked: the client must refuse each and say why."""

    def do_POST(self) -> None:  # noqa: N802 (the standard library's name)
        self.rfile.read(int(self.headers.get("Content-Length", "0")))
        if self.path == "/oversized/v1/verify":
            body = b" " * (5 << 20)
        elif self.path == "/deep/v1/verify":
            body = b"[" * 100000 + b"]" * 100000
        elif self.path == "/redirect/v1/verify":
            self.send_response(307)
            self.send_header("Location", "http://127.0.0.1:1/elsewhere")
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        else:  # /drip: a byte every 50 ms, until the client hangs up
            self.send_response(200)
            self.send_header("Content-Length", str(1 << 30))
            self.end_headers()
            while True:
                try:
                    self.wfile.write(b" ")
                    self.wfile.flush()
                except OSError:
                    return
                time.sleep(0.05)
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *arguments: Any) -> None:
        pass


@pytest.fixture(scope="module")
def hostile() -> Iterator[str]:
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), HostileHandler)
    server.daemon_threads = True
    server.block_on_close = False  # a dripping answer still being written does not hold the test
    thread = threading.Thread(target=server.serve_forever, daemon=True)
    thread.start()
    yield f"http://127.0.0.1:{server.server_address[1]}"
    server.shutdown()
    server.server_close()


# The dripped answer never ends, and each of its bytes comes well within a read's timeout: only a
# bound on the whole answer ends it. The other rows wait as long as any program here.
@pytest.mark.parametrize(
    "path, timeout, refusal",
    [
        ("/oversized", PROGRAM_SECONDS, "larger than 4194304 bytes; refused"),
        ("/deep", PROGRAM_SECONDS, "cannot be read"),
        ("/redirect", PROGRAM_SECONDS, "the service answered 307"),
        ("/drip", 2.0, "took longer than 2.0 s; refused"),
    ],
    ids=["oversized", "too-deep", "redirect-not-followed", "dripped"],
)
def test_answers_no_service_sends_are_refused(path: str, timeout: float, refusal: str, hostile: str) -> None:
    with pytest.raises(zuv.ServiceError) as raised:
        zuv.Client(hostile + path, timeout=timeout).verify(b"quote")
    assert refusal in raised.value.message
