/*
 * Renders the service's status as one HTML page with its style inline and a content security
 * policy that admits that style by its hash. statusPage() joins the sections in order: readiness,
 * keys, appraisal counts and collateral store. Each section returns finished HTML, so text from
 * the context or the counts is escaped where it enters the markup. A store that cannot be read
 * replaces only its own section's content, and the rest of the page is still served.
 */
#include "StatusPage.h"

#include "appraisal/collateral/CollateralStore.h"
#include "appraisal/collateral/FreshnessTimeline.h"
#include "zuv/host/UtcDate.hpp"
#include "zuv/host/Version.hpp"

#include <openssl/evp.h>
#include <openssl/sha.h>

#include <algorithm>
#include <array>
#include <span>

namespace movra::zuv::verifyd {

namespace {

using collateral::htmlEscaped;

// Every decision class, shown with its count even while it is zero.
constexpr std::string_view DECISIONS[] = {"ACCEPTED", "NOT_ACCEPTED", "UNTRUSTWORTHY"};

// Returns the digest in standard base64, the form a policy's sha256 source takes, or an empty
// string if hashing fails.
std::string base64Sha256(std::string_view text)
{
    std::array<unsigned char, SHA256_DIGEST_LENGTH> digest{};
    unsigned int size = 0;
    if (EVP_Digest(text.data(), text.size(), digest.data(), &size, EVP_sha256(), nullptr) != 1) {
        return {};
    }
    // Room for the padded base64 and the NUL that EVP_EncodeBlock appends: 32 digest bytes give 4
    // * (34 / 3) + 1 = 45, of which 44 are text. The returned length leaves out the NUL.
    std::array<unsigned char, 4 * ((SHA256_DIGEST_LENGTH + 2) / 3) + 1> encoded{};
    const int length = EVP_EncodeBlock(encoded.data(), digest.data(), static_cast<int>(size));
    return std::string(reinterpret_cast<const char*>(encoded.data()), static_cast<size_t>(std::max(length, 0)));
}

// Both arguments go in as markup, which lets callers pass code elements, so any outside text in
// them must be escaped first.
std::string row(std::string_view name, std::string_view value)
{
    return "<tr><th>" + std::string(name) + "</th><td>" + std::string(value) + "</td></tr>\n";
}

std::string readinessSection(const ServiceContext& context)
{
    const std::string problem = readinessProblem(context);
    if (problem.empty()) {
        return "<p id=\"readiness\" class=\"ready\" data-state=\"ready\">ready</p>\n";
    }
    return "<p id=\"readiness\" class=\"not-ready\" data-state=\"not-ready\">not ready: " + htmlEscaped(problem) +
           "</p>\n";
}

std::string keysSection(const ServiceContext& context)
{
    std::string html = "<h2>Keys</h2>\n<table id=\"keys\">\n";
    const host::TrustAnchor& anchor = context.verifier.trustAnchor();
    if (anchor.known) {
        html += row("trust anchor", "<code>" + htmlEscaped(anchor.subject) +
                                        "</code><br>SHA-256 <code class=\"fingerprint\">" + htmlEscaped(anchor.sha256) +
                                        "</code>");
    } else {
        html += row("trust anchor", "unknown: " + htmlEscaped(anchor.problem));
    }
    if (context.published.keys.empty()) {
        html += row("signing keys", "none: results are not signed");
    }
    for (size_t i = 0; i < context.published.keys.size(); ++i) {
        // Only the first published key can be the signing key, and only if one is loaded. With two
        // keys and a signing key the rows read "signing key" and "published key"; without one both
        // read "published key".
        const bool signs = i == 0 && context.published.signingKey != nullptr;
        html +=
            row(signs ? "signing key" : "published key",
                "JWK thumbprint <code class=\"fingerprint\">" + htmlEscaped(context.published.keys[i].kid) + "</code>");
    }
    return html + "</table>\n";
}

std::string countsSection(const StatusCounts::Snapshot& counts)
{
    std::string html = "<h2>Appraisals since start</h2>\n<table id=\"decisions\">\n";
    for (const std::string_view decision : DECISIONS) {
        // The snapshot holds only classes counted at least once, so one that is missing shows as
        // 0. Rows follow the order of DECISIONS, and the entry's text must match exactly.
        const auto found = std::find_if(counts.byDecision.begin(), counts.byDecision.end(),
                                        [&](const auto& entry) { return entry.first == decision; });
        const uint64_t count = found == counts.byDecision.end() ? 0 : found->second;
        html += "<tr data-decision=\"" + std::string(decision) + "\"><th>" + std::string(decision) +
                "</th><td class=\"count\">" + std::to_string(count) + "</td></tr>\n";
    }
    html += "</table>\n<table id=\"fmspcs\">\n<thead><tr><th>FMSPC</th><th>appraisals</th></tr></thead>\n<tbody>\n";
    for (const auto& [fmspc, count] : counts.byFmspc) {
        html += "<tr data-fmspc=\"" + htmlEscaped(fmspc) + "\"><td><code>" + htmlEscaped(fmspc) +
                "</code></td><td class=\"count\">" + std::to_string(count) + "</td></tr>\n";
    }
    // The two extra rows appear only once their counters leave zero, unlike the decision rows
    // above.
    if (counts.otherFmspc != 0) {
        html += "<tr data-fmspc=\"other\"><td>other (past " + std::to_string(StatusCounts::MAX_FMSPC_ENTRIES) +
                " FMSPCs)</td><td class=\"count\">" + std::to_string(counts.otherFmspc) + "</td></tr>\n";
    }
    if (counts.unknownFmspc != 0) {
        html += "<tr data-fmspc=\"unknown\"><td>platform not read</td><td class=\"count\">" +
                std::to_string(counts.unknownFmspc) + "</td></tr>\n";
    }
    return html + "</tbody>\n</table>\n";
}

std::string storeSection(const ServiceContext& context, int64_t now)
{
    std::string html = "<h2>Collateral store</h2>\n";
    const auto listing = collateral::CollateralStore(context.storeCache.folder()).list(now);
    if (!listing.ok()) {
        return html + "<p class=\"not-ready\">the collateral store cannot be read</p>\n";
    }
    const std::vector<collateral::UnitListing>& units = listing.value();
    // A view into the listing's own vector, not a copy, so listing must outlive every use of
    // shown. The cap bounds the page's size, while the summary still gives the full number of
    // units.
    const std::span<const collateral::UnitListing> shown(units.data(), std::min(units.size(), STATUS_PAGE_MAX_UNITS));
    html += "<p class=\"summary\">" + std::to_string(units.size()) + " units at " + host::formatUtcDate(now) +
            "; refresh margin " + collateral::durationText(context.refreshMarginSeconds);
    if (shown.size() < units.size()) {
        html += "; the first " + std::to_string(shown.size()) + " shown (zuv-collateral list shows every one)";
    }
    html += "</p>\n";
    // The timeline and the table get the same units, time and margin, so that they agree with each
    // other and with the summary.
    return html + collateral::freshnessTimelineSvg(shown, now, context.refreshMarginSeconds) +
           collateral::freshnessTable(shown, now, context.refreshMarginSeconds);
}

} // namespace

std::string statusPagePolicy()
{
    // The hash must cover exactly the bytes between the style tags in statusPage(); even an added
    // newline there would make browsers drop the style. The last three directives are spelled out
    // because default-src does not cover them.
    return "default-src 'none'; style-src 'sha256-" + base64Sha256(collateral::freshnessStyle()) +
           "'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'";
}

ServiceResponse statusPage(const ServiceContext& context, int64_t now)
{
    const std::string version = htmlEscaped(host::hostLibraryVersion());
    // The style goes in unescaped and with nothing around it, to match the hash in
    // statusPagePolicy().
    std::string html = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>zuv-verifyd " +
                       version + "</title>\n<style>" + std::string(collateral::freshnessStyle()) +
                       "</style>\n</head>\n<body>\n<h1>zuv-verifyd <span id=\"version\">" + version + "</span></h1>\n";
    html += readinessSection(context);
    html += keysSection(context);
    // One snapshot feeds both count tables, so appraisals that finish while the page is being
    // built cannot make them disagree.
    html += countsSection(context.statusCounts.snapshot());
    html += storeSection(context, now);
    html += "</body>\n</html>\n";
    ServiceResponse response;
    response.contentType = "text/html; charset=utf-8";
    response.contentSecurityPolicy = statusPagePolicy();
    response.body = std::move(html);
    return response;
}

} // namespace movra::zuv::verifyd
