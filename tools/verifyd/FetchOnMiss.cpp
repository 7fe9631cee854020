/*
 * Turns a verification refused for want of collateral into either a second try or an HTTP answer.
 * The caller asks isStoreMiss first, since fetchOnMiss relies on what it established; the fetch's
 * status then selects the answer.
 */
#include "FetchOnMiss.h"

#include "zuv/host/HexText.hpp"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

namespace movra::zuv::verifyd {

namespace {

namespace store = movra::zuv::collateral;

// The 422 of a platform without collateral, with the FMSPC and CA type that were asked for.
ServiceResponse noCollateral(std::string_view message, const host::FmspcAndCaType& platform)
{
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    // The length is passed explicitly because a string_view need not end in a null. The writer
    // escapes the text, so a message with quotes in it still gives valid JSON.
    const auto text = [&writer](std::string_view value) {
        writer.String(value.data(), static_cast<rapidjson::SizeType>(value.size()));
    };
    writer.StartObject();
    text("error");
    text(message);
    text("fmspc");
    text(host::toHex(platform.fmspc));
    text("caType");
    text(platform.caType);
    writer.EndObject();
    ServiceResponse response;
    response.status = 422;
    response.body = std::string(buffer.GetString(), buffer.GetSize()) + "\n";
    return response;
}

} // namespace

bool isStoreMiss(const appraisal::AppraisalError& refusal) noexcept
{
    // A missing file counts only at the collateral stage, and only with a platform, which
    // fetchOnMiss needs to know what to fetch.
    return refusal.stage == appraisal::AppraisalError::Stage::Collateral &&
           refusal.error.kind == host::ErrorKind::FileMissing && refusal.platform.has_value();
}

std::optional<ServiceResponse> fetchOnMiss(store::PlatformFetcher& fetcher, const appraisal::AppraisalError& refusal,
                                           int64_t now)
{
    // Dereferenced unchecked: the refusal must have passed isStoreMiss.
    const host::FmspcAndCaType& asked = *refusal.platform;
    // An unknown CA type is answered here, before any fetch is tried.
    const auto caType = store::parseCaType(asked.caType);
    if (!caType) {
        return errorResponse(503, "the enclave answered an unknown CA type");
    }
    const store::FetchOutcome outcome = fetcher.fetchMissing(store::Platform{asked.fmspc, *caType}, now);
    // Added to the four failure answers below that carry a unitMessage, so that a reader can tell
    // a repeated outcome from a new attempt.
    const std::string remembered =
        outcome.remembered ? " (the outcome of a fetch made less than --negative-cache seconds ago)" : "";
    switch (outcome.status) {
    case store::FetchStatus::Fetched:
        return std::nullopt;
    case store::FetchStatus::NotServed:
        return noCollateral("the collateral service has no collateral for the quote's FMSPC and CA type: " +
                                outcome.unitMessage + remembered,
                            asked);
    case store::FetchStatus::Unavailable:
        return errorResponse(502, "the collateral service did not give the quote's collateral: " + outcome.unitMessage +
                                      remembered);
    case store::FetchStatus::Refused:
        return errorResponse(
            502, "the collateral service's collateral for the quote is refused: " + outcome.unitMessage + remembered);
    case store::FetchStatus::StoreFailed:
        return errorResponse(503, outcome.unitMessage + remembered);
    case store::FetchStatus::WaitTimedOut:
        break;
    }
    // Reached by WaitTimedOut, and by any status without a case above, so every path returns an
    // answer.
    return errorResponse(503, "the quote's collateral is still being fetched; retry");
}

} // namespace movra::zuv::verifyd
