/*
 * Checks the CRL issuer constants and the two small records that describe a CRL's issuer and its
 * validity period. Expected strings are written out in full, so a changed constant shows up
 * instead of being compared with itself. The equality test copies one constant, changes one field
 * and compares the copy with the constant. The validity test works on plain signed second counts
 * and reads no clock, so its outcome does not depend on when it runs.
 */
#include "attestationlibrary/src/pckparser/CrlRecords.h"
#include "attestationlibrary/src/pckparser/CrlIssuerConstants.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using namespace movra::zuv::kivo::pckparser;

TEST(CrlIssuerConstants, HoldTheThreeCaNamesFieldByField)
{
    struct Case {
        const char* name;
        // A reference, so the row looks at the library's own constant and not at a copy.
        const CrlIssuer& constant;
        const char* raw;
        const char* commonName;
    };
    const Case cases[] = {
        {"root", ROOT_CA_ISSUER, "CN=Movra ZUV Root CA, O=Movra Corporation, L=Brolvik, ST=CA, C=US",
         "Movra ZUV Root CA"},
        {"platform", PCK_PLATFORM_CA_ISSUER,
         "CN=Movra ZUV PCK Platform CA, O=Movra Corporation, L=Brolvik, ST=CA, C=US", "Movra ZUV PCK Platform CA"},
        {"processor", PCK_PROCESSOR_CA_ISSUER,
         "CN=Movra ZUV PCK Processor CA, O=Movra Corporation, L=Brolvik, ST=CA, C=US", "Movra ZUV PCK Processor CA"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.constant.raw, c.raw);
        EXPECT_EQ(c.constant.commonName, c.commonName);
        EXPECT_EQ(c.constant.countryName, "US");
        EXPECT_EQ(c.constant.organizationName, "Movra Corporation");
        EXPECT_EQ(c.constant.localityName, "Brolvik");
        EXPECT_EQ(c.constant.stateName, "CA");
    }
    // The three names differ only in raw and common name, and raw does not count for equality, so
    // the common name alone has to keep them apart.
    EXPECT_FALSE(ROOT_CA_ISSUER == PCK_PLATFORM_CA_ISSUER);
    EXPECT_FALSE(PCK_PLATFORM_CA_ISSUER == PCK_PROCESSOR_CA_ISSUER);
    EXPECT_FALSE(ROOT_CA_ISSUER == PCK_PROCESSOR_CA_ISSUER);
}

TEST(CrlIssuer, EqualityComparesTheFiveAttributesExactlyAndIgnoresRaw)
{
    struct Case {
        const char* name;
        std::function<void(CrlIssuer&)> change;
        bool equal;
    };
    // Each changed value is a near miss, such as one letter's case or a trailing space, so any
    // trimming or case folding in the comparison would make a row fail.
    const Case cases[] = {
        {"unchanged", [](CrlIssuer&) {}, true},
        {"raw without spaces",
         [](CrlIssuer& i) { i.raw = "CN=Movra ZUV Root CA,O=Movra Corporation,L=Brolvik,ST=CA,C=US"; }, true},
        {"raw empty", [](CrlIssuer& i) { i.raw.clear(); }, true},
        {"common name", [](CrlIssuer& i) { i.commonName = "Movra ZUV Root Ca"; }, false},
        {"country", [](CrlIssuer& i) { i.countryName = "us"; }, false},
        {"organization case", [](CrlIssuer& i) { i.organizationName = "movra corporation"; }, false},
        {"locality", [](CrlIssuer& i) { i.localityName = "Brolvik "; }, false},
        {"state", [](CrlIssuer& i) { i.stateName.clear(); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CrlIssuer changed = ROOT_CA_ISSUER;
        c.change(changed);
        EXPECT_EQ(changed == ROOT_CA_ISSUER, c.equal);
        // Both operand orders and the != operator are checked, so the three cannot drift apart.
        EXPECT_EQ(ROOT_CA_ISSUER == changed, c.equal);
        EXPECT_EQ(changed != ROOT_CA_ISSUER, !c.equal);
    }
}

TEST(CrlValidity, IsValidUpToAndIncludingNextUpdateOnly)
{
    // The two times lie 2'592'000 seconds apart, which is 30 days of 86'400 seconds.
    const CrlValidity validity{1'553'860'800, 1'556'452'800};
    struct Case {
        const char* name;
        int64_t time;
        bool valid;
    };
    // Only the upper bound counts: a time before thisUpdate is still valid, and nextUpdate itself
    // is the last valid second.
    const Case cases[] = {
        {"at nextUpdate", validity.nextUpdate, true},
        {"one second after nextUpdate", validity.nextUpdate + 1, false},
        {"between the two", validity.thisUpdate + 86'400, true},
        {"at thisUpdate", validity.thisUpdate, true},
        {"before thisUpdate", validity.thisUpdate - 1, true},
        {"long before 1970", -4'000'000'000, true},
        {"largest time", INT64_MAX, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(validity.isValid(c.time), c.valid);
    }
    // Zero is the telling time here: read as unsigned, -100 would be a huge number and 0 would lie
    // below it, so the record would wrongly be valid.
    const CrlValidity beforeEpoch{-200, -100};
    EXPECT_TRUE(beforeEpoch.isValid(-100)) << "signed comparison";
    EXPECT_FALSE(beforeEpoch.isValid(0)) << "signed comparison";
}

} // namespace
