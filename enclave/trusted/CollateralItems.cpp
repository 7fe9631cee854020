/*
 * Lists the items of a collateral record and reads their text, in place or as a copy. An item has
 * to pass isUsableCollateralItem before either read.
 */
#include "enclave/trusted/CollateralItems.h"

#include "enclave/trusted/EnclaveServices.h"

#include <cstring>

namespace movra::zuv::enclave {

std::array<const JarnCollateralItem*, JARN_COLLATERAL_ITEM_COUNT> collateralItems(const CollateralRecord& record)
{
    return {&record.pckCrlIssuerChain,  &record.rootCaCrl, &record.pckCrl,
            &record.tcbInfoIssuerChain, &record.tcbInfo,   &record.qeIdentityIssuerChain,
            &record.qeIdentity};
}

std::array<JarnCollateralItem*, JARN_COLLATERAL_ITEM_COUNT> writableCollateralItems(CollateralRecord& record)
{
    return {&record.pckCrlIssuerChain,  &record.rootCaCrl, &record.pckCrl,
            &record.tcbInfoIssuerChain, &record.tcbInfo,   &record.qeIdentityIssuerChain,
            &record.qeIdentity};
}

// For "AB" with its NUL the size is 3 and strnlen gives 2, which passes. An earlier NUL gives less
// and a missing one gives 3, so both fail.
bool isUsableCollateralItem(const JarnCollateralItem& item) noexcept
{
    // The range test comes first so that the length scan never reads outside the item.
    return item.data != nullptr && item.size != 0 && isWithinEnclave(item.data, item.size) &&
           ::strnlen(item.data, item.size) == static_cast<size_t>(item.size) - 1;
}

std::string collateralText(const JarnCollateralItem& item)
{
    return std::string(collateralView(item));
}

std::string_view collateralView(const JarnCollateralItem& item)
{
    // A size of 0 would wrap to the largest size_t here, which the item check rules out.
    return std::string_view(item.data, static_cast<size_t>(item.size) - 1);
}

} // namespace movra::zuv::enclave
