// The result JSON over real enclave outputs, checked member by member and against the shipped
// schema (with RapidJSON's validator, which reads the keywords the schema limits itself to).
#include "zuv/appraisal/AppraisalResult.hpp"
#include "host/HostTestSupport.h"

#include <gtest/gtest.h>
#include <rapidjson/document.h>
// The validator's own code trips the null-dereference analysis when inlined here.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnull-dereference"
#include <rapidjson/schema.h>
#pragma GCC diagnostic pop
#include <rapidjson/stringbuffer.h>

#include <functional>

namespace movra::zuv::verifytest {
namespace {

// Parses and compiles the schema on the first call and hands the same object to later calls. As a
// function-local static it is built inside the test that first asks for it, so a schema that does
// not parse throws there and not while the program's globals are set up.
const rapidjson::SchemaDocument& resultSchema()
{
    static const rapidjson::SchemaDocument schema = [] {
        rapidjson::Document document;
        document.Parse(readText(ZUV_RESULT_SCHEMA).c_str());
        if (document.HasParseError()) {
            throw std::runtime_error("the result schema is not JSON");
        }
        // SchemaDocument compiles its own form of the schema, so the parsed document may go out of
        // scope here.
        return rapidjson::SchemaDocument(document);
    }();
    return schema;
}

// Empty when the document matches the schema, else where it does not.
std::string schemaViolation(const rapidjson::Document& document)
{
    // A validator keeps the state of one run, hence a new one for each document; the compiled
    // schema it refers to is the static one and outlives it.
    rapidjson::SchemaValidator validator(resultSchema());
    // Accept replays the document to the validator as parse events and gives false once a rule is
    // broken, so the text below names one violation and not a full list.
    if (document.Accept(validator)) {
        return {};
    }
    rapidjson::StringBuffer where;
    validator.GetInvalidDocumentPointer().StringifyUriFragment(where);
    rapidjson::StringBuffer rule;
    validator.GetInvalidSchemaPointer().StringifyUriFragment(rule);
    return std::string(where.GetString()) + " fails " + validator.GetInvalidSchemaKeyword() + " at " + rule.GetString();
}

// The attested enclave's measurement in every case: 32 bytes of 0xAB.
const std::string MR_ENCLAVE = [] {
    // Upper-case digits, because the test compares this with the JSON's text exactly; 32 rounds of
    // two digits give 64 characters.
    std::string hex;
    for (int i = 0; i < 32; ++i) {
        hex += "AB";
    }
    return hex;
}();

// An empty editTexts leaves the collateral as it was built. The diagnosis is not worked out from
// the failure: it is attached as given, to test how it is written.
struct ResultCase {
    const char* name;
    std::function<void(host::Collateral&)> editTexts;
    std::string policy;
    std::vector<appraisal::DiagnosisNote> diagnosis;
};

// Keeps the appraisal beside the JSON rendered from it, so a test can compare the two member by
// member.
struct Made {
    appraisal::Appraisal appraisal;
    rapidjson::Document json;
};

// Takes one case through the whole path: build quote and collateral, verify in the enclave,
// appraise under the policy, render, parse. A stage that cannot give a value throws, except the
// rendering, so callers check HasParseError before they index into json.
Made appraisedResult(const ResultCase& c)
{
    testpki::CollateralSpec wanted;
    // These two values are what the tests read back. The SVN of 3 is also one below the minimum of
    // 4 that the PolicyMismatch case asks for.
    wanted.editQuote = [](testpki::QuoteBuilder& quote) {
        quote.body.mrEnclave.fill(0xAB);
        quote.body.isvSvn = 3;
    };
    const testpki::Collateral made = collateralUnderSampleRoot(wanted);
    host::Collateral texts = hostCollateral(made);
    // The edit changes only the texts handed to the enclave; the quote stays as it was made, so a
    // failure comes from the collateral.
    if (c.editTexts) {
        c.editTexts(texts);
    }
    const auto verification = sharedEnclave().verifyQuote(made.quote, texts, optionsAt());
    const auto policy = appraisal::parsePolicyJson(c.policy);
    const host::TrustAnchor anchor = host::readTrustAnchor(host::trustAnchorPathFor(ZUV_VERIFICATION_ENCLAVE_PATH));
    // A quote that fails verification still gives ok() here, with its failure in the result code:
    // the case with broken TCB information passes this check and is appraised.
    if (!verification.ok() || !policy.ok()) {
        throw std::runtime_error("the case could not be verified");
    }
    auto appraisal =
        appraisal::makeAppraisal(verification.value(), made.quote, policy.value(), anchor, testpki::DEFAULT_CHECK_TIME);
    if (!appraisal.ok()) {
        throw std::runtime_error(appraisal.error().message);
    }
    // Must come before buildResultJson, or the notes would be missing from the JSON.
    appraisal.value().diagnosis = c.diagnosis;
    const auto text = appraisal::buildResultJson(appraisal.value());
    Made result{std::move(appraisal).value(), {}};
    // Parse copies the strings into the document's own allocator, so json does not depend on text
    // after the return.
    result.json.Parse(text.ok() ? text.value().c_str() : "");
    return result;
}

// GoogleTest finds this through the argument's type and prints the case's name in place of the
// struct's raw bytes.
void PrintTo(const ResultCase& c, std::ostream* out)
{
    *out << c.name;
}

// The parameterised tests run under the suite name Cases/ResultJson, so the plain TESTs further
// down can use ResultJson as well.
class ResultJson : public ::testing::TestWithParam<ResultCase> {};

TEST_P(ResultJson, MatchesTheSchemaAndTheAppraisal)
{
    const Made made = appraisedResult(GetParam());
    const rapidjson::Document& json = made.json;
    // Has to stop the test, since indexing a document that is not an object trips RapidJSON's own
    // assertion.
    ASSERT_FALSE(json.HasParseError());
    EXPECT_EQ(schemaViolation(json), "");

    const appraisal::Appraisal& appraisal = made.appraisal;
    EXPECT_EQ(json["schemaVersion"].GetInt(), appraisal::RESULT_SCHEMA_VERSION);
    EXPECT_EQ(json["accepted"].GetBool(), appraisal.decision.accepted);
    // Asserted first because the loop uses one index for both lists.
    ASSERT_EQ(json["reasons"].Size(), appraisal.decision.reasons.size());
    for (rapidjson::SizeType i = 0; i < json["reasons"].Size(); ++i) {
        EXPECT_EQ(json["reasons"][i]["code"].GetString(), appraisal.decision.reasons[i].code);
    }
    // The default check time written in UTC; this literal has to follow if that constant changes.
    EXPECT_STREQ(json["checkDate"].GetString(), "2026-01-01T00:00:00Z");
    EXPECT_EQ(json["enclave"]["resultCode"].GetUint(), appraisal.verification.result);
    EXPECT_EQ(json["enclave"]["verdictCode"].GetUint(), appraisal.verification.verdict);
    EXPECT_EQ(json["enclave"]["supplemental"].IsObject(), appraisal.verification.supplemental.has_value());
    EXPECT_EQ(json["quote"]["body"]["mrEnclave"].GetString(), MR_ENCLAVE);
    EXPECT_EQ(json["quote"]["body"]["isvSvn"].GetUint(), 3u);
    // The body is shown even when verification did not complete, as the checks above also run for
    // the failing case; this flag tells a reader whether to rely on it.
    EXPECT_EQ(json["quote"]["trustworthy"].GetBool(), appraisal.verification.completed());
    EXPECT_EQ(json["policyDigest"].GetString(), appraisal.policyDigest);
    // None of the three policies names acceptVerdicts, so the JSON must show the list in effect
    // and not just what the policy text held.
    EXPECT_EQ(json["policy"]["acceptVerdicts"].Size(), appraisal::acceptedVerdicts(appraisal.policy).size());
    EXPECT_TRUE(json["trustAnchor"]["known"].GetBool());
    EXPECT_EQ(json["trustAnchor"]["sha256"].GetString(), appraisal.trustAnchor.sha256);
    EXPECT_EQ(json["diagnosis"].Size(), GetParam().diagnosis.size());
    EXPECT_EQ(json["toolVersion"].GetString(), std::string(host::hostLibraryVersion()));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ResultJson,
    ::testing::Values(
        ResultCase{"AcceptedUnderAPolicy", nullptr, "{\"version\":1,\"mrEnclave\":[\"" + MR_ENCLAVE + "\"]}", {}},
        ResultCase{"PolicyMismatch", nullptr, "{\"version\":1,\"minIsvSvn\":4,\"reportData\":\"01\"}", {}},
        ResultCase{"FailedBeforeTheDatesWithADiagnosis",
                   [](host::Collateral& texts) { texts.tcbInfo = "not json"; },
                   "{\"version\":1}",
                   {appraisal::DiagnosisNote{"tcbInfo", "collateral/tcb_info.json", "STATUS_TCB_INFO_INVALID",
                                             "the TCB information is not JSON", "check the file's contents"}}}),
    [](const ::testing::TestParamInfo<ResultCase>& param) { return std::string(param.param.name); });

// The broken CRL stops the call before the dates are looked at. The raw status is then 1, the same
// number a verified quote with expired collateral gets, so the JSON must say null and not report
// an expiry.
TEST(ResultJson, ShowsAnUnknownExpirationStatusAsNull)
{
    const Made made =
        appraisedResult({"x", [](host::Collateral& texts) { texts.rootCaCrl = "no CRL"; }, "{\"version\":1}", {}});
    ASSERT_FALSE(made.json.HasParseError());
    EXPECT_EQ(made.appraisal.verification.expirationStatus, 1u);
    EXPECT_TRUE(made.json["enclave"]["collateralExpirationStatus"].IsNull());
    EXPECT_FALSE(made.json["quote"]["trustworthy"].GetBool());
    EXPECT_TRUE(made.json["enclave"]["supplemental"].IsNull());
}

// A batch request's id leads its result line as the JSON value it was given, whatever its kind.
TEST(ResultJson, LeadsWithTheRequestsIdAsTheValueGiven)
{
    // One appraisal serves all the rows, since the id is passed to buildResultJson alone.
    const Made made = appraisedResult({"x", nullptr, "{\"version\":1}", {}});
    // Each id is JSON text and not a plain string, so the first row carries its own quotation
    // marks.
    const struct {
        const char* name;
        const char* id;
    } rows[] = {{"a string", R"("a")"},
                {"a number", "7"},
                {"null", "null"},
                {"an object with quotes and escapes", R"({"k":[1,null,"x\"y\u2028"],"e":{}})"},
                {"written with spaces", R"( [ 1 , "b" ] )"}};
    for (const auto& row : rows) {
        const auto text = appraisal::buildResultJson(made.appraisal, row.id);
        ASSERT_TRUE(text.ok()) << row.name << ": " << text.error().message;
        rapidjson::Document line;
        line.Parse(text.value().c_str());
        ASSERT_TRUE(line.IsObject()) << row.name << ": " << text.value();
        // RapidJSON keeps members in the order of the text, so the first member here is the one
        // that leads the line.
        EXPECT_STREQ(line.MemberBegin()->name.GetString(), "id") << row.name;
        rapidjson::Document given;
        given.Parse(row.id);
        // Compares parsed values and not text, so spacing and the spelling of escapes are free to
        // differ.
        EXPECT_TRUE(line["id"] == given) << row.name << ": " << text.value();
        EXPECT_EQ(schemaViolation(line), "") << row.name;
    }
    // Text that is not exactly one JSON value, such as an unclosed object or two numbers in a row,
    // would break the line it is placed in, so it is refused as an invalid argument.
    for (const char* notOneValue : {"{", "1 2", ""}) {
        const auto text = appraisal::buildResultJson(made.appraisal, notOneValue);
        ASSERT_FALSE(text.ok()) << notOneValue;
        EXPECT_EQ(text.error().kind, host::ErrorKind::InvalidArgument) << notOneValue;
    }
}

// Shows that the schema can fail at all: a schema that let everything through would make the other
// schema checks pass for nothing.
TEST(ResultJson, TheSchemaRefusesWhatTheResultNeverHolds)
{
    const Made made = appraisedResult({"x", nullptr, "{\"version\":1}", {}});
    ASSERT_FALSE(made.json.HasParseError());
    // One change for each kind of rule: a missing member, a status outside its values, a
    // measurement of 2 digits in place of 64, a verdict the list may not hold, and an unknown
    // member.
    const std::function<void(rapidjson::Document&)> breaks[] = {
        [](rapidjson::Document& json) { json.RemoveMember("accepted"); },
        [](rapidjson::Document& json) { json["enclave"]["collateralExpirationStatus"].SetUint(2); },
        [](rapidjson::Document& json) { json["quote"]["body"]["mrEnclave"].SetString("ab"); },
        [](rapidjson::Document& json) { json["policy"]["acceptVerdicts"][0].SetString("REVOKED"); },
        [](rapidjson::Document& json) { json.AddMember("extra", 1, json.GetAllocator()); },
    };
    for (size_t i = 0; i < std::size(breaks); ++i) {
        rapidjson::Document copy;
        // A deep copy for each change, so that a violation comes from that change alone and not
        // from an earlier one.
        copy.CopyFrom(made.json, copy.GetAllocator());
        breaks[i](copy);
        EXPECT_NE(schemaViolation(copy), "") << "change " << i;
    }
}

} // namespace
} // namespace movra::zuv::verifytest
