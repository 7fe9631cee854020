"""Verification of ZUV attestation quotes from Python.

``zuv.Verifier`` loads the verification enclave and appraises quotes with their collateral under a
policy, as ``zuv-verify verify`` does; ``zuv.Appraisal`` is what it decided, with the result JSON
and the signed attestation result (EAR). docs/python.md describes the package."""

from ._appraisal import Appraisal, Reason
from ._errors import Error, ImageError, InputError, PolicyError, ServiceError, VerificationError
from ._native import LIBRARY_VERSION as __version__
from ._verifier import Verifier, default_enclave_image

__all__ = [
    "Appraisal",
    "Error",
    "ImageError",
    "InputError",
    "PolicyError",
    "Reason",
    "ServiceError",
    "VerificationError",
    "Verifier",
    "default_enclave_image",
    "__version__",
]
