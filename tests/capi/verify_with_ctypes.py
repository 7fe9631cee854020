"""The C host API's shared library from another language: Python's ctypes loads libzuvverifier,
verifies the build's sample quote with the build's image and reads the decision from the result
JSON. Arguments: the library, the enclave image and the sample folder (quote.bin and collateral/)."""
import ctypes
import json
import shutil
import sys
import tempfile

CHECK_DATE = 1767225600  # 2026-01-01T00:00:00Z: inside the sample's validity windows

library_path, image, sample = sys.argv[1:4]
lib = ctypes.CDLL(library_path)
lib.zuv_verifier_open.argtypes = [ctypes.c_char_p, ctypes.POINTER(ctypes.c_void_p)]
lib.zuv_verifier_close.argtypes = [ctypes.c_void_p]
lib.zuv_verifier_verify.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_size_t, ctypes.c_char_p,
                                    ctypes.c_char_p, ctypes.c_int64, ctypes.c_char_p,
                                    ctypes.POINTER(ctypes.c_void_p), ctypes.POINTER(ctypes.c_void_p)]
lib.zuv_verifier_free.argtypes = [ctypes.c_void_p]
lib.zuv_verifier_status_name.restype = ctypes.c_char_p


def verify(verifier, quote, policy, collateral=f"{sample}/collateral"):
    result = ctypes.c_void_p()
    message = ctypes.c_void_p()
    status = lib.zuv_verifier_verify(verifier, quote, len(quote), collateral.encode(), policy,
                                     CHECK_DATE, None, ctypes.byref(result), ctypes.byref(message))
    try:
        text = ctypes.string_at(result.value).decode() if result.value else None
        error = ctypes.string_at(message.value).decode() if message.value else None
    finally:
        lib.zuv_verifier_free(result)
        lib.zuv_verifier_free(message)
    return status, text, error


verifier = ctypes.c_void_p()
status = lib.zuv_verifier_open(image.encode(), ctypes.byref(verifier))
if status != 0:
    sys.exit(f"FAILED: open: {lib.zuv_verifier_status_name(status).decode()}")
try:
    with open(f"{sample}/quote.bin", "rb") as file:
        quote = file.read()
    status, text, error = verify(verifier, quote, None)
    assert status == 0, f"verify: {lib.zuv_verifier_status_name(status).decode()} {error}"
    result = json.loads(text)
    assert result["accepted"] is True and result["enclave"]["verdict"] == "JARN_VERDICT_OK", text

    # A policy that pins another MRSIGNER: verified, not accepted, and the reason says why.
    policy = json.dumps({"version": 1, "mrSigner": ["11" * 32]}).encode()
    status, text, error = verify(verifier, quote, policy)
    assert status == 0, error
    result = json.loads(text)
    assert result["accepted"] is False, text
    assert [reason["code"] for reason in result["reasons"]] == ["MRSIGNER_MISMATCH"], text

    # A policy that is not one: refused before anything is verified, with a message.
    status, text, error = verify(verifier, quote, b'{"version": 1, "noSuchMember": true}')
    assert lib.zuv_verifier_status_name(status) == b"ZUV_VERIFIER_POLICY_INVALID" and text is None, status
    assert "noSuchMember" in error, error

    # Collateral the enclave cannot verify with: a result all the same, whose diagnosis names the
    # file at fault, as zuv-verify's does.
    with tempfile.TemporaryDirectory() as scratch:
        broken = f"{scratch}/collateral"
        shutil.copytree(f"{sample}/collateral", broken)
        with open(f"{broken}/tcb_info.json", "w") as file:
            file.write("not json")
        status, text, error = verify(verifier, quote, None, broken)
        assert status == 0, error
        result = json.loads(text)
        assert result["accepted"] is False and result["enclave"]["result"] != "JARN_SUCCESS", text
        files = [note["file"] for note in result["diagnosis"] if note["item"] == "tcbInfo"]
        assert files == [f"{broken}/tcb_info.json"], text
finally:
    lib.zuv_verifier_close(verifier)
print("the C host API answered from Python through ctypes")
