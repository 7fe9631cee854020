// zuvAttestationVerifyPCKRevocationList: every status it can answer, in the order it checks:
// arguments and the CRL (28), the issuer chain (33), the trusted root (35), then the verifier.
#include "testpki/CrlBuilder.h"
#include "testpki/StandardPki.h"
#include "zuv/QuoteVerification.h"

#include <gtest/gtest.h>

#include <openssl/obj_mac.h>

#include <functional>
#include <optional>
#include <string>

namespace {

using namespace movra::zuv::testpki;

// Calls zuvAttestationVerifyPCKRevocationList with three PEM texts and compares the status it
// returns. The with... helpers start from a call that verifies and replace a single argument, so a
// row's status can be traced to that argument. Rows that spoil several arguments fix the order of
// the checks. Parse failures are part of what is covered here, since the function takes raw text:
// a text that does not parse gives the format status of the argument it was passed as.
const StandardPki& pki()
{
    static const StandardPki standard = makeStandardPki();
    return standard;
}

CrlBuilder crlOf(const IssuedCertificate& issuer)
{
    CrlBuilder builder(issuer.keyPair);
    builder.issuedBy(issuer.x509.get());
    return builder;
}

// The three texts of one call; an absent text is passed as a null pointer.
struct Arguments {
    std::optional<std::string> crl;
    std::optional<std::string> issuerChain;
    std::optional<std::string> trustedRoot;
};

// The platform CA's CRL with its issuer chain and the trusted root: verifies.
Arguments pckCrlArguments()
{
    return {crlOf(pki().platformCa).pem(), pemChain({pki().platformCa, pki().rootCa}), pki().rootCa.pem};
}

// The CRL is encoded only after edit has run, and it replaces the CRL alone; the issuer chain and
// the trusted root stay the valid ones.
Arguments withCrl(std::function<void(CrlBuilder&)> edit)
{
    CrlBuilder crl = crlOf(pki().platformCa);
    edit(crl);
    Arguments arguments = pckCrlArguments();
    arguments.crl = crl.pem();
    return arguments;
}

// Passing std::nullopt makes the issuer chain a null pointer in the call; a string, even a
// malformed one, goes through as it is.
Arguments withChain(std::optional<std::string> chain)
{
    Arguments arguments = pckCrlArguments();
    arguments.issuerChain = std::move(chain);
    return arguments;
}

Arguments withTrustedRoot(std::optional<std::string> root)
{
    Arguments arguments = pckCrlArguments();
    arguments.trustedRoot = std::move(root);
    return arguments;
}

// The PEM markers are those of a certificate, but the content does not decode to one.
const std::string NOT_A_CERTIFICATE = "-----BEGIN CERTIFICATE-----\nAAAA\n-----END CERTIFICATE-----\n";

// The extension is dropped before signing, so the certificate is otherwise complete and signed by
// the given issuer. The builder is taken by value, so the caller's own is not changed.
std::string lacksExtension(CertificateBuilder builder, const IssuedCertificate& issuer)
{
    return builder.without(RequiredExtension::SubjectKeyIdentifier).issuedBy(issuer).pem;
}

// Certificates and CRLs that expired long before any check time; no date is compared.
Arguments expiredEverything()
{
    StandardPkiOptions options;
    options.rootCa.validity(946'684'800, 978'307'200); // 2000-01-01 to 2001-01-01
    options.platformCa.validity(946'684'800, 978'307'200);
    // This PKI has keys of its own, so the CRL, the chain and the trusted root must all come from
    // it; mixing in pki() would break the signatures.
    const StandardPki old = makeStandardPki(options);
    CrlBuilder crl = crlOf(old.platformCa);
    crl.thisUpdate = CrlTime(946'684'800);
    // One day after thisUpdate: 946'684'800 + 86'400 = 946'771'200.
    crl.nextUpdate = CrlTime(946'771'200);
    return {crl.pem(), pemChain({old.platformCa, old.rootCa}), old.rootCa.pem};
}

struct ApiCase {
    const char* name;
    // Called in the test body, so the static table needs no PKI while it is initialised.
    std::function<Arguments()> arguments;
    uint32_t expected;
};

// Grouped by stage: calls that verify, then a null argument or bad CRL, a bad chain, a bad trusted
// root, and last the verifier's own statuses. A null in any of the three places gives the CRL's
// format status, whereas a chain or root that is present but does not parse gives its own.
const ApiCase API_CASES[] = {
    {"PckCrl", pckCrlArguments, STATUS_OK},
    {"RootCaCrl",
     [] {
         return Arguments{crlOf(pki().rootCa).pem(), pki().rootCa.pem, pki().rootCa.pem};
     },
     STATUS_OK},
    {"ProcessorCaCrl",
     [] {
         return Arguments{crlOf(pki().processorCa).pem(), pemChain({pki().processorCa, pki().rootCa}),
                          pki().rootCa.pem};
     },
     STATUS_OK},
    {"NoDateIsChecked", expiredEverything, STATUS_OK},

    {"NullCrl",
     [] {
         return Arguments{std::nullopt, pckCrlArguments().issuerChain, pki().rootCa.pem};
     },
     STATUS_CRL_UNSUPPORTED_FORMAT},
    {"NullIssuerChain", [] { return withChain(std::nullopt); }, STATUS_CRL_UNSUPPORTED_FORMAT},
    {"NullTrustedRoot", [] { return withTrustedRoot(std::nullopt); }, STATUS_CRL_UNSUPPORTED_FORMAT},
    {"AllNull", [] { return Arguments{}; }, STATUS_CRL_UNSUPPORTED_FORMAT},
    {"CrlNotPem",
     [] {
         return Arguments{"not a CRL", pckCrlArguments().issuerChain, pki().rootCa.pem};
     },
     STATUS_CRL_UNSUPPORTED_FORMAT},
    {"CrlWithoutCrlNumber", [] { return withCrl([](CrlBuilder& crl) { crl.crlNumber.reset(); }); },
     STATUS_CRL_UNSUPPORTED_FORMAT},
    {"CrlWithoutNextUpdate", [] { return withCrl([](CrlBuilder& crl) { crl.nextUpdate.reset(); }); },
     STATUS_CRL_UNSUPPORTED_FORMAT},
    {"BadCrlComesBeforeBadChainAndRoot",
     [] {
         return Arguments{"", "", ""};
     },
     STATUS_CRL_UNSUPPORTED_FORMAT},

    {"EmptyIssuerChain", [] { return withChain(""); }, STATUS_CRL_ISSUER_CHAIN_UNSUPPORTED_FORMAT},
    {"IssuerChainBlockNotACertificate", [] { return withChain(NOT_A_CERTIFICATE + pki().rootCa.pem); },
     STATUS_CRL_ISSUER_CHAIN_UNSUPPORTED_FORMAT},
    {"IssuerChainCaLacksExtension",
     [] { return withChain(lacksExtension(CertificateBuilder::platformCa(), pki().rootCa) + pki().rootCa.pem); },
     STATUS_CRL_ISSUER_CHAIN_UNSUPPORTED_FORMAT},
    {"IssuerChainRootLacksExtension",
     [] { return withChain(pki().platformCa.pem + lacksExtension(CertificateBuilder::rootCa(), pki().rootCa)); },
     STATUS_CRL_ISSUER_CHAIN_UNSUPPORTED_FORMAT},
    {"BadChainComesBeforeBadRoot",
     [] {
         Arguments arguments = withChain("");
         arguments.trustedRoot = "";
         return arguments;
     },
     STATUS_CRL_ISSUER_CHAIN_UNSUPPORTED_FORMAT},

    {"EmptyTrustedRoot", [] { return withTrustedRoot(""); }, STATUS_TRUSTED_ROOT_CA_UNSUPPORTED_FORMAT},
    {"TrustedRootNotACertificate", [] { return withTrustedRoot(NOT_A_CERTIFICATE); },
     STATUS_TRUSTED_ROOT_CA_UNSUPPORTED_FORMAT},
    {"TrustedRootLacksExtension",
     [] {
         // Self-signed and otherwise complete, so the lacking extension alone makes the parse
         // fail; STATUS_TRUSTED_ROOT_CA_INVALID would mean that it had parsed.
         return withTrustedRoot(
             CertificateBuilder::rootCa().without(RequiredExtension::BasicConstraints).selfSigned().pem);
     },
     STATUS_TRUSTED_ROOT_CA_UNSUPPORTED_FORMAT},

    {"ChainWithoutRoot", [] { return withChain(pki().platformCa.pem); }, STATUS_ROOT_CA_NOT_IN_CRL_ISSUER_CHAIN},
    {"ChainRootNotSignedByItself",
     [] {
         // The names are those of a self-signed root, but a fresh key made the signature. The
         // certificate still parses, so the answer is an invalid chain and not an unsupported
         // format.
         return withChain(pki().platformCa.pem +
                          CertificateBuilder::rootCa().signedWith(KeyPair::generate()).selfSigned().pem);
     },
     STATUS_CRL_ISSUER_CHAIN_INVALID},
    {"PckCrlWithRootAlone", [] { return withChain(pki().rootCa.pem); }, STATUS_CRL_ISSUER_CHAIN_UNSUPPORTED_FORMAT},
    {"CrlOfAnotherIssuer",
     [] {
         // The chain is the issuer's own and ends at the trusted root, yet the CRL is refused
         // because its issuer is neither the root CA nor a PCK CA.
         return Arguments{crlOf(pki().tcbSigning).pem(), pki().tcbSigningChainPem(), pki().rootCa.pem};
     },
     STATUS_CRL_UNKNOWN_ISSUER},
    {"CrlWithoutAuthorityKeyIdentifier", [] { return withCrl([](CrlBuilder& crl) { crl.authorityKeyId.reset(); }); },
     STATUS_CRL_INVALID_EXTENSIONS},
    {"CrlSignedByAnotherKey", [] { return withCrl([](CrlBuilder& crl) { crl.signer = KeyPair::generate(); }); },
     STATUS_CRL_INVALID_SIGNATURE},
    {"TrustedRootOfAnotherName", [] { return withTrustedRoot(pki().platformCa.pem); }, STATUS_TRUSTED_ROOT_CA_INVALID},
    {"TrustedRootIsAnotherRootOfTheSameNames",
     [] { return withTrustedRoot(CertificateBuilder::rootCa().selfSigned().pem); }, STATUS_ROOT_CA_UNTRUSTED},
};

class VerifyPckRevocationList : public ::testing::TestWithParam<ApiCase> {};

TEST_P(VerifyPckRevocationList, AnswersStatus)
{
    // Has to outlive the call, because the pointers made below point into these strings.
    const Arguments arguments = GetParam().arguments();
    // Takes the optional by reference: by value, c_str() would point into a copy that is gone once
    // the lambda returns.
    const auto text = [](const std::optional<std::string>& value) { return value ? value->c_str() : nullptr; };
    EXPECT_EQ(zuvAttestationVerifyPCKRevocationList(text(arguments.crl), text(arguments.issuerChain),
                                                    text(arguments.trustedRoot)),
              GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Calls, VerifyPckRevocationList, ::testing::ValuesIn(API_CASES),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

} // namespace
