// SPDX-License-Identifier: Apache-2.0
// On Windows: UTF-16 paths, a named temporary file beside the target that others may rename and
// delete while it is open, locked once while in use, moved over the target in one step with the
// target's attributes.
#include <windows.h>

#include <algorithm>
#include <vector>

#include "export/os/replacement.h"
#include "export/os/temp_name.h"
#include "export/os/wide_path.h"
#include "export/types.h"

namespace qs::os {

namespace {

constexpr std::size_t kCopyBuffer = 1 << 20;

// The byte that a writer locks: far past any content, so that the lock (which Windows enforces
// on reads and writes) never stands in the way of the file's bytes.
constexpr DWORD kLockOffsetHigh = 0x40000000;

// The attributes a replaced file takes over from the one it replaces.
constexpr DWORD kKeptAttributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                  FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

std::string CannotCreate(const std::string& target, const std::string& reason) {
    return "Cannot create file \"" + target + "\". " + reason;
}

std::string CannotCreate(const std::string& target, DWORD err) {
    if (err == ERROR_SHARING_VIOLATION || err == ERROR_LOCK_VIOLATION)
        return CannotCreate(target, "The file is open in another program");
    if (err == ERROR_NO_UNICODE_TRANSLATION)
        return CannotCreate(target, "The name is not valid UTF-8");
    return CannotCreate(target, Reason(static_cast<int>(err)));
}

std::string CannotWrite(const std::string& target, DWORD err) {
    return "Cannot write file \"" + target + "\". " + Reason(static_cast<int>(err));
}

std::wstring Wide(const std::string& target, const std::string& path) {
    std::wstring wide;
    if (!WidePath(path, wide)) throw Error(CannotCreate(target, ERROR_NO_UNICODE_TRANSLATION));
    return wide;
}

// The target's folder as a prefix: up to its last separator, either kind, or its drive ("C:"),
// or nothing for a bare name in the working folder.
std::string FolderPrefix(const std::string& path) {
    const auto sep = path.find_last_of("\\/");
    if (sep != std::string::npos) return path.substr(0, sep + 1);
    if (path.size() >= 2 && path[1] == ':') return path.substr(0, 2);
    return {};
}

bool Lock(HANDLE h) {
    OVERLAPPED o{};
    o.OffsetHigh = kLockOffsetHigh;
    return ::LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &o);
}

bool DeleteWhenClosed(HANDLE h) {
    FILE_DISPOSITION_INFO info{};
    info.DeleteFile = TRUE;
    return ::SetFileInformationByHandle(h, FileDispositionInfo, &info, sizeof info);
}

bool IsDeletePending(HANDLE h) {
    FILE_STANDARD_INFO info{};
    return ::GetFileInformationByHandleEx(h, FileStandardInfo, &info, sizeof info) &&
           info.DeletePending;
}

// Removes the temporary files that exports killed before they finished left in the folder.
// A file in use is locked by its writer and stays.
void RemoveLeftovers(const std::string& prefix) {
    std::wstring pattern;
    if (!WidePath(prefix + kTempPrefix + "*" + kTempSuffix, pattern)) return;
    WIN32_FIND_DATAW found{};
    const HANDLE find = ::FindFirstFileW(pattern.c_str(), &found);
    if (find == INVALID_HANDLE_VALUE) return;
    do {
        const std::string name = Utf8(found.cFileName);
        if (!IsTempName(name.c_str()) || (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
            continue;
        std::wstring path;
        if (!WidePath(prefix + name, path)) continue;
        const HANDLE h =
            ::CreateFileW(path.c_str(), GENERIC_READ | DELETE,
                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                          OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        if (h == INVALID_HANDLE_VALUE) continue;
        if (Lock(h)) DeleteWhenClosed(h);
        ::CloseHandle(h);  // also drops the lock
    } while (::FindNextFileW(find, &found));
    ::FindClose(find);
}

}  // namespace

struct Replacement::State {
    enum class Way {
        Replace,    // a temporary file in the target's folder takes the target's place
        Overwrite,  // the content is copied into the target, which stays the same file
    };
    DWORD OpenTemporaryBeside();
    void OpenTemporaryElsewhere();
    void CommitReplace();
    void CommitOverwrite();

    std::string target;  // as the user named it
    std::wstring wide_target;
    std::string prefix;      // the target's folder, see FolderPrefix
    std::wstring temp_path;  // the temporary file beside the target, while it has that name
    Way way = Way::Replace;
    bool exists = false;
    DWORD old_attributes = 0;
    HANDLE file = INVALID_HANDLE_VALUE;         // the temporary file
    HANDLE target_file = INVALID_HANDLE_VALUE;  // Overwrite: the target, open from the start
};

Replacement::Replacement(const std::string& target, bool) : s_(std::make_unique<State>()) {
    State& s = *s_;
    s.target = target;
    s.wide_target = Wide(target, target);
    s.prefix = FolderPrefix(target);

    const DWORD attributes = ::GetFileAttributesW(s.wide_target.c_str());
    s.exists = attributes != INVALID_FILE_ATTRIBUTES;
    if (s.exists) {
        if (attributes & FILE_ATTRIBUTE_DIRECTORY)
            throw Error(CannotCreate(target, "It is a folder"));
        // A rename would replace it regardless: the flag is honoured here.
        if (attributes & FILE_ATTRIBUTE_READONLY)
            throw Error(CannotCreate(target, "The file is read-only"));
        s.old_attributes = attributes;
        // Opening it for writing asks what the system would ask: the user's rights, and whether
        // another program holds it open against writers.
        const HANDLE h = ::CreateFileW(s.wide_target.c_str(), GENERIC_WRITE,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                       nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE) throw Error(CannotCreate(target, ::GetLastError()));
        s.target_file = h;
        // A file with several names stays one file, each name seeing the new content: it is
        // written in place, from a temporary file that holds the complete content first.
        BY_HANDLE_FILE_INFORMATION info{};
        if (::GetFileInformationByHandle(h, &info) && info.nNumberOfLinks > 1)
            s.way = State::Way::Overwrite;
    }
    const DWORD err = s.OpenTemporaryBeside();
    if (err == 0) {
        if (s.way == State::Way::Overwrite) return;
        if (s.target_file != INVALID_HANDLE_VALUE) {
            ::CloseHandle(s.target_file);
            s.target_file = INVALID_HANDLE_VALUE;
        }
        return;
    }
    if (!s.exists || err != ERROR_ACCESS_DENIED) {
        Discard();
        throw Error(CannotCreate(target, err));
    }
    s.way = State::Way::Overwrite;
    try {
        s.OpenTemporaryElsewhere();
    } catch (...) {
        Discard();
        throw;
    }
}

Replacement::~Replacement() {
    Discard();
}

File Replacement::file() const {
    return reinterpret_cast<File>(s_->file);
}

// Returns 0, or the system's reason why the folder takes no new file.
DWORD Replacement::State::OpenTemporaryBeside() {
    RemoveLeftovers(prefix);
    for (int attempt = 0; file == INVALID_HANDLE_VALUE; ++attempt) {
        temp_path = Wide(target, prefix + TempName());
        // Shared for deleting: the file is renamed over the target while open, and a clean-up
        // that finds it unlocked may remove it.
        file = ::CreateFileW(temp_path.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE,
                             FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            const DWORD err = ::GetLastError();
            temp_path.clear();
            if ((err == ERROR_FILE_EXISTS || err == ERROR_ALREADY_EXISTS) && attempt < 100)
                continue;
            return err;
        }
        // Another export's clean-up may have taken it between the open and the lock. The lock
        // is taken once only: Windows would block a second request from the same handle.
        if (!Lock(file) || IsDeletePending(file)) {
            ::CloseHandle(file);
            file = INVALID_HANDLE_VALUE;
            temp_path.clear();
        }
    }
    return 0;
}

void Replacement::State::OpenTemporaryElsewhere() {
    wchar_t folder[MAX_PATH + 1];
    const DWORD n = ::GetTempPathW(MAX_PATH + 1, folder);
    if (n == 0 || n > MAX_PATH) throw Error(CannotCreate(target, ::GetLastError()));
    const std::string elsewhere = Utf8(std::wstring(folder, n));
    for (int attempt = 0; file == INVALID_HANDLE_VALUE && attempt < 100; ++attempt) {
        const std::wstring path = Wide(target, elsewhere + TempName());
        // Gone with its last handle: the content lives only as long as this one.
        file = ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr,
                             CREATE_NEW, FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE,
                             nullptr);
        if (file == INVALID_HANDLE_VALUE && ::GetLastError() != ERROR_FILE_EXISTS)
            throw Error(CannotCreate(target, ::GetLastError()));
    }
    if (file == INVALID_HANDLE_VALUE) throw Error(CannotCreate(target, ERROR_FILE_EXISTS));
}

void Replacement::Commit() {
    if (s_->file == INVALID_HANDLE_VALUE)
        throw Error(CannotCreate(s_->target, std::string("The file is not open")));
    if (s_->way == State::Way::Replace)
        s_->CommitReplace();
    else
        s_->CommitOverwrite();
}

void Replacement::State::CommitReplace() {
    if (!::FlushFileBuffers(file)) throw Error(CannotWrite(target, ::GetLastError()));
    if (exists) {
        FILE_BASIC_INFO info{};  // times left at zero stay as they are
        info.FileAttributes = old_attributes & kKeptAttributes;
        if (info.FileAttributes == 0) info.FileAttributes = FILE_ATTRIBUTE_NORMAL;
        ::SetFileInformationByHandle(file, FileBasicInfo, &info, sizeof info);
    }
    // One step, on disk before it returns; the handle stays open and locked until then.
    if (!::MoveFileExW(temp_path.c_str(), wide_target.c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        const DWORD err = ::GetLastError();
        // Windows does not replace a file that is open, whatever the sharing its holder allows.
        if (exists && err == ERROR_ACCESS_DENIED)
            throw Error(CannotCreate(target, Reason(static_cast<int>(err)) +
                                                 "; the file may be open in another program"));
        throw Error(CannotCreate(target, err));
    }
    temp_path.clear();
}

void Replacement::State::CommitOverwrite() {
    LARGE_INTEGER held{};
    if (!::GetFileSizeEx(file, &held)) throw Error(CannotWrite(target, ::GetLastError()));
    const std::uint64_t size = static_cast<std::uint64_t>(held.QuadPart);
    std::vector<char> buf(kCopyBuffer);
    for (std::uint64_t at = 0; at < size;) {
        const std::size_t want =
            static_cast<std::size_t>(std::min<std::uint64_t>(buf.size(), size - at));
        std::size_t got = 0;
        if (const int err = ReadAt(reinterpret_cast<File>(file), buf.data(), want, at, got))
            throw Error(CannotWrite(target, static_cast<DWORD>(err)));
        if (got == 0) throw Error(CannotWrite(target, ERROR_HANDLE_EOF));
        if (const int err = WriteAt(reinterpret_cast<File>(target_file), buf.data(), got, at))
            throw Error(CannotWrite(target, static_cast<DWORD>(err)));
        at += got;
    }
    LARGE_INTEGER end{};
    end.QuadPart = static_cast<LONGLONG>(size);
    if (!::SetFilePointerEx(target_file, end, nullptr, FILE_BEGIN) ||
        !::SetEndOfFile(target_file) || !::FlushFileBuffers(target_file))
        throw Error(CannotWrite(target, ::GetLastError()));
    const HANDLE closing = target_file;
    target_file = INVALID_HANDLE_VALUE;
    if (!::CloseHandle(closing)) throw Error(CannotWrite(target, ::GetLastError()));
}

void Replacement::Discard() {
    State& s = *s_;
    if (s.file != INVALID_HANDLE_VALUE) {
        if (!s.temp_path.empty() && DeleteWhenClosed(s.file)) s.temp_path.clear();
        ::CloseHandle(s.file);
        s.file = INVALID_HANDLE_VALUE;
    }
    if (!s.temp_path.empty()) {
        ::DeleteFileW(s.temp_path.c_str());
        s.temp_path.clear();
    }
    if (s.target_file != INVALID_HANDLE_VALUE) {
        ::CloseHandle(s.target_file);
        s.target_file = INVALID_HANDLE_VALUE;
    }
}

}  // namespace qs::os
