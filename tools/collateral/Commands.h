// The four commands of zuv-collateral, each answering an exit status of ExitCodes.h.
#pragma once

#include "appraisal/collateral/Download.h"
#include "appraisal/collateral/StoreLayout.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>

namespace movra::zuv::tools::collateral {

// What every command is told, from the options shared by all of them.
struct CommandContext {
    std::filesystem::path store;
    std::filesystem::path image;                     // the enclave image in use
    std::optional<std::filesystem::path> rootCaFile; // --root-ca, in place of the image's trust anchor file
    int64_t now = 0;                                 // the current date, seconds since 1970-01-01T00:00:00Z
    bool quiet = false;                              // no summary lines on out
    bool verbose = false;                            // a line on err for each unit handled
    bool progress = false;                           // a progress line on err (err is a terminal)
    movra::zuv::collateral::DownloadSettings download;
    std::ostream* out = nullptr;
    std::ostream* err = nullptr;
};

// Which platform `fetch` gets the collateral of: a quote's, or one given by FMSPC and CA type.
struct FetchTarget {
    std::optional<std::filesystem::path> quote;
    movra::zuv::collateral::Fmspc fmspc{};
    movra::zuv::collateral::CaType caType = movra::zuv::collateral::CaType::Platform;
};

enum class ListFormat { Text, Json, Html };

int runImport(const CommandContext& context, const std::filesystem::path& folder);
int runFetch(const CommandContext& context, const std::string& from, const FetchTarget& target);
int runRefresh(const CommandContext& context, const std::string& from, int64_t marginSeconds);
// The store's units as text, JSON, or an HTML page whose freshness timeline marks marginSeconds.
int runList(const CommandContext& context, ListFormat format, int64_t marginSeconds);

} // namespace movra::zuv::tools::collateral
