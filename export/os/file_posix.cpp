// SPDX-License-Identifier: Apache-2.0
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "export/os/file.h"

namespace qs::os {

// O_CLOEXEC keeps the descriptor out of programs this process starts; with O_CREAT, mode 0666 is
// further narrowed by the process umask.
int OpenFile(const std::string& path, bool create, File& file) {
    const int flags = O_RDWR | O_CLOEXEC | (create ? (O_CREAT | O_TRUNC) : 0);
    const int fd = ::open(path.c_str(), flags, 0666);
    if (fd < 0) return errno;
    file = fd;
    return 0;
}

int ReadAt(File file, void* buf, std::size_t n, std::uint64_t at, std::size_t& got) {
    got = 0;
    while (got < n) {
        // Each pread resumes at at + got, just past what the previous one returned; EINTR retries,
        // and 0 means end of file, so got falls short of n only there.
        const ssize_t r = ::pread(static_cast<int>(file), static_cast<char*>(buf) + got, n - got,
                                  static_cast<off_t>(at + got));
        if (r < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (r == 0) break;
        got += static_cast<std::size_t>(r);
    }
    return 0;
}

int WriteAt(File file, const void* buf, std::size_t n, std::uint64_t at) {
    const char* p = static_cast<const char*>(buf);
    std::size_t done = 0;
    // pwrite may take fewer bytes than asked, so the loop continues from the first unwritten byte
    // until all n are written or an error number is returned.
    while (done < n) {
        const ssize_t w =
            ::pwrite(static_cast<int>(file), p + done, n - done, static_cast<off_t>(at + done));
        if (w < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        done += static_cast<std::size_t>(w);
    }
    return 0;
}

int FileSize(File file, std::uint64_t& size) {
    struct stat st {};
    if (::fstat(static_cast<int>(file), &st) != 0) return errno;
    size = static_cast<std::uint64_t>(st.st_size);
    return 0;
}

int SyncFile(File file) {
    return ::fsync(static_cast<int>(file)) == 0 ? 0 : errno;
}

int CloseFile(File file) {
    return ::close(static_cast<int>(file)) == 0 ? 0 : errno;
}

void StartWriteBack(File file, std::uint64_t at, std::uint64_t n) {
#ifdef __linux__
    ::sync_file_range(static_cast<int>(file), static_cast<off_t>(at), static_cast<off_t>(n),
                      SYNC_FILE_RANGE_WRITE);
#else
    (void)file, (void)at, (void)n;
#endif
}

std::string Reason(int err) {
    // std::strerror maps the errno value to the C library's message text.
    return std::strerror(err);
}

}  // namespace qs::os
