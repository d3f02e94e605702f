// SPDX-License-Identifier: Apache-2.0
// Well-formed UTF-8: the one check that statement texts, sheet names and fetched texts share.
#pragma once

#include <cstddef>
#include <string_view>

namespace qs {

// The offset of the first byte that does not belong to well-formed UTF-8 (overlong forms,
// surrogates and code points past U+10FFFF included); npos when all of it does.
std::size_t FirstNonUtf8Byte(std::string_view s);

inline bool IsUtf8(std::string_view s) {
    return FirstNonUtf8Byte(s) == std::string_view::npos;
}

}  // namespace qs
