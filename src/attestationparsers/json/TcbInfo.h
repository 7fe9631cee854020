#pragma once

#include "attestationparsers/SignedPartOf.h"
#include "attestationparsers/json/JsonFieldReader.h"
#include "attestationparsers/json/TcbLevel.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

namespace movra::zuv::tolm::parser {
class VerifyCallCache;
} // namespace movra::zuv::tolm::parser

namespace movra::zuv::tolm::parser::json {

// The TCB information document, parsed strictly. Root members read (others ignored):
//   "tcbInfo": object, the signed body
//   "signature": string of 128 hexadecimal digits, ECDSA P-256 r||s over serializeCompact(tcbInfo)
// Members of "tcbInfo" read (others ignored, but signed):
//   "version": u32, 1 or 2             "issueDate", "nextUpdate": "YYYY-MM-DDThh:mm:ssZ"
//   "fmspc": 12 hex digits (6 bytes)   "pceId": 4 hex digits (2 bytes)
//   "tcbType": i32 (version 2 only)    "tcbEvaluationDataNumber": u32 (version 2 only)
//   "tcbLevels": non-empty array of TCB level objects (see TcbLevel)
// A value type: copies are deep; the parsed JSON document is not kept.
class TcbInfo {
public:
    static constexpr int32_t VERSION_1 = 1;
    static constexpr int32_t VERSION_2 = 2;
    static constexpr size_t FMSPC_HEX_LENGTH = 12;
    static constexpr size_t PCE_ID_HEX_LENGTH = 4;
    static constexpr size_t SIGNATURE_HEX_LENGTH = 128;

    // The empty default: version 0, no levels, every other field empty or 0.
    TcbInfo() = default;
    TcbInfo(const TcbInfo&) = default;
    TcbInfo(TcbInfo&&) = default;
    TcbInfo& operator=(const TcbInfo&) = default;
    TcbInfo& operator=(TcbInfo&&) = default;
    virtual ~TcbInfo() = default;

    // Parses a whole document (text up to its first NUL). At the first fault it throws
    // FormatException (the document's outer shape, a level's shape or numbers) or
    // InvalidExtensionException (the "tcbInfo" members, a level's date, advisories or status value,
    // duplicate levels), each with its fixed message. No partial result escapes. With a verify
    // call's cache a text parsed before in the call is copied from it instead of parsed again.
    static TcbInfo parse(std::string_view json, VerifyCallCache* cache = nullptr);
    // The same, shared: with a cache, the very value the cache keeps for the text, not a copy.
    static std::shared_ptr<const TcbInfo> shared(std::string_view json, VerifyCallCache* cache);

    // "version": 1 or 2 after a successful parse.
    virtual int32_t getVersion() const;
    // "issueDate" as seconds since the epoch.
    virtual int64_t getIssueDate() const;
    // "nextUpdate" as seconds since the epoch.
    virtual int64_t getNextUpdate() const;
    // "fmspc": 6 bytes.
    virtual const Bytes& getFmspc() const;
    // "pceId": 2 bytes.
    virtual const Bytes& getPceId() const;
    // "tcbLevels", greatest level first, whatever their order in the document.
    virtual const TcbLevelSet& getTcbLevels() const;
    // The decoded root "signature": 64 bytes (r||s), or empty when it held a non-hexadecimal digit.
    virtual const Bytes& getSignature() const;
    // serializeCompact of the "tcbInfo" object: the bytes the signature covers.
    virtual const Bytes& getSignedBody() const;
    // The signed body named by the SHA-256 digest of the document's text, when parse() was given a
    // cache; otherwise nothing.
    std::optional<SignedPartOf> signedPartOf() const;
    // "tcbType"; throws FormatException for a version 1 document.
    virtual int32_t getTcbType() const;
    // "tcbEvaluationDataNumber"; throws FormatException for a version 1 document.
    virtual uint32_t getTcbEvaluationDataNumber() const;

private:
    // The parse itself, without the cache.
    static TcbInfo decode(std::string_view json);

    // What the text decodes to. Decoded values never change, so copies of a document (one found in
    // a cache) share them instead of copying every level. Null for the empty default.
    struct Fields {
        int32_t version = 0;
        int64_t issueDate = 0;
        int64_t nextUpdate = 0;
        Bytes fmspc;
        Bytes pceId;
        TcbLevelSet tcbLevels;
        Bytes signature;
        Bytes signedBody;
        int32_t tcbType = 0;
        uint32_t tcbEvaluationDataNumber = 0;
    };
    // The fields, or those of the empty default.
    const Fields& fields() const noexcept;

    std::shared_ptr<const Fields> fields_;
    // The SHA-256 digest of the text the fields were decoded from (see signedPartOf).
    std::optional<std::array<uint8_t, 32>> textDigest_;
};

} // namespace movra::zuv::tolm::parser::json
