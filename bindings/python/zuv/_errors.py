"""The exceptions of the zuv package: one class for each way a verification can fail to be made.

A quote that is verified and refused is not an exception: it is an Appraisal whose ``accepted`` is
False. An exception says that no appraisal was made, with the message zuv-verify prints for it.
"""

from __future__ import annotations

from typing import Optional

__all__ = ["Error", "InputError", "PolicyError", "ImageError", "VerificationError", "ServiceError"]


class Error(Exception):
    """No appraisal was made. ``message`` says why; ``kind`` names the error kind of the C++ API
    ("FileMissing", "InvalidArgument", ...) and ``code`` is the platform's code for an image that did
    not load or a call that failed (0 otherwise)."""

    def __init__(self, message: str, kind: str = "", code: int = 0) -> None:
        super().__init__(message)
        self.message = message
        self.kind = kind
        self.code = code


class InputError(Error):
    """An input is missing, unreadable or malformed: an empty quote, a collateral folder missing an
    item, a malformed bundle, a store without the quote's units, an unusable signing key (zuv-verify's
    exit code 4)."""


class PolicyError(Error):
    """The policy was refused: an unknown member, a wrong type, a malformed value (exit code 3)."""


class ImageError(Error):
    """The verification enclave image could not be loaded (exit code 5)."""


class VerificationError(Error):
    """The enclave call failed before the enclave answered, or answered what the host does not read
    (exit code 2, with no result)."""


class ServiceError(Error):
    """A verification service answered with an error; ``status`` is its HTTP status. Raised by the
    service client."""

    def __init__(self, message: str, status: int, kind: str = "", code: int = 0) -> None:
        super().__init__(message, kind, code)
        self.status: Optional[int] = status
