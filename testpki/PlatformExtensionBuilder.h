// Builds the value of the ZUV platform extension of a PCK certificate, correct by default and
// deliberately malformed on request.
//
// ZuvExtension ::= SEQUENCE OF SEQUENCE { OBJECT IDENTIFIER, value }    -- 5 pairs, in this order:
//   .1 PPID OCTET STRING (16), .2 TCB SEQUENCE OF pairs (18), .3 PCEID OCTET STRING (2),
//   .4 FMSPC OCTET STRING (6), .5 type ENUMERATED
// TCB pairs, in this order: .2.1 ... .2.16 component SVNs INTEGER, .2.17 PCE SVN INTEGER,
//   .2.18 CPU SVN OCTET STRING (16)
#pragma once

#include "testpki/KeyPair.h"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace movra::zuv::testpki {

// The identifiers, written out here independently of the parser's constants.
namespace platform_oid {
inline constexpr std::string_view EXTENSION = "2.25.7304.1.13.1";
inline constexpr std::string_view PPID = "2.25.7304.1.13.1.1";
inline constexpr std::string_view TCB = "2.25.7304.1.13.1.2";
inline constexpr std::string_view PCESVN = "2.25.7304.1.13.1.2.17";
inline constexpr std::string_view CPUSVN = "2.25.7304.1.13.1.2.18";
inline constexpr std::string_view PCEID = "2.25.7304.1.13.1.3";
inline constexpr std::string_view FMSPC = "2.25.7304.1.13.1.4";
inline constexpr std::string_view TYPE = "2.25.7304.1.13.1.5";
// Component k (1 to 16): TCB + "." + k.
std::string tcbComponent(int k);
} // namespace platform_oid

// The field values written into the extension. Integers are written as given (so 300 or -1 can
// be written for a component SVN).
struct PlatformFields {
    Bytes ppid = {0x50, 0x50, 0x49, 0x44, 0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B};
    // Component k at index k - 1.
    std::array<int64_t, 16> componentSvns = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    int64_t pceSvn = 13;
    Bytes cpuSvn = {0xC0, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7, 0xC8, 0xC9, 0xCA, 0xCB, 0xCC, 0xCD, 0xCE, 0xCF};
    Bytes pceId = {0x00, 0x00};
    Bytes fmspc = {0x00, 0x90, 0x6E, 0xA1, 0x00, 0x00};
    int64_t zuvType = 0;
};

// Which list of pairs an edit works on.
enum class PairList {
    Extension, // the 5 pairs of the extension
    Tcb,       // the 18 pairs of the TCB value
};

struct PlatformPairLists;

// The extension value from field values, with edits applied in the order they were made. Pairs are
// found by their current identifier in either list (the first pair with it); an edit that finds
// nothing throws std::invalid_argument, so a test cannot silently build the correct value.
class PlatformExtensionBuilder {
public:
    PlatformFields fields;

    PlatformExtensionBuilder() = default;
    explicit PlatformExtensionBuilder(PlatformFields values) : fields(std::move(values)) {}

    // Removes the pair.
    PlatformExtensionBuilder& removePair(std::string_view oid);
    // Inserts a copy of the pair right after it.
    PlatformExtensionBuilder& duplicatePair(std::string_view oid);
    // Gives the pair another identifier (a foreign one, or that of another field); its value stays.
    PlatformExtensionBuilder& renamePair(std::string_view oid, std::string_view newOid);
    // Replaces the pair's value by this DER (a wrong type or length). For the TCB pair this drops
    // the TCB's own pairs.
    PlatformExtensionBuilder& setPairValue(std::string_view oid, Bytes valueDer);
    // Replaces the pair's first element (normally its OBJECT IDENTIFIER) by this DER.
    PlatformExtensionBuilder& setPairIdentifierDer(std::string_view oid, Bytes identifierDer);
    // Appends a further element to the pair (3 elements instead of 2).
    PlatformExtensionBuilder& appendToPair(std::string_view oid, Bytes elementDer);
    // Leaves the pair with its identifier only (1 element).
    PlatformExtensionBuilder& dropPairValue(std::string_view oid);
    // Replaces the whole pair by this DER (for example something that is not a SEQUENCE).
    PlatformExtensionBuilder& replacePair(std::string_view oid, Bytes elementDer);
    // Appends a pair (OID, value DER) to a list.
    PlatformExtensionBuilder& addPair(PairList list, std::string_view oid, Bytes valueDer);
    // Appends any DER element to a list.
    PlatformExtensionBuilder& appendElement(PairList list, Bytes elementDer);
    // Reverses the order of a list.
    PlatformExtensionBuilder& reversePairs(PairList list);
    // Reorders a list: new element i is old element order[i] (indices must be valid).
    PlatformExtensionBuilder& permutePairs(PairList list, std::vector<size_t> order);
    // Writes the TCB (or the whole extension) as a SET instead of a SEQUENCE.
    PlatformExtensionBuilder& encodeAsSet(PairList list);
    // The whole value replaced by these bytes; edits are then ignored.
    PlatformExtensionBuilder& rawDer(Bytes der);

    // The extension value: the DER that goes into the extension's OCTET STRING.
    Bytes der() const;

private:
    using Edit = std::function<void(PlatformPairLists&)>;
    std::vector<Edit> edits_;
    std::optional<Bytes> raw_;
};

} // namespace movra::zuv::testpki
