// TcbInfo::parse on arbitrary text. Only FormatException and InvalidExtensionException may leave
// it; a parsed document is read through every getter, and copied.
#include "attestationparsers/ParserExceptions.h"
#include "attestationparsers/json/TcbInfo.h"

#include <cstdlib>
#include <string_view>

namespace {

using movra::zuv::tolm::parser::FormatException;
using movra::zuv::tolm::parser::InvalidExtensionException;
using movra::zuv::tolm::parser::json::TcbInfo;

// Runs on the parsed object and again on its copy. The values are dropped; only the sizes, the
// presence of a level and the version are checked.
void readAll(const TcbInfo& tcbInfo)
{
    static_cast<void>(tcbInfo.getIssueDate());
    static_cast<void>(tcbInfo.getNextUpdate());
    // A document that parsed has a 6-byte FMSPC, a 2-byte PCE ID and at least one TCB level, so
    // the loop below has something to read.
    if (tcbInfo.getFmspc().size() != 6 || tcbInfo.getPceId().size() != 2 || tcbInfo.getTcbLevels().empty()) {
        std::abort();
    }
    for (const auto& level : tcbInfo.getTcbLevels()) {
        // Component indexes run from 0 to 15.
        for (uint32_t component = 0; component < 16; ++component) {
            static_cast<void>(level.getComponentSvn(component));
        }
        static_cast<void>(level.getPceSvn());
        static_cast<void>(level.getStatus());
        static_cast<void>(level.getTcbDate());
        static_cast<void>(level.getAdvisoryIds());
    }
    // The TCB type and evaluation number are read for version 2 only; version 1 passes with
    // nothing more to read, and another version aborts.
    if (tcbInfo.getVersion() == TcbInfo::VERSION_2) {
        static_cast<void>(tcbInfo.getTcbType());
        static_cast<void>(tcbInfo.getTcbEvaluationDataNumber());
    } else if (tcbInfo.getVersion() != TcbInfo::VERSION_1) {
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view json(reinterpret_cast<const char*>(data), size);
    try {
        const TcbInfo tcbInfo = TcbInfo::parse(json);
        readAll(tcbInfo);
        // The original is still alive here, so both objects hold their contents at the same time.
        const TcbInfo copy = tcbInfo;
        readAll(copy);
    } catch (const FormatException&) {
    } catch (const InvalidExtensionException&) {
    }
    return 0;
}
