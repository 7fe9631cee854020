// A unit takes the place of the stored one only when it is at least as new: by the item's own
// number where both carry one, then by its issue date. One row per rule.
#include "appraisal/collateral/UnitVersion.h"
#include "StoreTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

namespace movra::zuv::collateraltest {
namespace {

constexpr int64_t DAY = 86'400;
constexpr int64_t ISSUED = testpki::DEFAULT_CRL_THIS_UPDATE; // 2024-01-01T00:00:00Z
constexpr const char* CRL_NUMBER_OID = "2.5.29.20";

const testpki::KeyPair& signer()
{
    static const testpki::KeyPair key = testpki::KeyPair::generate();
    return key;
}

// A CRL with that CRL Number (none when unset) and thisUpdate.
std::string crl(std::optional<int64_t> number, int64_t thisUpdate)
{
    testpki::CrlBuilder builder(signer());
    builder.crlNumber = number;
    builder.thisUpdate = testpki::CrlTime{thisUpdate};
    return builder.pem();
}

// A CRL whose CRL Number INTEGER has exactly these content octets.
std::string crlNumbered(testpki::Bytes integerContent, int64_t thisUpdate)
{
    testpki::CrlBuilder builder(signer());
    builder.crlNumber = std::nullopt;
    builder.thisUpdate = testpki::CrlTime{thisUpdate};
    builder.addExtension(CRL_NUMBER_OID, testpki::derTlv(0x02, integerContent));
    return builder.pem();
}

// A version 2 TCB information document with that evaluation number, or a version 1 one.
std::string tcbInfo(std::optional<uint32_t> evaluationNumber, const char* issueDate)
{
    testpki::TcbInfoBuilder builder(evaluationNumber ? 2 : 1);
    builder.tcbEvaluationDataNumber = evaluationNumber.value_or(0);
    builder.issueDate = issueDate;
    return builder.build();
}

// A version 2 enclave identity with that evaluation number, or a version 1 one, under that root member.
std::string qeIdentity(std::optional<uint32_t> evaluationNumber, const char* issueDate,
                       const char* bodyName = "qeIdentity")
{
    testpki::EnclaveIdentityBuilder builder(evaluationNumber ? 2 : 1);
    builder.tcbEvaluationDataNumber = evaluationNumber.value_or(0);
    builder.issueDate = issueDate;
    builder.bodyName = bodyName;
    return builder.build();
}

struct VersionCase {
    const char* name;
    store::UnitKind kind;
    std::function<std::string()> stored;
    std::function<std::string()> incoming;
    const char* refusal; // empty when the incoming unit may replace the stored one
};

void PrintTo(const VersionCase& row, std::ostream* out)
{
    *out << row.name;
}

using store::UnitKind;

const VersionCase VERSION_CASES[] = {
    {"PckCrlOfALowerNumber", UnitKind::PckCrl, [] { return crl(2, ISSUED); }, [] { return crl(1, ISSUED); },
     "the PCK CRL is older than the one in the store: CRL number 1 < 2"},
    {"PckCrlOfAHigherNumberIssuedEarlier", UnitKind::PckCrl, [] { return crl(1, ISSUED); },
     [] { return crl(2, ISSUED - DAY); }, ""},
    {"PckCrlOfTheSameNumberIssuedEarlier", UnitKind::PckCrl, [] { return crl(2, ISSUED); },
     [] { return crl(2, ISSUED - DAY); },
     "the PCK CRL is older than the one in the store: CRL number 2 = 2, thisUpdate 2023-12-31T00:00:00Z < "
     "2024-01-01T00:00:00Z"},
    {"PckCrlOfTheSameNumberAndDate", UnitKind::PckCrl, [] { return crl(2, ISSUED); }, [] { return crl(2, ISSUED); },
     ""},
    {"PckCrlOfTheSameNumberIssuedLater", UnitKind::PckCrl, [] { return crl(2, ISSUED); },
     [] { return crl(2, ISSUED + DAY); }, ""},
    {"PckCrlWithoutANumberIssuedEarlier", UnitKind::PckCrl, [] { return crl(2, ISSUED); },
     [] { return crl(std::nullopt, ISSUED - DAY); },
     "the PCK CRL is older than the one in the store: thisUpdate 2023-12-31T00:00:00Z < 2024-01-01T00:00:00Z"},
    {"PckCrlWithoutANumberIssuedLater", UnitKind::PckCrl, [] { return crl(5, ISSUED); },
     [] { return crl(std::nullopt, ISSUED + DAY); }, ""},
    {"StoredPckCrlWithoutANumber", UnitKind::PckCrl, [] { return crl(std::nullopt, ISSUED); },
     [] { return crl(9, ISSUED - DAY); }, "thisUpdate 2023-12-31T00:00:00Z < 2024-01-01T00:00:00Z"},
    {"RootCaCrlOfALowerNumber", UnitKind::RootCaCrl, [] { return crl(2, ISSUED); }, [] { return crl(1, ISSUED + DAY); },
     "the root CA CRL is older than the one in the store: CRL number 1 < 2"},
    {"CrlNumbersBeyondSixtyFourBits", UnitKind::PckCrl,
     [] {
         return crlNumbered({0x01, 0, 0, 0, 0, 0, 0, 0, 0}, ISSUED);
     },
     [] { return crl(std::numeric_limits<int64_t>::max(), ISSUED); },
     "CRL number 9223372036854775807 < 18446744073709551616"},
    {"TcbInfoOfALowerEvaluationNumber", UnitKind::TcbInfo, [] { return tcbInfo(9, "2025-01-01T00:00:00Z"); },
     [] { return tcbInfo(5, "2025-06-01T00:00:00Z"); },
     "the TCB information is older than the one in the store: tcbEvaluationDataNumber 5 < 9"},
    {"TcbInfoOfAHigherEvaluationNumberIssuedEarlier", UnitKind::TcbInfo,
     [] { return tcbInfo(9, "2025-01-01T00:00:00Z"); }, [] { return tcbInfo(10, "2024-06-01T00:00:00Z"); }, ""},
    {"TcbInfoOfTheSameEvaluationNumberIssuedEarlier", UnitKind::TcbInfo,
     [] { return tcbInfo(9, "2025-01-01T00:00:00Z"); }, [] { return tcbInfo(9, "2024-12-01T00:00:00Z"); },
     "tcbEvaluationDataNumber 9 = 9, issueDate 2024-12-01T00:00:00Z < 2025-01-01T00:00:00Z"},
    {"TcbInfoOfTheSameEvaluationNumberAndDate", UnitKind::TcbInfo, [] { return tcbInfo(9, "2025-01-01T00:00:00Z"); },
     [] { return tcbInfo(9, "2025-01-01T00:00:00Z"); }, ""},
    {"VersionOneTcbInfoIssuedEarlier", UnitKind::TcbInfo, [] { return tcbInfo(std::nullopt, "2025-01-01T00:00:00Z"); },
     [] { return tcbInfo(std::nullopt, "2024-01-01T00:00:00Z"); },
     "the TCB information is older than the one in the store: issueDate 2024-01-01T00:00:00Z < 2025-01-01T00:00:00Z"},
    {"QeIdentityOfALowerEvaluationNumber", UnitKind::QeIdentity, [] { return qeIdentity(9, "2025-01-01T00:00:00Z"); },
     [] { return qeIdentity(5, "2025-06-01T00:00:00Z"); },
     "the QE identity is older than the one in the store: tcbEvaluationDataNumber 5 < 9"},
    {"QeIdentityUnderEnclaveIdentityOfALowerNumber", UnitKind::QeIdentity,
     [] { return qeIdentity(9, "2025-01-01T00:00:00Z"); },
     [] { return qeIdentity(5, "2025-06-01T00:00:00Z", "enclaveIdentity"); },
     "the QE identity is older than the one in the store: tcbEvaluationDataNumber 5 < 9"},
    {"QeIdentityOfTheSameNumberIssuedLater", UnitKind::QeIdentity,
     [] { return qeIdentity(9, "2025-01-01T00:00:00Z", "enclaveIdentity"); },
     [] { return qeIdentity(9, "2025-01-02T00:00:00Z"); }, ""},
    {"VersionOneQeIdentityIssuedEarlier", UnitKind::QeIdentity,
     [] { return qeIdentity(std::nullopt, "2025-01-01T00:00:00Z"); },
     [] { return qeIdentity(std::nullopt, "2024-01-01T00:00:00Z"); },
     "the QE identity is older than the one in the store: issueDate 2024-01-01T00:00:00Z < 2025-01-01T00:00:00Z"},
    {"StoredUnitWithoutAReadableVersion", UnitKind::QeIdentity, [] { return std::string("{}"); },
     [] { return qeIdentity(5, "2025-01-01T00:00:00Z"); }, ""},
};

// A unit of that kind holding the dated item (its issuer chain plays no part).
store::Unit unitOf(UnitKind kind, std::string dated)
{
    store::UnitId id = store::UnitId::tcbInfo(defaultFmspc());
    switch (kind) {
    case UnitKind::RootCaCrl:
        id = store::UnitId::rootCaCrl();
        break;
    case UnitKind::QeIdentity:
        id = store::UnitId::qeIdentity();
        break;
    case UnitKind::PckCrl:
        id = store::UnitId::pckCrl(store::CaType::Platform);
        break;
    case UnitKind::TcbInfo:
        break;
    }
    store::Unit unit{id, {std::move(dated)}};
    unit.texts.resize(store::unitFiles(kind).size());
    return unit;
}

class UnitReplacement : public testing::TestWithParam<VersionCase> {};

TEST_P(UnitReplacement, OnlyByAUnitAtLeastAsNew)
{
    const VersionCase& row = GetParam();
    const store::Unit stored = unitOf(row.kind, row.stored());
    const store::Unit incoming = unitOf(row.kind, row.incoming());
    const auto refusal = store::replacementRefusal(stored, incoming);
    if (std::string(row.refusal).empty()) {
        EXPECT_FALSE(refusal.has_value()) << refusal.value_or("");
    } else {
        ASSERT_TRUE(refusal.has_value());
        EXPECT_NE(refusal->find(row.refusal), std::string::npos) << *refusal;
    }
}

INSTANTIATE_TEST_SUITE_P(Rules, UnitReplacement, testing::ValuesIn(VERSION_CASES),
                         [](const testing::TestParamInfo<VersionCase>& row) { return std::string(row.param.name); });

} // namespace
} // namespace movra::zuv::collateraltest
