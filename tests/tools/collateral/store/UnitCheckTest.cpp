// The check a unit passes before it enters the store, one row per rule.
#include "StoreTestSupport.h"

#include <gtest/gtest.h>

#include <functional>

namespace movra::zuv::collateraltest {
namespace {

// 2033-06-01, 2035-01-01 and 2023-06-01: past the documents' next update, past the CRLs', and
// before the CRLs are issued.
constexpr int64_t AFTER_DOCUMENTS_EXPIRE = 2'001'283'200;
constexpr int64_t AFTER_CRLS_EXPIRE = 2'051'222'400;
constexpr int64_t BEFORE_CRLS_ARE_ISSUED = 1'685'577'600;

// A row picks one unit of a generated set and can spoil it in four ways: by changing the set
// before it is built, by moving the finished unit to another place, by checking at another time,
// or by trusting another root. A refused row uses just one of them, so the reason it expects has
// one cause.
struct CheckCase {
    const char* name;
    size_t unitIndex; // into unitsOf(): root CA CRL, QE identity, PCK CRL, TCB information
    // Called without a test for null, so a row that changes nothing passes noEdit.
    std::function<void(testpki::CollateralSpec&)> edit;
    // May be null. It changes the unit's place and leaves its texts alone: with fmspc[5] set to
    // 0xFF the place becomes 00906EA100FF, while the signed document still says 00906EA10000.
    std::function<void(store::Unit&)> moveUnit;
    int64_t now;
    bool underAnotherRoot;
    const char* refusal; // empty when the unit is accepted
};

// Calling an empty std::function throws std::bad_function_call, so rows without an edit need a
// function that does nothing.
void noEdit(testpki::CollateralSpec&) {}

const CheckCase CHECK_CASES[] = {
    {"RootCaCrlAccepted", 0, noEdit, nullptr, testpki::DEFAULT_CHECK_TIME, false, ""},
    {"QeIdentityAccepted", 1, noEdit, nullptr, testpki::DEFAULT_CHECK_TIME, false, ""},
    {"PckCrlAccepted", 2, noEdit, nullptr, testpki::DEFAULT_CHECK_TIME, false, ""},
    {"TcbInfoAccepted", 3, noEdit, nullptr, testpki::DEFAULT_CHECK_TIME, false, ""},
    {"RootCaCrlUnderAnotherRoot", 0, noEdit, nullptr, testpki::DEFAULT_CHECK_TIME, true,
     "the root CA CRL does not verify"},
    {"RootCaCrlWithABrokenSignature", 0,
     [](testpki::CollateralSpec& s) {
         // The outer function only stores this hook in the spec. The hook runs when
         // makeCollateral() builds the root CA CRL, so the other items of the set keep their
         // defaults.
         s.editRootCaCrl = [](testpki::CrlBuilder& crl) { crl.signatureDefect = testpki::SignatureDefect::FlippedBit; };
     },
     nullptr, testpki::DEFAULT_CHECK_TIME, false, "the root CA CRL does not verify"},
    {"RootCaCrlPastItsNextUpdate", 0, noEdit, nullptr, AFTER_CRLS_EXPIRE, false,
     "the root CA CRL has passed its next update"},
    {"QeIdentityWithABrokenSignature", 1,
     [](testpki::CollateralSpec& s) {
         s.editQeIdentity = [](testpki::EnclaveIdentityBuilder& identity) {
             identity.options.signatureMode = testpki::SignatureMode::Wrong;
         };
     },
     nullptr, testpki::DEFAULT_CHECK_TIME, false, "the QE identity does not verify"},
    {"QeIdentityOfAnotherEnclave", 1,
     [](testpki::CollateralSpec& s) {
         // The ID is changed in the builder, before the document is signed. The signature
         // therefore still fits, and the refusal comes from the enclave ID and not from the
         // signature.
         s.editQeIdentity = [](testpki::EnclaveIdentityBuilder& identity) { identity.id = "JARN"; };
     },
     nullptr, testpki::DEFAULT_CHECK_TIME, false, "describes enclave \"JARN\", not the QE"},
    {"QeIdentityUnderTheMemberEnclaveIdentity", 1,
     [](testpki::CollateralSpec& s) {
         s.editQeIdentity = [](testpki::EnclaveIdentityBuilder& identity) { identity.bodyName = "enclaveIdentity"; };
     },
     nullptr, testpki::DEFAULT_CHECK_TIME, false, ""},
    {"QeIdentityOfAnotherEnclaveUnderTheMemberEnclaveIdentity", 1,
     [](testpki::CollateralSpec& s) {
         s.editQeIdentity = [](testpki::EnclaveIdentityBuilder& identity) {
             identity.bodyName = "enclaveIdentity";
             identity.id = "JARN";
         };
     },
     nullptr, testpki::DEFAULT_CHECK_TIME, false, "describes enclave \"JARN\", not the QE"},
    {"QeIdentityDatesWithTextAfterTheirTwentiethCharacter", 1,
     [](testpki::CollateralSpec& s) {
         s.editQeIdentity = [](testpki::EnclaveIdentityBuilder& identity) {
             identity.issueDate += " UTC";
             identity.nextUpdate += " UTC";
         };
     },
     nullptr, testpki::DEFAULT_CHECK_TIME, false, ""},
    {"PckCrlUnderAnotherRoot", 2, noEdit, nullptr, testpki::DEFAULT_CHECK_TIME, true, "the PCK CRL does not verify"},
    {"PckCrlInThePlaceOfTheOtherCa", 2, noEdit,
     [](store::Unit& unit) { unit.id = store::UnitId::pckCrl(store::CaType::Processor); }, testpki::DEFAULT_CHECK_TIME,
     false, "the PCK CRL is not issued by the processor CA"},
    {"PckCrlPastItsNextUpdate", 2, noEdit, nullptr, AFTER_CRLS_EXPIRE, false, "the PCK CRL has passed its next update"},
    {"PckCrlNotYetIssued", 2, noEdit, nullptr, BEFORE_CRLS_ARE_ISSUED, false, "the PCK CRL is not yet valid"},
    {"TcbInfoWithABrokenSignature", 3,
     [](testpki::CollateralSpec& s) {
         s.editTcbInfo = [](testpki::TcbInfoBuilder& info) {
             info.options.signatureMode = testpki::SignatureMode::Wrong;
         };
     },
     nullptr, testpki::DEFAULT_CHECK_TIME, false, "the TCB information does not verify"},
    {"TcbInfoUnderAnotherRoot", 3, noEdit, nullptr, testpki::DEFAULT_CHECK_TIME, true,
     "the TCB information does not verify"},
    {"TcbInfoInThePlaceOfAnotherFmspc", 3, noEdit, [](store::Unit& unit) { unit.id.fmspc[5] = 0xFF; },
     testpki::DEFAULT_CHECK_TIME, false, "the TCB information is for FMSPC 00906EA10000, not 00906EA100FF"},
    {"TcbInfoPastItsNextUpdate", 3, noEdit, nullptr, AFTER_DOCUMENTS_EXPIRE, false,
     "the TCB information does not verify: STATUS_TCB_INFO_EXPIRED"},
};

void PrintTo(const CheckCase& row, std::ostream* out)
{
    *out << row.name;
}

class UnitCheck : public testing::TestWithParam<CheckCase> {};

TEST_P(UnitCheck, AcceptsOrRefusesWithTheReason)
{
    const CheckCase& row = GetParam();
    testpki::CollateralSpec spec;
    // The edit has to come before makeCollateral(), which reads the spec. A move comes after it,
    // on the finished unit.
    row.edit(spec);
    const testpki::Collateral collateral = testpki::makeCollateral(spec);
    store::Unit unit = unitsOf(collateral)[row.unitIndex];
    if (row.moveUnit) {
        row.moveUnit(unit);
    }
    store::TrustSettings trust = trustFor(collateral, row.now);
    if (row.underAnotherRoot) {
        // A set made without a given root brings its own, so its trusted root is a well-formed
        // certificate that did not issue anything in the set under test.
        trust.rootCaPem = testpki::makeCollateral().trustedRoot;
    }
    // The root CA CRL comes from the same set as the unit, also in the rows that trust another
    // root, so it is the trusted root alone that does not fit there.
    const auto refusal = store::refusalReason(unit, collateral.rootCaCrl, trust);
    // Needs its own branch: find() with an empty text succeeds at position 0, so an accepted row
    // would otherwise pass with any refusal.
    if (std::string(row.refusal).empty()) {
        EXPECT_FALSE(refusal.has_value()) << refusal.value_or("");
    } else {
        ASSERT_TRUE(refusal.has_value());
        EXPECT_NE(refusal->find(row.refusal), std::string::npos) << *refusal;
    }
}

INSTANTIATE_TEST_SUITE_P(Rules, UnitCheck, testing::ValuesIn(CHECK_CASES),
                         [](const testing::TestParamInfo<CheckCase>& row) { return std::string(row.param.name); });

} // namespace
} // namespace movra::zuv::collateraltest
