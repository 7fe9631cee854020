// EnclaveIdentityParser::parse on arbitrary text. Only ParserException may leave it; a parsed
// identity has status STATUS_OK and answers every getter, for ISV SVNs across the range.
#include "attestationparsers/json/EnclaveIdentityParser.h"
#include "attestationparsers/json/ParserException.h"

#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The view carries its own length because fuzzer input has no terminating zero and may hold
    // zero bytes.
    const std::string_view json(reinterpret_cast<const char*>(data), size);
    try {
        movra::zuv::kivo::EnclaveIdentityParser parser;
        const auto identity = parser.parse(json);
        // A refused document has to leave parse as an exception, so a normal return with a null
        // pointer or another status counts as a failure.
        if (!identity || identity->getStatus() != STATUS_OK) {
            std::abort();
        }
        static_cast<void>(identity->getSignedBody());
        static_cast<void>(identity->getSignature());
        static_cast<void>(identity->getMiscselect());
        static_cast<void>(identity->getMiscselectMask());
        static_cast<void>(identity->getAttributes());
        static_cast<void>(identity->getAttributesMask());
        static_cast<void>(identity->getMrsigner());
        static_cast<void>(identity->getIsvProdId());
        static_cast<void>(identity->getVersion());
        // 65535 is the largest 16-bit value and 65536 the first beyond it, so the lookup also runs
        // where a narrowed SVN would wrap to 0.
        for (const uint32_t isvSvn : {0u, 1u, 2u, 255u, 65535u, 65536u, UINT32_MAX}) {
            static_cast<void>(identity->getTcbStatus(isvSvn));
        }
        // The document's own two dates put the validity check exactly on its boundaries; the
        // answers are dropped.
        static_cast<void>(identity->isValidAt(identity->getIssueDate()));
        static_cast<void>(identity->isValidAt(identity->getNextUpdate()));
    } catch (const movra::zuv::kivo::ParserException&) {
    }
    return 0;
}
