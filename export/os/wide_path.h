// SPDX-License-Identifier: Apache-2.0
// Windows paths: the UTF-8 names the program uses as the UTF-16 ones the system takes.
#pragma once

#include <string>

namespace qs::os {

// False when utf8 is not valid UTF-8 or holds a NUL. A path of 248 characters or more becomes
// absolute with the \\?\ prefix, so that it is not cut at the old limit of 260.
bool WidePath(const std::string& utf8, std::wstring& wide);
std::string Utf8(const std::wstring& wide);

}  // namespace qs::os
