/*
 * Holds one certificate extension as owned values, so nothing here points back into the OpenSSL
 * object it was read from. One constructor fills the fields through readExtensionFields, the other
 * takes them from the caller unchecked. The getters return references into the object, which end
 * with it. A separate function turns platform field numbers into message texts.
 */
#include "attestationparsers/x509/Extension.h"

#include "attestationparsers/ParserExceptions.h"
#include "attestationparsers/x509/OpensslReaders.h"

#include <array>
#include <utility>

namespace movra::zuv::tolm::parser::x509 {

Extension::Extension(const X509_EXTENSION& extension)
{
    std::optional<ExtensionFields> fields = readExtensionFields(extension);
    if (!fields) {
        throw FormatException("Invalid Extension");
    }
    nid_ = fields->nid;
    name_ = std::move(fields->name);
    value_ = std::move(fields->value);
    encodedValue_ = std::move(fields->encodedValue);
    critical_ = fields->critical;
}

Extension::Extension(int32_t nid, std::string name, std::vector<uint8_t> value, std::vector<uint8_t> encodedValue,
                     bool critical)
    : nid_(nid), name_(std::move(name)), value_(std::move(value)), encodedValue_(std::move(encodedValue)),
      critical_(critical)
{
}

bool Extension::operator==(const Extension& other) const
{
    // Two extensions that differ only in their critical flag are equal here, so a check on
    // criticality has to call isCritical itself.
    return nid_ == other.nid_ && name_ == other.name_ && value_ == other.value_;
}

bool Extension::operator!=(const Extension& other) const
{
    // Goes through the virtual operator==, so an override of that one changes both.
    return !(*this == other);
}

int32_t Extension::getNid() const
{
    return nid_;
}

const std::string& Extension::getName() const
{
    return name_;
}

const std::vector<uint8_t>& Extension::getValue() const
{
    return value_;
}

const std::vector<uint8_t>& Extension::getEncodedValue() const
{
    return encodedValue_;
}

bool Extension::isCritical() const
{
    return critical_;
}

std::string_view extensionTypeName(Extension::Type type)
{
    // The order must follow the enum, whose component values run without a gap from 9 to 24,
    // because the position is computed from the value.
    static constexpr std::array<std::string_view, 16> componentNames = {
        "ZUV_TCB_COMP01_SVN", "ZUV_TCB_COMP02_SVN", "ZUV_TCB_COMP03_SVN", "ZUV_TCB_COMP04_SVN",
        "ZUV_TCB_COMP05_SVN", "ZUV_TCB_COMP06_SVN", "ZUV_TCB_COMP07_SVN", "ZUV_TCB_COMP08_SVN",
        "ZUV_TCB_COMP09_SVN", "ZUV_TCB_COMP10_SVN", "ZUV_TCB_COMP11_SVN", "ZUV_TCB_COMP12_SVN",
        "ZUV_TCB_COMP13_SVN", "ZUV_TCB_COMP14_SVN", "ZUV_TCB_COMP15_SVN", "ZUV_TCB_COMP16_SVN",
    };
    switch (type) {
    case Extension::Type::PPID:
        return "PPID";
    case Extension::Type::CPUSVN:
        return "CPUSVN";
    case Extension::Type::PCESVN:
        return "PCESVN";
    case Extension::Type::PCEID:
        return "PCEID";
    case Extension::Type::FMSPC:
        return "FMSPC";
    case Extension::Type::ZUV_TYPE:
        return "ZUV_TYPE";
    case Extension::Type::TCB:
        return "TCB";
    default:
        break;
    }
    const auto value = static_cast<int32_t>(type);
    const auto first = static_cast<int32_t>(Extension::Type::ZUV_TCB_COMP01_SVN);
    // The lower bound keeps the index from going negative before the cast to size_t.
    // ZUV_TCB_COMP03_SVN is 11, so the index is 11 - 9 = 2; 25 fails the upper bound (9 + 16) and
    // 6 the lower one.
    if (value >= first && value < first + static_cast<int32_t>(componentNames.size())) {
        return componentNames[static_cast<size_t>(value - first)];
    }
    return "NONE";
}

} // namespace movra::zuv::tolm::parser::x509
