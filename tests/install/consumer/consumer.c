/* Uses the installed libraries as any outside program would: prints the library version, loads the
 * installed verification enclave image and asks it for the size of its supplemental data record.
 * ZUV_ENCLAVE_IMAGE is the image's path, given by the build (the CMake package or pkg-config).
 * Exits 0 only when every step succeeded. */
#include <stdio.h>
#include <string.h>

#include "zuv/JarnHost.h"
#include "zuv/JarnTypes.h"
#include "zuv/QuoteVerification.h"

#ifndef ZUV_ENCLAVE_IMAGE
#error "ZUV_ENCLAVE_IMAGE must name the installed verification enclave image"
#endif

int main(void)
{
    const char* version = zuvAttestationGetVersion();
    if (version == NULL || version[0] == '\0') {
        fprintf(stderr, "zuvAttestationGetVersion gave no version\n");
        return 1;
    }
    printf("zuvquoteverification %s\n", version);

    JarnEnclave* enclave = NULL;
    const int created = jarnEnclaveCreate(ZUV_ENCLAVE_IMAGE, &enclave);
    if (created != JARN_HOST_SUCCESS) {
        fprintf(stderr, "jarnEnclaveCreate(%s) failed with %d\n", ZUV_ENCLAVE_IMAGE, created);
        return 1;
    }

    uint32_t size = 0;
    SupplementalSizeCallArgs args;
    memset(&args, 0, sizeof args);
    args.result = JARN_ERR_UNEXPECTED;
    args.size = &size;
    const uint32_t called = jarnEnclaveCall(enclave, JARN_CALL_GET_SUPPLEMENTAL_DATA_SIZE, &args);
    jarnEnclaveDestroy(enclave);
    if (called != CALL_SUCCESS || args.result != JARN_SUCCESS) {
        fprintf(stderr, "supplemental data size call failed: call status %u, result 0x%04x\n", (unsigned)called,
                (unsigned)args.result);
        return 1;
    }
    printf("supplemental data size %u\n", (unsigned)size);
    return size == JARN_SUPPLEMENTAL_DATA_SIZE ? 0 : 1;
}
