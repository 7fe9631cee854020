"""A client of a zuv-verifyd service, on the standard library's HTTP (urllib): it verifies quotes,
runs the challenge-response session flow, and checks the signed results (EAR) against the keys the
service publishes before it hands them out."""

from __future__ import annotations

import base64
import binascii
import datetime
import hashlib
import http.client
import json
import ssl
import threading
import time
import urllib.error
import urllib.parse
import urllib.request
from dataclasses import dataclass
from typing import TYPE_CHECKING, Any, Callable, Dict, List, Mapping, Optional, Union

from ._appraisal import Appraisal
from ._errors import Error, ServiceError

if TYPE_CHECKING:
    from cryptography.hazmat.primitives.asymmetric import ec

# The signatures are checked with Debian's python3-cryptography, imported when a key is first read,
# so that the Verifier alone does not need it.

__all__ = ["Client", "Session", "Result", "TokenError", "verify_ear"]

# The most read of an answer: a result JSON or a key set is a few kilobytes.
MAX_ANSWER_BYTES = 4 << 20
# The most one read of an answer takes; it takes what has arrived.
READ_CHUNK_BYTES = 64 << 10
# The most a token is read to: an EAR is a few kilobytes.
MAX_TOKEN_BYTES = 1 << 20
# The bound on connecting to the service and on each read of its answer, in seconds.
DEFAULT_TIMEOUT = 30.0
# How far a token's iat may be ahead of this clock, in seconds.
CLOCK_SKEW_SECONDS = 60
# The submodule of an EAR that holds the attested enclave's appraisal.
ENCLAVE_SUBMOD = "attested-enclave"

SESSION_MEDIA_TYPE = "application/rats-challenge-response-session+json"

CheckDate = Union[int, datetime.datetime]


class TokenError(Error):
    """A signed result (EAR) that is not to be trusted: malformed, not ES256, signed by a key the
    service does not publish, with a signature that does not verify, or expired."""


def _b64url_decode(text: str) -> bytes:
    if not isinstance(text, str) or "=" in text:
        raise TokenError("the token's parts must be base64url without padding")
    try:
        return base64.urlsafe_b64decode(text + "=" * (-len(text) % 4))
    except (binascii.Error, ValueError):
        raise TokenError("the token's parts must be base64url without padding") from None


def _b64url_encode(data: bytes) -> str:
    return base64.urlsafe_b64encode(data).rstrip(b"=").decode("ascii")


def _json_object(data: bytes, what: str, error: Callable[[str], Error]) -> Dict[str, Any]:
    """One JSON object; anything else (another value, bytes after it, too deep) is refused."""
    try:
        value = json.loads(data)
    except (ValueError, RecursionError) as problem:
        raise error(f"{what} is not JSON: {problem}") from None
    if not isinstance(value, dict):
        raise error(f"{what} is not a JSON object")
    return value


def _public_key(jwk: Mapping[str, Any]) -> ec.EllipticCurvePublicKey:
    """The P-256 key a JWK of the service describes; its kid must be its RFC 7638 thumbprint."""
    from cryptography.hazmat.primitives.asymmetric import ec

    kid = jwk.get("kid")
    if jwk.get("kty") != "EC" or jwk.get("crv") != "P-256":
        raise TokenError(f"key {kid!r}: only EC P-256 keys sign results")
    if jwk.get("alg", "ES256") != "ES256":
        raise TokenError(f"key {kid!r}: alg {jwk.get('alg')!r}; expected ES256")
    x, y = jwk.get("x"), jwk.get("y")
    if not isinstance(x, str) or not isinstance(y, str):
        raise TokenError(f"key {kid!r}: x and y must be base64url texts")
    canonical = json.dumps({"crv": "P-256", "kty": "EC", "x": x, "y": y}, separators=(",", ":"), sort_keys=True)
    thumbprint = _b64url_encode(hashlib.sha256(canonical.encode("ascii")).digest())
    if kid != thumbprint:
        raise TokenError(f"key {kid!r} is not its thumbprint {thumbprint!r}")
    x_bytes, y_bytes = _b64url_decode(x), _b64url_decode(y)
    if len(x_bytes) != 32 or len(y_bytes) != 32:
        raise TokenError(f"key {kid!r}: x and y must be 32 bytes each")
    try:
        return ec.EllipticCurvePublicKey.from_encoded_point(ec.SECP256R1(), b"\x04" + x_bytes + y_bytes)
    except ValueError:
        raise TokenError(f"key {kid!r}: the point is not on P-256") from None


def parse_key_set(data: bytes) -> Dict[str, "ec.EllipticCurvePublicKey"]:
    """The keys of a JWK set by their kid. A set with a key that is not an EC P-256 key named by its
    thumbprint is refused whole, rather than trusted in part."""
    document = _json_object(data, "the key set", TokenError)
    keys = document.get("keys")
    if not isinstance(keys, list) or not keys:
        raise TokenError("the key set holds no key")
    found: Dict[str, ec.EllipticCurvePublicKey] = {}
    for jwk in keys:
        if not isinstance(jwk, dict):
            raise TokenError("the key set holds a key that is not a JSON object")
        key = _public_key(jwk)  # its kid is then its thumbprint, a text
        found[jwk["kid"]] = key
    return found


def verify_ear(
    token: str, lookup: Callable[[str], ec.EllipticCurvePublicKey], now: Optional[float] = None
) -> Dict[str, Any]:
    """Checks ``token`` (a compact JWS) as a result of the service: ES256 with the key its header's
    kid names, found by ``lookup``, ``exp`` after ``now`` (seconds, default this clock) and ``iat``
    not ahead of it beyond a minute. Returns its claims; raises TokenError."""
    from cryptography.exceptions import InvalidSignature
    from cryptography.hazmat.primitives import hashes
    from cryptography.hazmat.primitives.asymmetric import ec
    from cryptography.hazmat.primitives.asymmetric.utils import encode_dss_signature

    if not isinstance(token, str) or len(token) > MAX_TOKEN_BYTES:
        raise TokenError(f"the token must be a text of at most {MAX_TOKEN_BYTES} bytes; refused")
    parts = token.strip().split(".")
    if len(parts) != 3:
        raise TokenError("the token is not a compact JWS (three base64url parts)")
    header = _json_object(_b64url_decode(parts[0]), "the token's header", TokenError)
    payload = _b64url_decode(parts[1])
    signature = _b64url_decode(parts[2])
    if header.get("alg") != "ES256":
        raise TokenError(f"the token's alg is {header.get('alg')!r}; only ES256 is accepted")
    if header.get("crit"):
        raise TokenError(f"the token's header has critical parameters {header['crit']!r} this client does not know")
    kid = header.get("kid")
    if not isinstance(kid, str) or not kid:
        raise TokenError("the token's header names no key (kid)")
    key = lookup(kid)
    if len(signature) != 64:
        raise TokenError(f"an ES256 signature is 64 bytes (r and s); the token's is {len(signature)}")
    der = encode_dss_signature(int.from_bytes(signature[:32], "big"), int.from_bytes(signature[32:], "big"))
    try:
        key.verify(der, f"{parts[0]}.{parts[1]}".encode("ascii"), ec.ECDSA(hashes.SHA256()))
    except InvalidSignature:
        raise TokenError(f"the token's signature does not verify with key {kid!r}") from None
    claims = _json_object(payload, "the token's claims", TokenError)
    expires, issued = claims.get("exp"), claims.get("iat", 0)
    if not isinstance(expires, int) or isinstance(expires, bool):
        raise TokenError("the token has no exp claim")
    if not isinstance(issued, int) or isinstance(issued, bool):
        raise TokenError("the token's iat is not a number of seconds")
    moment = time.time() if now is None else now
    if moment >= expires:
        raise TokenError(f"the token expired at {_utc(expires)}")
    if issued > moment + CLOCK_SKEW_SECONDS:
        raise TokenError(f"the token was issued at {_utc(issued)}, ahead of this clock")
    return claims


def _utc(seconds: int) -> str:
    return datetime.datetime.fromtimestamp(seconds, datetime.timezone.utc).strftime("%Y-%m-%dT%H:%M:%SZ")


def _check_date_text(check_date: Optional[CheckDate]) -> Optional[str]:
    if check_date is None:
        return None
    if isinstance(check_date, bool):
        raise TypeError("check_date must be seconds since 1970-01-01T00:00:00Z or an aware datetime")
    if isinstance(check_date, int):
        return _utc(check_date)
    if isinstance(check_date, datetime.datetime):
        if check_date.tzinfo is None or check_date.utcoffset() is None:
            raise ValueError("check_date must be an aware datetime (with its time zone), or seconds")
        return _utc(int(check_date.timestamp()))
    raise TypeError("check_date must be seconds since 1970-01-01T00:00:00Z or an aware datetime")


@dataclass(frozen=True)
class _Answer:
    status: int
    location: Optional[str]
    body: bytes


class _NoRedirect(urllib.request.HTTPRedirectHandler):
    """The service never redirects; an answer that does is taken as it is, not followed elsewhere."""

    def redirect_request(self, *arguments: Any, **keywords: Any) -> None:
        return None


@dataclass(frozen=True)
class Result:
    """The outcome of a challenge-response session: the signed result (EAR), checked against the
    service's keys, and its claims."""

    token: str
    """The compact JWS as the service sent it."""
    claims: Dict[str, Any]
    """The token's claims (docs/ear.md): ``eat_nonce``, ``iat``, ``exp``, ``submods``, ..."""

    @property
    def nonce(self) -> Optional[str]:
        """The ``eat_nonce`` claim: the session's nonce as the service wrote it."""
        value = self.claims.get("eat_nonce")
        return value if isinstance(value, str) else None

    @property
    def _verifier_claims(self) -> Dict[str, Any]:
        submods = self.claims.get("submods")
        enclave = submods.get(ENCLAVE_SUBMOD) if isinstance(submods, dict) else None
        verifier = enclave.get("ear_verifier_claims") if isinstance(enclave, dict) else None
        return verifier if isinstance(verifier, dict) else {}

    @property
    def accepted(self) -> bool:
        """The decision the result carries; False when it carries none."""
        return self._verifier_claims.get("accepted") is True

    @property
    def reasons(self) -> List[str]:
        """The codes of the reasons the quote was not accepted; empty when it was."""
        reasons = self._verifier_claims.get("reasons")
        return [code for code in reasons if isinstance(code, str)] if isinstance(reasons, list) else []

    @property
    def status(self) -> Optional[str]:
        """The attested enclave's ``ear_status`` (``"affirming"``, ``"contraindicated"``, ...)."""
        submods = self.claims.get("submods")
        enclave = submods.get(ENCLAVE_SUBMOD) if isinstance(submods, dict) else None
        value = enclave.get("ear_status") if isinstance(enclave, dict) else None
        return value if isinstance(value, str) else None


class Session:
    """A challenge-response session of the service: the nonce that the attester's quote must bind,
    and where the quote goes. Made by ``Client.new_session``."""

    def __init__(self, client: "Client", url: str, body: bytes) -> None:
        self._client = client
        self.url = url
        """The session's own URL, from the Location of its creation."""
        self._read(body)
        if self.state != "waiting":
            raise ServiceError(f"a new session is {self.state!r}, not waiting", 201)

    def _read(self, body: bytes) -> Dict[str, Any]:
        document = _json_object(body, "the session", lambda message: ServiceError(message, 200))
        nonce_text, expiry, state = document.get("nonce"), document.get("expiry"), document.get("state")
        if not isinstance(nonce_text, str) or not isinstance(expiry, str) or not isinstance(state, str):
            raise ServiceError("the session lacks its nonce, expiry or state", 200)
        self.nonce_text: str = nonce_text
        """The nonce as the service wrote it (base64), which the result's eat_nonce repeats and
        which an attester binds."""
        self.nonce: bytes = _decode_nonce(nonce_text)
        """The nonce's bytes."""
        self.expiry: str = expiry
        """When the session ends unanswered, as the service wrote it."""
        self.state: str = state
        """``"waiting"``, then ``"complete"`` once a quote was taken."""
        return document

    def submit(self, quote: bytes) -> Result:
        """Sends the attester's quote and returns the result once its signature is checked against
        the service's published keys and its eat_nonce is this session's nonce. Raises
        ServiceError (409 for a session already answered, 404 for one that ended) or TokenError."""
        if not isinstance(quote, (bytes, bytearray, memoryview)):
            raise TypeError(f"the quote must be bytes, not {type(quote).__name__}")
        answer = self._client._call("POST", self.url, bytes(quote), "application/octet-stream", SESSION_MEDIA_TYPE)
        if answer.status != 200:
            raise _service_error(answer)
        document = self._read(answer.body)
        token = document.get("result")
        if self.state != "complete" or not isinstance(token, str) or not token:
            raise ServiceError(f"the session is {self.state!r} with no result", answer.status)
        claims = self._client.verify_ear(token)
        if claims.get("eat_nonce") != self.nonce_text:
            raise TokenError(f"the result's nonce {claims.get('eat_nonce')!r} is not the session's {self.nonce_text!r}")
        return Result(token, claims)

    def refresh(self) -> None:
        """Reads the session's state again."""
        answer = self._client._call("GET", self.url, None, None, SESSION_MEDIA_TYPE)
        if answer.status != 200:
            raise _service_error(answer)
        self._read(answer.body)

    def delete(self) -> None:
        """Ends the session."""
        answer = self._client._call("DELETE", self.url, None, None, None)
        if answer.status not in (200, 204):
            raise _service_error(answer)

    def __repr__(self) -> str:
        return f"<zuv.Session {self.state} {self.url}>"


def _decode_nonce(text: str) -> bytes:
    """The service writes the nonce in base64; either alphabet, padded or not, is read."""
    padded = text + "=" * (-len(text) % 4)
    for alphabet in (b"+/", b"-_"):
        try:
            nonce = base64.b64decode(padded, altchars=alphabet, validate=True)
        except (binascii.Error, ValueError):
            continue
        if nonce:
            return nonce
    raise ServiceError(f"the session's nonce {text!r} is not base64", 200)


def _service_error(answer: _Answer) -> ServiceError:
    message = f"the service answered {answer.status}"
    try:
        body = json.loads(answer.body)
    except (ValueError, RecursionError):
        body = None
    if isinstance(body, dict) and isinstance(body.get("error"), str):
        message += ": " + body["error"]
        if isinstance(body.get("field"), str):
            message += f" (field {body['field']})"
    return ServiceError(message, answer.status)


class Client:
    """A zuv-verifyd service at ``base_url`` (``http://HOST:PORT`` or ``https://HOST:PORT``)."""

    def __init__(self, base_url: str, *, verify_tls: bool = True, timeout: float = DEFAULT_TIMEOUT) -> None:
        """``verify_tls=False`` accepts any certificate of an https service (for a test service with
        a certificate of its own); ``timeout`` bounds connecting, each read and the reading of a
        whole answer, in seconds."""
        parsed = urllib.parse.urlsplit(base_url)
        if parsed.scheme not in ("http", "https") or not parsed.netloc or parsed.query or parsed.fragment:
            raise ValueError(f"service URL {base_url!r}: give http://HOST:PORT or https://HOST:PORT")
        self.base_url = urllib.parse.urlunsplit((parsed.scheme, parsed.netloc, parsed.path.rstrip("/"), "", ""))
        self._origin = (parsed.scheme, parsed.netloc)
        self._timeout = timeout
        handlers: List[urllib.request.BaseHandler] = [_NoRedirect()]
        if parsed.scheme == "https":
            context = ssl.create_default_context()
            if not verify_tls:
                context.check_hostname = False
                context.verify_mode = ssl.CERT_NONE
            handlers.append(urllib.request.HTTPSHandler(context=context))
        self._opener = urllib.request.build_opener(*handlers)
        self._keys: Dict[str, ec.EllipticCurvePublicKey] = {}
        self._keys_lock = threading.Lock()

    def _call(
        self, method: str, url: str, body: Optional[bytes], content_type: Optional[str], accept: Optional[str]
    ) -> _Answer:
        request = urllib.request.Request(url, data=body, method=method)
        if content_type:
            request.add_header("Content-Type", content_type)
        if accept:
            request.add_header("Accept", accept)
        try:
            response = self._opener.open(request, timeout=self._timeout)
        except urllib.error.HTTPError as answered:
            response = answered
        except (urllib.error.URLError, http.client.HTTPException, OSError) as problem:
            raise ServiceError(f"{method} {url}: {getattr(problem, 'reason', problem)}", 0) from None
        status = response.status
        location = response.headers.get("Location")
        # Each read waits at most the timeout, and the whole answer too: a service that sends it a
        # few bytes at a time is cut off.
        deadline = time.monotonic() + self._timeout
        chunks: List[bytes] = []
        size = 0
        try:
            with response:
                while size <= MAX_ANSWER_BYTES:
                    chunk = response.read1(min(READ_CHUNK_BYTES, MAX_ANSWER_BYTES + 1 - size))
                    if not chunk:
                        break
                    chunks.append(chunk)
                    size += len(chunk)
                    if time.monotonic() > deadline:
                        raise ServiceError(f"{method} {url}: the answer took longer than {self._timeout} s; refused", status)
        except (http.client.HTTPException, OSError) as problem:
            raise ServiceError(f"{method} {url}: reading the answer: {problem}", 0) from None
        if size > MAX_ANSWER_BYTES:
            raise ServiceError(f"{method} {url}: the answer is larger than {MAX_ANSWER_BYTES} bytes; refused", status)
        return _Answer(status, location, b"".join(chunks))

    def verify(
        self,
        quote: bytes,
        policy_id: Optional[str] = None,
        *,
        policy: Optional[Mapping[str, Any]] = None,
        check_date: Optional[CheckDate] = None,
        nonce: Optional[str] = None,
    ) -> Appraisal:
        """Has the service verify and appraise ``quote`` under its policy, or under its named policy
        ``policy_id``. ``policy`` adds conditions to that policy (a dict of a policy file's
        members); ``check_date`` (seconds or an aware datetime) replaces the service's now;
        ``nonce`` (2 to 128 hex digits) is echoed in the result. Returns the Appraisal read from
        the service's result JSON; raises ServiceError when the service gives no result."""
        if not isinstance(quote, (bytes, bytearray, memoryview)):
            raise TypeError(f"the quote must be bytes, not {type(quote).__name__}")
        request: Dict[str, Any] = {"quote": base64.b64encode(bytes(quote)).decode("ascii")}
        if policy_id is not None:
            request["policyId"] = policy_id
        if policy is not None:
            request["policy"] = dict(policy)
        date = _check_date_text(check_date)
        if date is not None:
            request["checkDate"] = date
        if nonce is not None:
            request["nonce"] = nonce
        answer = self._call(
            "POST", self.base_url + "/v1/verify", json.dumps(request).encode("utf-8"), "application/json", "application/json"
        )
        if answer.status != 200:
            raise _service_error(answer)
        try:
            return Appraisal(answer.body.decode("utf-8"))
        except (ValueError, KeyError, TypeError, RecursionError) as problem:
            raise ServiceError(f"the result of /v1/verify cannot be read: {problem!r}", answer.status) from None

    def new_session(self, nonce_size: int = 32) -> Session:
        """Opens a challenge-response session with a nonce of ``nonce_size`` bytes (16 to 64) made by
        the service. Raises ServiceError."""
        if isinstance(nonce_size, bool) or not isinstance(nonce_size, int):
            raise TypeError("nonce_size must be an int")
        query = urllib.parse.urlencode({"nonceSize": nonce_size})
        answer = self._call(
            "POST", f"{self.base_url}/challenge-response/v1/newSession?{query}", b"", None, SESSION_MEDIA_TYPE
        )
        if answer.status != 201:
            raise _service_error(answer)
        if not answer.location:
            raise ServiceError("the service made a session but gave no Location", answer.status)
        location = urllib.parse.urlsplit(urllib.parse.urljoin(self.base_url + "/", answer.location))
        if (location.scheme, location.netloc) != self._origin:
            raise ServiceError(f"the session's Location {answer.location!r} is not on the service", answer.status)
        return Session(self, urllib.parse.urlunsplit(location), answer.body)

    def keys(self) -> Dict[str, ec.EllipticCurvePublicKey]:
        """Fetches the service's key set from /.well-known/jwks.json: its keys by kid."""
        answer = self._call("GET", self.base_url + "/.well-known/jwks.json", None, None, "application/jwk-set+json, application/json")
        if answer.status != 200:
            raise _service_error(answer)
        return parse_key_set(answer.body)

    def _key(self, kid: str) -> ec.EllipticCurvePublicKey:
        # The last key set fetched, fetched again once for a kid it lacks: the service may have
        # rolled its keys over since.
        with self._keys_lock:
            if kid in self._keys:
                return self._keys[kid]
            self._keys = self.keys()
            if kid in self._keys:
                return self._keys[kid]
            raise TokenError(f"the token's key {kid!r} is not in the service's key set ({len(self._keys)} keys)")

    def verify_ear(self, token: str) -> Dict[str, Any]:
        """Checks a signed result of this service against the keys it publishes (see
        ``zuv.verify_ear``) and returns its claims; raises TokenError."""
        return verify_ear(token, self._key)

    def __repr__(self) -> str:
        return f"<zuv.Client {self.base_url}>"
