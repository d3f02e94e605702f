// SPDX-License-Identifier: Apache-2.0
#include <windows.h>

#include "export/os/wide_path.h"

namespace qs::os {

namespace {

// CreateDirectoryW's limit, the lowest of the calls that take a path without the prefix.
constexpr std::size_t kShortPathLimit = 248;

}  // namespace

bool WidePath(const std::string& utf8, std::wstring& wide) {
    wide.clear();
    if (utf8.empty()) return true;
    if (utf8.find('\0') != std::string::npos) return false;
    const int n = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(),
                                        static_cast<int>(utf8.size()), nullptr, 0);
    if (n <= 0) return false;
    std::wstring w(static_cast<std::size_t>(n), L'\0');
    ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()),
                          w.data(), n);
    if (w.size() < kShortPathLimit || w.starts_with(L"\\\\?\\")) {
        wide = std::move(w);
        return true;
    }
    // The prefix turns off the system's own clean-up of the path: it gets the absolute form,
    // with backslashes and without "." and "..", first.
    const DWORD need = ::GetFullPathNameW(w.c_str(), 0, nullptr, nullptr);
    if (need == 0) return false;
    std::wstring full(need, L'\0');
    const DWORD got = ::GetFullPathNameW(w.c_str(), need, full.data(), nullptr);
    if (got == 0 || got >= need) return false;
    full.resize(got);
    if (full.starts_with(L"\\\\"))
        wide = L"\\\\?\\UNC\\" + full.substr(2);  // \\server\share\...
    else
        wide = L"\\\\?\\" + full;
    return true;
}

std::string Utf8(const std::wstring& wide) {
    if (wide.empty()) return {};
    const int n = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                        nullptr, 0, nullptr, nullptr);
    std::string s(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
    if (n > 0)
        ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), s.data(), n,
                              nullptr, nullptr);
    return s;
}

}  // namespace qs::os
