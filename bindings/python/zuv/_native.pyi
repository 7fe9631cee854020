# Types of the native module (bindings/python/native/Module.cpp); the package's own modules use it.
from typing import Optional, Union

LIBRARY_VERSION: str
MAX_QUOTE_SIZE: int

def default_image_path(module_file: str) -> str: ...

class Appraised:
    @property
    def result_json(self) -> str: ...
    def ear(self, signing_key_pem: str, nonce: Optional[str] = ..., issued_at: int = ...) -> str: ...

class NativeVerifier:
    def __init__(self, image_path: str) -> None: ...
    @property
    def image_path(self) -> str: ...
    @property
    def trust_anchor_sha256(self) -> Optional[str]: ...
    def verify(
        self,
        quote: Union[bytes, bytearray, memoryview],
        collateral_kind: str,
        collateral_path: str,
        policy_json: Optional[str],
        check_date: Optional[int],
        nonce: Optional[str],
    ) -> Appraised: ...
