#pragma once

#include "testpki/KeyPair.h"

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace movra::zuv::testpki {

struct JsonMember;

// A JSON value as the document builders write it: raw text written as given (a number, a string, a
// literal, or any fragment, even one that is not JSON), an object with ordered members whose names
// may repeat, or an array.
class JsonValue {
public:
    enum class Kind { Raw, Object, Array };

    // Defined where JsonMember is complete.
    JsonValue();
    JsonValue(const JsonValue&);
    JsonValue(JsonValue&&) noexcept;
    JsonValue& operator=(const JsonValue&);
    JsonValue& operator=(JsonValue&&) noexcept;
    ~JsonValue();

    // Written exactly as given ("5.0", "\"a\\/b\"", "null", "[1,", ...).
    static JsonValue raw(std::string text);
    // A JSON string holding text; '"', '\\' and control characters are escaped.
    static JsonValue string(std::string_view text);
    // An integer in plain decimal.
    static JsonValue number(int64_t value);
    // An empty object.
    static JsonValue object();
    // An array of these elements.
    static JsonValue array(std::vector<JsonValue> elements = {});
    // An array of JSON strings.
    static JsonValue stringArray(const std::vector<std::string>& texts);

    Kind kind() const { return kind_; }

    // Object: replaces the value of the first member of this name, or appends the member.
    JsonValue& set(const std::string& name, JsonValue value);
    // Object: appends a member, even when one of this name exists (a duplicated name).
    JsonValue& add(const std::string& name, JsonValue value);
    // Object: removes every member of this name.
    JsonValue& remove(const std::string& name);
    // Object: appends a copy of the first member of this name.
    JsonValue& duplicate(const std::string& name);
    // Object: the value of the first member of this name, or nullptr.
    JsonValue* find(const std::string& name);
    // Object: the members in order.
    std::vector<JsonMember>& members() { return members_; }
    // Array: the elements in order.
    std::vector<JsonValue>& elements() { return elements_; }

    // The JSON text: compact (no whitespace) or laid out over lines with two-space indentation.
    std::string render(bool pretty = false) const;

private:
    void renderTo(std::string& out, bool pretty, size_t depth) const;

    Kind kind_ = Kind::Raw;
    std::string raw_;
    std::vector<JsonMember> members_;
    std::vector<JsonValue> elements_;
};

struct JsonMember {
    std::string name;
    JsonValue value;
};

// Edits recorded on a builder and applied to one object after its members were laid out from the
// builder's field values: any member can be replaced by any JSON value, removed or duplicated.
class JsonEdits {
public:
    JsonEdits& set(const std::string& name, JsonValue value);
    JsonEdits& add(const std::string& name, JsonValue value);
    JsonEdits& remove(const std::string& name);
    JsonEdits& duplicate(const std::string& name);
    // Any other change.
    JsonEdits& custom(std::function<void(JsonValue&)> edit);

    void applyTo(JsonValue& object) const;

private:
    std::vector<std::function<void(JsonValue&)>> edits_;
};

// How the signature member of a built document is made.
enum class SignatureMode {
    Valid, // over the compact form of the signed object, with the builder's key
    Wrong, // a well-formed signature of the same key over other bytes: it never verifies
};

// What both document builders share: the signing key, the signature mode, the layout, and edits of
// the signed object and of the root.
struct SignedDocumentOptions {
    KeyPair signingKey = KeyPair::generate();
    SignatureMode signatureMode = SignatureMode::Valid;
    // Lays the whole document out over many lines (the signed bytes stay the compact form).
    bool pretty = false;
    // Applied by the document builder to the signed object before it is signed.
    JsonEdits bodyEdits;
    // Applied to the root object after the signature was computed.
    JsonEdits rootEdits;
};

// The bytes a signer computes over a JSON value: RapidJSON's default writer applied to the value's
// text as parsed by RapidJSON; the text itself when it does not parse.
Bytes compactForm(const JsonValue& value);

// Lower-case hexadecimal digits of the bytes.
std::string toHex(std::span<const uint8_t> bytes);

// The 128 hexadecimal digits of the signature over body (raw r||s).
std::string signatureHex(const KeyPair& key, std::span<const uint8_t> body, SignatureMode mode);

// True when rawSignature (r||s, 64 bytes) is key's ECDSA-SHA256 signature over data.
bool rawSignatureVerifies(const KeyPair& key, std::span<const uint8_t> data, std::span<const uint8_t> rawSignature);

// A signed document: { bodyName: body, "signature": "<hex>" } with options.rootEdits applied, as
// text, laid out as options.pretty says. The signature is made over compactForm(body) as
// options.signatureMode says; signedBody receives those bytes.
std::string buildSignedDocument(const std::string& bodyName, JsonValue body, const SignedDocumentOptions& options,
                                Bytes* signedBody = nullptr);

} // namespace movra::zuv::testpki
