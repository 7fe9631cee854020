#pragma once

#include "attestationparsers/ParserExceptions.h"
#include "zuv/Status.h"

#include <cstddef>

namespace movra::zuv::kivo {

inline constexpr size_t SIGNING_CHAIN_LENGTH = 2;
inline constexpr size_t PCK_CHAIN_LENGTH = 3;

// The trusted root is parsed and the verifier run in one step: a certificate that does not decode
// there gives onFormat, one that lacks a required extension gives onMissingExtension.
template <typename Step>
Status runWithTrustedRoot(Status onFormat, Status onMissingExtension, Step&& step)
{
    try {
        return step();
    } catch (const tolm::parser::FormatException&) {
        return onFormat;
    } catch (const tolm::parser::InvalidExtensionException&) {
        return onMissingExtension;
    }
}

} // namespace movra::zuv::kivo
