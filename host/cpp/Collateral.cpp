/*
 * Loads the collateral texts from a folder and lays them out as the record that the enclave call
 * takes. Everything is tied together by position: collateralItems, COLLATERAL_FILE_NAMES,
 * collateralItemKind and the field list in collateralRecord must all follow the same order.
 * Loading goes through each item in turn, converts it to text and stops at the first error, so a
 * caller gets complete collateral or none. The record only points into the Collateral it was made
 * from, which must therefore outlive it unchanged.
 */
#include "zuv/host/Collateral.hpp"

#include "CollateralForms.h"
#include "zuv/host/Files.hpp"

#include <limits>
#include <new>

namespace movra::zuv::host {

// Gives the items in record order, so that loops can pair them by index with names and kinds.
// Position 1, for example, is the root CA CRL, which collateralItemKind classes as a CRL. The
// pointers lead into the argument and are valid only while it lives.
std::array<const std::string*, JARN_COLLATERAL_ITEM_COUNT> collateralItems(const Collateral& collateral) noexcept
{
    return {&collateral.pckCrlIssuerChain,  &collateral.rootCaCrl, &collateral.pckCrl,
            &collateral.tcbInfoIssuerChain, &collateral.tcbInfo,   &collateral.qeIdentityIssuerChain,
            &collateral.qeIdentity};
}

// The writable counterpart, through which the loaders fill an empty Collateral. Its order must
// stay the same as in the const overload, or texts would end up in the wrong record fields.
std::array<std::string*, JARN_COLLATERAL_ITEM_COUNT> collateralItems(Collateral& collateral) noexcept
{
    return {&collateral.pckCrlIssuerChain,  &collateral.rootCaCrl, &collateral.pckCrl,
            &collateral.tcbInfoIssuerChain, &collateral.tcbInfo,   &collateral.qeIdentityIssuerChain,
            &collateral.qeIdentity};
}

Result<Collateral> loadCollateralFolder(const std::filesystem::path& folder) noexcept
{
    try {
        // The overloads taking an error_code report failure through it instead of throwing. A
        // folder that cannot be examined counts as missing.
        std::error_code failure;
        if (!std::filesystem::is_directory(folder, failure)) {
            return Error{ErrorKind::FileMissing, 0, folder.string() + ": no such collateral folder"};
        }
        Collateral collateral;
        const auto items = collateralItems(collateral);
        for (size_t i = 0; i < items.size(); ++i) {
            const std::filesystem::path path = folder / COLLATERAL_FILE_NAMES[i];
            // A FIFO with no writer would block the open for ever; a collateral item is a file.
            const auto type = std::filesystem::status(path, failure).type();
            // A missing file passes this test on purpose: readFileBytes reports it, and the
            // message is then reworded below. Symbolic links are followed, so a link to a regular
            // file is accepted.
            if (type != std::filesystem::file_type::not_found && type != std::filesystem::file_type::regular) {
                return Error{ErrorKind::FileUnreadable, 0,
                             path.string() + ": not a regular file; a collateral item must be a file"};
            }
            Result<std::vector<uint8_t>> bytes = readFileBytes(path);
            if (!bytes.ok()) {
                Error error = bytes.error();
                // Only a missing file gets the message that names the folder and the lacking item;
                // other errors keep the wording of readFileBytes.
                if (error.kind == ErrorKind::FileMissing) {
                    error.message = folder.string() + ": the collateral folder lacks " + COLLATERAL_FILE_NAMES[i];
                }
                return error;
            }
            Result<std::string> text = collateralItemText(bytes.value(), collateralItemKind(i), path.string());
            if (!text.ok()) {
                return text.error();
            }
            // The search comes after the conversion because DER is binary and may well contain
            // zero bytes, while the PEM made from it does not.
            if (const size_t offset = text.value().find('\0'); offset != std::string::npos) {
                return Error{ErrorKind::TextHoldsNul, 0,
                             path.string() + ": holds a NUL byte at offset " + std::to_string(offset) +
                                 "; a collateral text must not"};
            }
            *items[i] = std::move(text).value();
        }
        return collateral;
    } catch (const std::bad_alloc&) {
        return Error{ErrorKind::OutOfMemory, 0, "out of memory"};
    } catch (...) {
        return Error{ErrorKind::FileUnreadable, 0, "cannot read the collateral folder"};
    }
}

Result<Collateral> loadCollateral(const std::filesystem::path& folderOrBundle) noexcept
{
    std::error_code failure;
    // A path that does not exist goes to the folder loader too, so its error speaks of a missing
    // collateral folder. Whatever exists and is not a directory is read as a bundle.
    if (std::filesystem::is_directory(folderOrBundle, failure) || !std::filesystem::exists(folderOrBundle, failure)) {
        return loadCollateralFolder(folderOrBundle);
    }
    return loadCollateralBundle(folderOrBundle);
}

Result<CollateralRecord> collateralRecord(const Collateral& collateral) noexcept
{
    CollateralRecord record{};
    record.version = JARN_COLLATERAL_VERSION;
    // These must stand in the order of collateralItems, since the loop pairs the two by index.
    JarnCollateralItem* fields[JARN_COLLATERAL_ITEM_COUNT] = {
        &record.pckCrlIssuerChain,     &record.rootCaCrl, &record.pckCrl, &record.tcbInfoIssuerChain, &record.tcbInfo,
        &record.qeIdentityIssuerChain, &record.qeIdentity};
    const auto items = collateralItems(collateral);
    for (size_t i = 0; i < items.size(); ++i) {
        const std::string& text = *items[i];
        // Checked here as well as in the loaders, because a Collateral can also be filled in by a
        // caller directly.
        if (text.find('\0') != std::string::npos) {
            return Error{ErrorKind::TextHoldsNul, 0,
                         std::string("collateral item ") + COLLATERAL_FILE_NAMES[i] + " holds a NUL byte"};
        }
        // The terminator is counted in the 32-bit size, so the longest text accepted has
        // 4294967294 bytes and gives a size of 4294967295. One byte more would wrap the size to 0.
        if (text.size() >= std::numeric_limits<uint32_t>::max()) {
            return Error{ErrorKind::InvalidArgument, 0,
                         std::string("collateral item ") + COLLATERAL_FILE_NAMES[i] + " is too long"};
        }
        // Borrows the string's buffer without copying. The size includes the terminating NUL that
        // c_str guarantees, so "abc" is recorded with size 4.
        fields[i]->data = text.c_str();
        fields[i]->size = static_cast<uint32_t>(text.size() + 1);
    }
    return record;
}

} // namespace movra::zuv::host
