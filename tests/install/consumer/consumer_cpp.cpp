// The installed C++ host API used from outside the tree: prints the library version, opens the
// installed verification enclave image and asks it for the size of its supplemental data record.
// Exits 0 only when every step succeeded.
#include "zuv/QuoteVerification.h"
#include "zuv/host/Enclave.hpp"

#include <cstdio>

#ifndef ZUV_ENCLAVE_IMAGE
#error "ZUV_ENCLAVE_IMAGE must name the installed verification enclave image"
#endif

int main()
{
    std::printf("zuvquoteverification %s\n", zuvAttestationGetVersion());
    auto enclave = movra::zuv::host::Enclave::open(ZUV_ENCLAVE_IMAGE);
    if (!enclave) {
        std::fprintf(stderr, "Enclave::open(%s): %s\n", ZUV_ENCLAVE_IMAGE, enclave.error().message.c_str());
        return 1;
    }
    const auto size = enclave.value().supplementalDataSize();
    if (!size) {
        std::fprintf(stderr, "supplementalDataSize: %s\n", size.error().message.c_str());
        return 1;
    }
    std::printf("supplemental data size %u\n", static_cast<unsigned>(size.value()));
    return size.value() == JARN_SUPPLEMENTAL_DATA_SIZE ? 0 : 1;
}
