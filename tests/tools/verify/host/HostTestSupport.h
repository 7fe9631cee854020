// What the host API tests share: the build's enclave image loaded once, and collateral made under
// the root that image trusts.
#pragma once

#include "testpki/Collateral.h"
#include "zuv/host/Collateral.hpp"
#include "zuv/host/Enclave.hpp"
#include "zuv/host/Files.hpp"

#include <stdexcept>
#include <string>

namespace movra::zuv::verifytest {

inline std::string readText(const std::filesystem::path& path)
{
    const auto bytes = host::readFileBytes(path);
    if (!bytes.ok()) {
        throw std::runtime_error(bytes.error().message);
    }
    return std::string(bytes.value().begin(), bytes.value().end());
}

// The build's sample root CA (the one the image trusts) with its key.
inline const testpki::IssuedCertificate& sampleRoot()
{
    static const testpki::IssuedCertificate root = testpki::issuedCertificateFromPem(
        readText(ZUV_SAMPLE_DIR "/trusted_root_ca.pem"), readText(ZUV_SAMPLE_DIR "/keys/root_ca.key.pem"));
    return root;
}

inline testpki::Collateral collateralUnderSampleRoot(testpki::CollateralSpec wanted = {})
{
    wanted.root = sampleRoot();
    return testpki::makeCollateral(wanted);
}

inline host::Collateral hostCollateral(const testpki::Collateral& made)
{
    return host::Collateral{made.pckCrlIssuerChain,  made.rootCaCrl, made.pckCrl,
                            made.tcbInfoIssuerChain, made.tcbInfo,   made.qeIdentityIssuerChain,
                            made.qeIdentity};
}

// The build's verification enclave, opened once for the test program.
inline const host::Enclave& sharedEnclave()
{
    static const host::Enclave enclave = [] {
        auto opened = host::Enclave::open(ZUV_VERIFICATION_ENCLAVE_PATH);
        if (!opened.ok()) {
            throw std::runtime_error(opened.error().message);
        }
        return std::move(opened).value();
    }();
    return enclave;
}

inline host::VerifyOptions optionsAt(int64_t checkDate = testpki::DEFAULT_CHECK_TIME)
{
    host::VerifyOptions options;
    options.checkDate = checkDate;
    return options;
}

} // namespace movra::zuv::verifytest
