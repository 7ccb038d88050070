// SPDX-License-Identifier: MIT
// Decimal texts of the form's fields. Every reader of a field goes through
// ParseDecimal, so the check of a field and every later reader take the same
// number from the same text.
#pragma once

#include <string>
#include <string_view>

namespace skelvane {

// atoi semantics: leading blanks, an optional sign, digits up to the first
// other character; 0 without digits. Saturates at INT32_MIN / INT32_MAX.
int ParseDecimal(std::string_view text);

// The base-10 text of a value, with a leading '-' when it is negative.
std::string FormatDecimal(int value);

}  // namespace skelvane
