// SPDX-License-Identifier: Apache-2.0
#include <windows.h>

#include <algorithm>

#include "export/os/file.h"
#include "export/os/wide_path.h"

namespace qs::os {

namespace {

// ReadFile and WriteFile take 32-bit counts.
constexpr std::size_t kMaxPiece = 1 << 30;

HANDLE HandleOf(File file) {
    // File stores the HANDLE's bits as an integer; this cast turns them back.
    return reinterpret_cast<HANDLE>(file);
}

OVERLAPPED At(std::uint64_t at) {
    OVERLAPPED o{};
    // The OVERLAPPED carries the offset for a positional ReadFile or WriteFile, split into 32-bit
    // halves: offset 0x100000010 gives Offset 0x10 and OffsetHigh 1.
    o.Offset = static_cast<DWORD>(at);
    o.OffsetHigh = static_cast<DWORD>(at >> 32);
    return o;
}

}  // namespace

int OpenFile(const std::string& path, bool create, File& file) {
    std::wstring wide;
    // The UTF-8 path becomes UTF-16 for CreateFileW; a path that does not convert reports
    // ERROR_NO_UNICODE_TRANSLATION as its error number.
    if (!WidePath(path, wide)) return ERROR_NO_UNICODE_TRANSLATION;
    const HANDLE h =
        ::CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                      create ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return static_cast<int>(::GetLastError());
    file = reinterpret_cast<File>(h);
    return 0;
}

int ReadAt(File file, void* buf, std::size_t n, std::uint64_t at, std::size_t& got) {
    got = 0;
    while (got < n) {
        // Each call asks for at most kMaxPiece bytes so the count fits a DWORD: a 3 GiB request
        // takes three calls.
        const DWORD want = static_cast<DWORD>(std::min(n - got, kMaxPiece));
        OVERLAPPED o = At(at + got);
        DWORD r = 0;
        if (!::ReadFile(HandleOf(file), static_cast<char*>(buf) + got, want, &r, &o)) {
            const DWORD err = ::GetLastError();
            // A read at or past the end through an offset fails with ERROR_HANDLE_EOF; it counts
            // as end of file, like r == 0.
            if (err == ERROR_HANDLE_EOF) break;
            return static_cast<int>(err);
        }
        if (r == 0) break;
        got += r;
    }
    return 0;
}

int WriteAt(File file, const void* buf, std::size_t n, std::uint64_t at) {
    std::size_t done = 0;
    while (done < n) {
        const DWORD want = static_cast<DWORD>(std::min(n - done, kMaxPiece));
        OVERLAPPED o = At(at + done);
        DWORD w = 0;
        if (!::WriteFile(HandleOf(file), static_cast<const char*>(buf) + done, want, &w, &o))
            return static_cast<int>(::GetLastError());
        // A write that succeeds with zero bytes would repeat forever, so it is reported as
        // ERROR_WRITE_FAULT instead.
        if (w == 0) return ERROR_WRITE_FAULT;
        done += w;
    }
    return 0;
}

int FileSize(File file, std::uint64_t& size) {
    LARGE_INTEGER s{};
    if (!::GetFileSizeEx(HandleOf(file), &s)) return static_cast<int>(::GetLastError());
    size = static_cast<std::uint64_t>(s.QuadPart);
    return 0;
}

int SyncFile(File file) {
    return ::FlushFileBuffers(HandleOf(file)) ? 0 : static_cast<int>(::GetLastError());
}

int CloseFile(File file) {
    return ::CloseHandle(HandleOf(file)) ? 0 : static_cast<int>(::GetLastError());
}

void StartWriteBack(File, std::uint64_t, std::uint64_t) {
    // The system's lazy writer already writes a growing file behind it.
}

std::string Reason(int err) {
    wchar_t* text = nullptr;
    // FORMAT_MESSAGE_ALLOCATE_BUFFER makes the system allocate text, freed below with LocalFree
    // after copying; IGNORE_INSERTS leaves placeholders in the message unexpanded since no
    // arguments are passed.
    const DWORD n = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, static_cast<DWORD>(err), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::wstring wide = n > 0 && text ? std::wstring(text, n) : std::wstring();
    if (text) ::LocalFree(text);
    // System messages end in a period and a line break; trimming them lets callers put further
    // words after the text.
    while (!wide.empty() && (wide.back() == L'\n' || wide.back() == L'\r' || wide.back() == L' ' ||
                             wide.back() == L'.'))
        wide.pop_back();
    // A number the system has no text for gets a plain fallback, such as "System error 1234".
    if (wide.empty()) return "System error " + std::to_string(static_cast<unsigned>(err));
    return Utf8(wide);
}

}  // namespace qs::os
