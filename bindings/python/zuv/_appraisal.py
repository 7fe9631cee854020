"""The appraisal of one quote, read from the result JSON that zuv-verify --format json prints."""

from __future__ import annotations

import json
from dataclasses import dataclass
from typing import Any, Dict, List, Optional

from . import _native
from ._errors import InputError

__all__ = ["Appraisal", "Reason"]


@dataclass(frozen=True)
class Reason:
    """Why a quote was not accepted: a stable ``code`` (``VERDICT_NOT_ACCEPTED``,
    ``COLLATERAL_EXPIRED``, ``MRENCLAVE_MISMATCH``, ...), a sentence for people, and the values
    compared when the reason compares values."""

    code: str
    message: str
    expected: Optional[str] = None
    found: Optional[str] = None


class Appraisal:
    """What one verification decided, and everything it looked at.

    The attributes are read from the result JSON (docs/schema/verify-result.v1.json), which
    ``to_json()`` returns as it was made, byte for byte what ``zuv-verify --format json`` prints for
    the same inputs."""

    def __init__(self, result_json: str, signer: Optional[_native.Appraised] = None) -> None:
        """Reads a result JSON text: one that the native appraisal made (``signer``, which can then
        sign it as an EAR), or one that a verification service answered."""
        self._signer = signer
        self._json = result_json
        result: Dict[str, Any] = json.loads(result_json)
        self._result = result
        self.accepted: bool = result["accepted"]
        """True when the enclave verified the quote and the policy accepts it."""
        self.decision_class: str = result["decisionClass"]
        """``"ACCEPTED"``, ``"NOT_ACCEPTED"`` (verified, refused by the policy, the verdict or the
        collateral's dates) or ``"UNTRUSTWORTHY"`` (not verified, or a verdict that says so)."""
        self.reasons: List[Reason] = [
            Reason(r["code"], r["message"], r.get("expected"), r.get("found")) for r in result["reasons"]
        ]
        """Every reason the quote was not accepted; empty exactly when it was."""
        self.verdict: str = result["enclave"]["verdict"]
        """The enclave's verdict name (``"JARN_VERDICT_OK"``, ...)."""
        self.quote: Optional[Dict[str, Any]] = result["quote"]
        """The decoded quote: ``{"trustworthy": bool, "header": {...}, "body": {...}}``, read on the
        host from the bytes the enclave verified (trustworthy only when it verified them), or None
        when the quote is too short to hold them."""

    @property
    def result(self) -> Dict[str, Any]:
        """The whole result JSON, parsed (the enclave's outputs, the policy and its digest, the
        trust anchor, the diagnosis, ...)."""
        return self._result

    def to_json(self) -> str:
        """The result JSON text, one line."""
        return self._json

    def ear(self, signing_key_pem: str, nonce: Optional[str] = None) -> str:
        """The appraisal as an attestation result signed with ES256 by ``signing_key_pem`` (a P-256
        private key, PEM), as a compact JWS; ``eat_nonce`` is ``nonce``, else the nonce given to
        ``verify``. docs/ear.md has its claims. Raises InputError for a key that cannot be used, or
        for an appraisal that was not made in this process (a service signs its own)."""
        if self._signer is None:
            raise InputError("this appraisal was read from a result JSON; only one made by zuv.Verifier can be signed here")
        return self._signer.ear(signing_key_pem, nonce)

    def __repr__(self) -> str:
        codes = ", ".join(reason.code for reason in self.reasons)
        return f"<zuv.Appraisal {self.decision_class}{' (' + codes + ')' if codes else ''}>"
