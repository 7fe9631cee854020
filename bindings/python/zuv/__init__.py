"""Verification of ZUV attestation quotes from Python.

``zuv.Verifier`` loads the verification enclave and appraises quotes with their collateral under a
policy, as ``zuv-verify verify`` does; ``zuv.Appraisal`` is what it decided, with the result JSON
and the signed attestation result (EAR). ``zuv.Client`` asks a zuv-verifyd service instead, and runs
its challenge-response sessions, whose signed results it checks against the service's keys.
docs/python.md describes the package."""

from ._appraisal import Appraisal, Reason
from ._client import Client, Result, Session, TokenError, verify_ear
from ._errors import Error, ImageError, InputError, PolicyError, ServiceError, VerificationError
from ._native import LIBRARY_VERSION as __version__
from ._verifier import Verifier, default_enclave_image

__all__ = [
    "Appraisal",
    "Client",
    "Error",
    "ImageError",
    "InputError",
    "PolicyError",
    "Reason",
    "Result",
    "ServiceError",
    "Session",
    "TokenError",
    "VerificationError",
    "Verifier",
    "default_enclave_image",
    "verify_ear",
    "__version__",
]
