#pragma once

#include "zuv/JarnTypes.h"

#include <array>
#include <string>
#include <string_view>

namespace movra::zuv::enclave {

// The seven items of a collateral record in record order.
std::array<const JarnCollateralItem*, JARN_COLLATERAL_ITEM_COUNT> collateralItems(const CollateralRecord& record);
// The same items, writable: the bridge points the enclave copy of a record at the items' copies.
std::array<JarnCollateralItem*, JARN_COLLATERAL_ITEM_COUNT> writableCollateralItems(CollateralRecord& record);

// The item check: a non-null text whose NUL-terminated length is exactly size - 1 and whose size
// bytes lie inside the enclave.
bool isUsableCollateralItem(const JarnCollateralItem& item) noexcept;

// The item's text without its NUL. Only for items that passed isUsableCollateralItem.
std::string collateralText(const JarnCollateralItem& item);
// The same text where it lies in the record, not copied.
std::string_view collateralView(const JarnCollateralItem& item);

} // namespace movra::zuv::enclave
