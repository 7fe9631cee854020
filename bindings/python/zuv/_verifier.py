"""The verification enclave, opened once and used for many quotes."""

from __future__ import annotations

import datetime
import json
import os
from typing import Any, Mapping, Optional, Union

from . import _native
from ._appraisal import Appraisal
from ._errors import PolicyError

__all__ = ["Verifier", "default_enclave_image"]

# The environment variable that names the image, as for zuv-verify's --enclave.
ENCLAVE_VARIABLE = "ZUV_ENCLAVE"

# The version a policy states, added when the policy leaves it out.
POLICY_VERSION = 1

PathLike = Union[str, "os.PathLike[str]"]
CheckDate = Union[int, datetime.datetime]


def default_enclave_image() -> str:
    """The image zuv-verify would load without --enclave: the one ZUV_ENCLAVE names, else the one
    installed with this package (the prefix's lib/zuv/), else the image of the build tree that made
    the package."""
    named = os.environ.get(ENCLAVE_VARIABLE)
    if named:
        return named
    return _native.default_image_path(os.path.abspath(_native.__file__))


def _policy_text(policy: Optional[Mapping[str, Any]]) -> Optional[str]:
    if policy is None:
        return None
    if not isinstance(policy, Mapping):
        raise PolicyError(f"the policy must be a dict of the policy file's members, not {type(policy).__name__}")
    members = dict(policy)
    members.setdefault("version", POLICY_VERSION)
    try:
        return json.dumps(members, allow_nan=False)
    except (TypeError, ValueError, RecursionError) as problem:
        raise PolicyError(f"the policy cannot be written as JSON: {problem}") from None


def _check_date_seconds(check_date: Optional[CheckDate]) -> Optional[int]:
    if check_date is None:
        return None
    if isinstance(check_date, bool):
        raise TypeError("check_date must be seconds since 1970-01-01T00:00:00Z or an aware datetime")
    if isinstance(check_date, int):
        return check_date
    if isinstance(check_date, datetime.datetime):
        if check_date.tzinfo is None or check_date.utcoffset() is None:
            raise ValueError("check_date must be an aware datetime (with its time zone), or seconds")
        return int(check_date.timestamp())
    raise TypeError("check_date must be seconds since 1970-01-01T00:00:00Z or an aware datetime")


class Verifier:
    """An open verification enclave. Open it once and keep it: each ``verify`` is one call of the
    enclave, and calls from several threads run at once."""

    def __init__(self, enclave: Optional[PathLike] = None) -> None:
        """Loads the enclave image ``enclave``, by default the one zuv-verify would load
        (``default_enclave_image``). Raises ImageError when it cannot be loaded."""
        image = os.fspath(enclave) if enclave is not None else default_enclave_image()
        self._native = _native.NativeVerifier(image)

    @property
    def enclave(self) -> str:
        """The path of the loaded image."""
        return self._native.image_path

    @property
    def trust_anchor_sha256(self) -> Optional[str]:
        """The SHA-256 fingerprint of the root CA the image trusts, when its anchor file is beside it."""
        return self._native.trust_anchor_sha256

    def verify(
        self,
        quote: bytes,
        *,
        collateral: Optional[PathLike] = None,
        store: Optional[PathLike] = None,
        policy: Optional[Mapping[str, Any]] = None,
        check_date: Optional[CheckDate] = None,
        nonce: Optional[str] = None,
    ) -> Appraisal:
        """Has the enclave verify ``quote`` (its bytes) with its collateral and appraises the answer.

        Exactly one of ``collateral`` (a collateral folder or a bundle file) and ``store`` (a
        collateral store's folder) names where the collateral comes from. ``policy`` is a dict with
        the members of a policy file (``"version"`` may be left out); None checks only the
        defaults. ``check_date`` is the date everything is checked at: seconds since the epoch or
        an aware datetime, None for now. ``nonce`` is echoed in the result and its EAR.

        Returns the Appraisal, accepted or not. Raises InputError, PolicyError or
        VerificationError when no appraisal could be made, TypeError for arguments of the wrong kind."""
        if (collateral is None) == (store is None):
            raise TypeError("give exactly one of collateral (a folder or a bundle) and store")
        if not isinstance(quote, (bytes, bytearray, memoryview)):
            raise TypeError(f"the quote must be bytes, not {type(quote).__name__}")
        if nonce is not None and not isinstance(nonce, str):
            raise TypeError("the nonce must be a str")
        kind, path = ("collateral", collateral) if collateral is not None else ("store", store)
        assert path is not None
        native = self._native.verify(
            quote, kind, os.fspath(path), _policy_text(policy), _check_date_seconds(check_date), nonce
        )
        return Appraisal(native.result_json, native)

    def __repr__(self) -> str:
        return f"<zuv.Verifier {self.enclave}>"
