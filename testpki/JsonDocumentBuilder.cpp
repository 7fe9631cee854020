/*
 * Builds JSON text from a tree of values and signs documents made of it. A JsonValue holds raw
 * text, ordered members or elements, and rendering walks the tree recursively; JsonEdits records
 * changes as functions and replays them on an object later. buildSignedDocument() joins the parts:
 * it signs the compact form of the body, puts body and signature under a root object, applies the
 * root edits and renders the text. rawSignatureVerifies() checks a signature in the raw r||s form
 * against a key.
 */
#include "testpki/JsonDocumentBuilder.h"

#include "opensslhelpers/OpensslTypes.h"

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <algorithm>
#include <stdexcept>

namespace movra::zuv::testpki {

namespace {

// The kind decides, not the text: a value made with raw("{}") is Raw, so a member edit on it
// throws.
void requireObject(const JsonValue& value)
{
    if (value.kind() != JsonValue::Kind::Object) {
        throw std::logic_error("JSON builder: member edit on a value that is not an object");
    }
}

void indent(std::string& out, size_t depth)
{
    out += '\n';
    out.append(depth * 2, ' ');
}

} // namespace

JsonValue::JsonValue() = default;
JsonValue::JsonValue(const JsonValue&) = default;
JsonValue::JsonValue(JsonValue&&) noexcept = default;
JsonValue& JsonValue::operator=(const JsonValue&) = default;
JsonValue& JsonValue::operator=(JsonValue&&) noexcept = default;
JsonValue::~JsonValue() = default;

JsonValue JsonValue::raw(std::string text)
{
    JsonValue value;
    value.kind_ = Kind::Raw;
    value.raw_ = std::move(text);
    return value;
}

JsonValue JsonValue::string(std::string_view text)
{
    static const char* const hexDigits = "0123456789abcdef";
    std::string quoted = "\"";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            quoted += '\\';
            quoted += c;
        } else if (byte < 0x20) {
            quoted += "\\u00";
            quoted += hexDigits[byte >> 4];
            quoted += hexDigits[byte & 0xF];
        } else {
            quoted += c;
        }
    }
    quoted += '"';
    return raw(std::move(quoted));
}

JsonValue JsonValue::number(int64_t value)
{
    return raw(std::to_string(value));
}

JsonValue JsonValue::object()
{
    JsonValue value;
    value.kind_ = Kind::Object;
    return value;
}

JsonValue JsonValue::array(std::vector<JsonValue> elements)
{
    JsonValue value;
    value.kind_ = Kind::Array;
    value.elements_ = std::move(elements);
    return value;
}

JsonValue JsonValue::stringArray(const std::vector<std::string>& texts)
{
    std::vector<JsonValue> elements;
    for (const std::string& text : texts) {
        elements.push_back(string(text));
    }
    return array(std::move(elements));
}

JsonValue& JsonValue::set(const std::string& name, JsonValue value)
{
    requireObject(*this);
    // Replacing in place keeps the member's position, and later members of the same name keep
    // their values.
    if (JsonValue* existing = find(name)) {
        *existing = std::move(value);
        return *this;
    }
    return add(name, std::move(value));
}

JsonValue& JsonValue::add(const std::string& name, JsonValue value)
{
    requireObject(*this);
    members_.push_back(JsonMember{name, std::move(value)});
    return *this;
}

JsonValue& JsonValue::remove(const std::string& name)
{
    requireObject(*this);
    std::erase_if(members_, [&](const JsonMember& member) { return member.name == name; });
    return *this;
}

JsonValue& JsonValue::duplicate(const std::string& name)
{
    requireObject(*this);
    JsonValue* existing = find(name);
    if (existing == nullptr) {
        throw std::logic_error("JSON builder: no member [" + name + "] to duplicate");
    }
    // Copied before add() grows members_, which may move the storage that existing points into.
    JsonValue copy = *existing;
    return add(name, std::move(copy));
}

// The pointer is good only until members are added or removed.
JsonValue* JsonValue::find(const std::string& name)
{
    requireObject(*this);
    for (JsonMember& member : members_) {
        if (member.name == name) {
            return &member.value;
        }
    }
    return nullptr;
}

std::string JsonValue::render(bool pretty) const
{
    std::string out;
    renderTo(out, pretty, 0);
    return out;
}

// depth is the level of this value: its members or elements are indented one level deeper and its
// closing bracket returns to depth. Raw text is written as it is, whatever the layout.
void JsonValue::renderTo(std::string& out, bool pretty, size_t depth) const
{
    switch (kind_) {
    case Kind::Raw:
        out += raw_;
        return;
    case Kind::Object:
        out += '{';
        for (size_t i = 0; i < members_.size(); ++i) {
            if (i > 0) {
                out += ',';
            }
            if (pretty) {
                indent(out, depth + 1);
            }
            // The name goes through string() so that quotes and control characters in it are
            // escaped like those in values.
            out += string(members_[i].name).raw_;
            out += pretty ? " : " : ":";
            members_[i].value.renderTo(out, pretty, depth + 1);
        }
        // An empty object stays "{}" even in the pretty layout.
        if (pretty && !members_.empty()) {
            indent(out, depth);
        }
        out += '}';
        return;
    case Kind::Array:
        out += '[';
        for (size_t i = 0; i < elements_.size(); ++i) {
            if (i > 0) {
                out += ',';
            }
            if (pretty) {
                indent(out, depth + 1);
            }
            elements_[i].renderTo(out, pretty, depth + 1);
        }
        if (pretty && !elements_.empty()) {
            indent(out, depth);
        }
        out += ']';
        return;
    }
}

JsonEdits& JsonEdits::set(const std::string& name, JsonValue value)
{
    // Name and value are captured by copy, so the edit outlives the arguments and can be applied
    // to several objects.
    return custom([name, value](JsonValue& object) { object.set(name, value); });
}

JsonEdits& JsonEdits::add(const std::string& name, JsonValue value)
{
    return custom([name, value](JsonValue& object) { object.add(name, value); });
}

JsonEdits& JsonEdits::remove(const std::string& name)
{
    return custom([name](JsonValue& object) { object.remove(name); });
}

JsonEdits& JsonEdits::duplicate(const std::string& name)
{
    return custom([name](JsonValue& object) { object.duplicate(name); });
}

JsonEdits& JsonEdits::custom(std::function<void(JsonValue&)> edit)
{
    edits_.push_back(std::move(edit));
    return *this;
}

void JsonEdits::applyTo(JsonValue& object) const
{
    // Edits run in the order they were recorded, and each sees the result of the one before. After
    // duplicate("id"), set("id", ...) changes only the first of the two. If an edit throws, the
    // earlier ones stay applied.
    for (const auto& edit : edits_) {
        edit(object);
    }
}

Bytes compactForm(const JsonValue& value)
{
    // Parsing and rewriting normalizes the text, so the signed bytes can differ from those in the
    // document: a raw "a\/b" is signed as "a/b".
    const std::string text = value.render(false);
    rapidjson::Document document;
    document.Parse(text.c_str());
    // Fragments that are not JSON can still be signed, as their own text.
    if (document.HasParseError()) {
        return Bytes(text.begin(), text.end());
    }
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    document.Accept(writer);
    const std::string_view written(buffer.GetString(), buffer.GetSize());
    return Bytes(written.begin(), written.end());
}

std::string toHex(std::span<const uint8_t> bytes)
{
    static const char* const hexDigits = "0123456789abcdef";
    std::string text;
    for (const uint8_t byte : bytes) {
        text += hexDigits[byte >> 4];
        text += hexDigits[byte & 0xF];
    }
    return text;
}

std::string signatureHex(const KeyPair& key, std::span<const uint8_t> body, SignatureMode mode)
{
    Bytes signedBytes(body.begin(), body.end());
    if (mode == SignatureMode::Wrong) {
        // The extra byte makes the signature cover other data, while its form and key stay right.
        signedBytes.push_back('!');
    }
    return toHex(key.signRaw(signedBytes));
}

bool rawSignatureVerifies(const KeyPair& key, std::span<const uint8_t> data, std::span<const uint8_t> rawSignature)
{
    // r and s take 32 bytes each, padded with leading zeros.
    if (rawSignature.size() != 64) {
        return false;
    }
    openssl::EcdsaSigPtr signature(ECDSA_SIG_new());
    BIGNUM* r = BN_bin2bn(rawSignature.data(), 32, nullptr);
    BIGNUM* s = BN_bin2bn(rawSignature.data() + 32, 32, nullptr);
    // On success ECDSA_SIG_set0 takes ownership of r and s, so they are freed by hand only on this
    // failure path. BN_free accepts null, which covers a failed conversion.
    if (!signature || r == nullptr || s == nullptr || ECDSA_SIG_set0(signature.get(), r, s) != 1) {
        BN_free(r);
        BN_free(s);
        return false;
    }
    unsigned char* der = nullptr;
    // OpenSSL verifies ECDSA signatures in DER form, so the raw pair is encoded first. With der
    // null, i2d_ECDSA_SIG allocates the buffer, and derOwner takes it before the length check so
    // that both paths release it.
    const int derLength = i2d_ECDSA_SIG(signature.get(), &der);
    openssl::OpensslBytesPtr derOwner(der);
    if (derLength <= 0) {
        return false;
    }
    openssl::EvpMdCtxPtr context(EVP_MD_CTX_new());
    // EVP_DigestVerify returns 1 only for a match; a mismatch (0) and an error (negative) both
    // come out as false.
    return context && EVP_DigestVerifyInit(context.get(), nullptr, EVP_sha256(), nullptr, key.get()) == 1 &&
           EVP_DigestVerify(context.get(), der, static_cast<size_t>(derLength), data.data(), data.size()) == 1;
}

std::string buildSignedDocument(const std::string& bodyName, JsonValue body, const SignedDocumentOptions& options,
                                Bytes* signedBody)
{
    // The compact bytes must be taken before body is moved into the root. The caller has to apply
    // options.bodyEdits beforehand, since they are not applied here.
    const Bytes compact = compactForm(body);
    if (signedBody != nullptr) {
        *signedBody = compact;
    }
    JsonValue root = JsonValue::object();
    root.add(bodyName, std::move(body));
    root.add("signature", JsonValue::string(signatureHex(options.signingKey, compact, options.signatureMode)));
    // Root edits come after signing, so one that changes the body leaves a signature over the
    // earlier bytes.
    options.rootEdits.applyTo(root);
    return root.render(options.pretty);
}

} // namespace movra::zuv::testpki
