// Fetching over HTTPS from a server whose certificate only --cacert makes trusted.
#include "FleetSupport.h"
#include "TestServer.h"
#include "testpki/CertificateBuilder.h"

#include <gtest/gtest.h>

namespace movra::zuv::collateraltest {
namespace {

// A self-signed server certificate for 127.0.0.1 (common name and IP address alternative name).
testpki::IssuedCertificate serverCertificate()
{
    testpki::CertificateBuilder builder = testpki::CertificateBuilder::rootCa();
    builder.subjectAttribute(NID_commonName, "127.0.0.1");
    // The certificate signs itself and is also handed to --cacert as the trust anchor, so it
    // carries the certificate signing usage beside the one for the TLS handshake.
    builder.spec.keyUsage = testpki::key_usage::DIGITAL_SIGNATURE | testpki::key_usage::KEY_CERT_SIGN;
    // subjectAltName: SEQUENCE { [7] IP 127.0.0.1 }
    builder.extension("2.5.29.17", {0x30, 0x06, 0x87, 0x04, 0x7F, 0x00, 0x00, 0x01});
    return builder.selfSigned();
}

TEST(CollateralHttps, TheServerIsTrustedThroughCacertOnly)
{
    const FleetFolder fleet(1);
    const verifytest::ScratchFolder scratch;
    const testpki::IssuedCertificate served = serverCertificate();
    verifytest::writeFile(scratch / "server.pem", served.pem);
    verifytest::writeFile(scratch / "server.key.pem", served.keyPair.privateKeyPem());
    // Made by the same function, so its subject and address match the server's. Its row shows that
    // a matching name does not make the server trusted.
    verifytest::writeFile(scratch / "other.pem", serverCertificate().pem);
    // The PEM files have to be on disk before this line, because the constructor starts the server
    // with their paths.
    const TestServer server(fleet.service(), {}, ServerTls{scratch / "server.pem", scratch / "server.key.pem"});
    // Makes sure the rows below really go through TLS, since the scheme depends on the third
    // argument.
    ASSERT_EQ(server.url().rfind("https://127.0.0.1:", 0), 0u);

    const struct {
        const char* name;
        std::vector<std::string> options;
        int exitCode;
        const char* message;
    } rows[] = {
        {"TheServersCertificate", {"--cacert", (scratch / "server.pem").string()}, 0, ""},
        {"AnotherCertificate", {"--cacert", (scratch / "other.pem").string()}, 2, "SSL certificate problem"},
        {"TheSystemsCertificates", {}, 2, "SSL certificate problem"},
    };
    for (const auto& row : rows) {
        // A store for each row, so that a unit found below can have come from that row's fetch
        // only.
        const std::string storeFolder = (scratch / row.name).string();
        std::vector<std::string> arguments = {
            "fetch",     "--from", server.url(), "--store", storeFolder, "--quote", fleet.quote(1).string(),
            "--retries", "0"};
        arguments.insert(arguments.end(), row.options.begin(), row.options.end());
        const ProgramRun fetch = runCollateral(arguments);
        EXPECT_EQ(fetch.exitCode, row.exitCode) << row.name << ": " << fetch.err;
        EXPECT_NE(fetch.err.find(row.message), std::string::npos) << row.name << ": " << fetch.err;
        // A successful fetch leaves the root CA CRL's folder, and a failed handshake must not
        // leave one.
        EXPECT_EQ(std::filesystem::exists(scratch / row.name / "root-ca-crl"), row.exitCode == 0) << row.name;
    }
}

} // namespace
} // namespace movra::zuv::collateraltest
