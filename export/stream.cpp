#include "export/stream.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <random>

#include "export/types.h"

namespace qs {

namespace {

constexpr std::size_t kFileBuffer = 1 << 20;
constexpr std::uint64_t kWriteBehind = 8 << 20;

std::string SystemReason(int err) {
    return std::strerror(err);
}

std::string FolderOf(const std::string& path) {
    auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

}  // namespace

std::string CannotCreateFileMessage(const std::string& path, const std::string& reason) {
    return "Cannot create file \"" + path + "\". " + reason;
}

// ---- MemoryStream ----

std::size_t MemoryStream::Read(void* buf, std::size_t n) {
    if (pos_ >= data_.size()) return 0;
    std::size_t take = std::min<std::uint64_t>(n, data_.size() - pos_);
    std::memcpy(buf, data_.data() + pos_, take);
    pos_ += take;
    return take;
}

void MemoryStream::Write(const void* buf, std::size_t n) {
    if (n == 0) return;
    if (pos_ > data_.size()) data_.resize(pos_);
    std::size_t overlap = std::min<std::uint64_t>(n, data_.size() - pos_);
    if (overlap > 0) std::memcpy(data_.data() + pos_, buf, overlap);
    data_.insert(data_.end(), static_cast<const char*>(buf) + overlap,
                 static_cast<const char*>(buf) + n);
    pos_ += n;
}

void MemoryStream::Reserve(std::uint64_t n) {
    const std::uint64_t want = std::max<std::uint64_t>(pos_, data_.size()) + n;
    if (want > data_.capacity()) data_.reserve(static_cast<std::size_t>(want));
}

void MemoryStream::Truncate(std::uint64_t n) {
    if (n < data_.size()) data_.resize(n);
    pos_ = std::min<std::uint64_t>(pos_, n);
}

// ---- BlockStream ----

BlockStream::~BlockStream() {
    FreeAll();
}

// Blocks are mapped one by one rather than taken from the heap: a freed block goes back to the
// system at once, wherever it lies, which is the point of handing them over one by one.
char* BlockStream::Block(std::size_t index) {
    if (index >= blocks_.size()) blocks_.resize(index + 1, nullptr);
    if (!blocks_[index]) {
        void* p =
            ::mmap(nullptr, kBlock, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) throw std::bad_alloc();
        blocks_[index] = static_cast<char*>(p);
    }
    return blocks_[index];
}

void BlockStream::FreeAll() {
    for (char* b : blocks_)
        if (b) ::munmap(b, kBlock);
    blocks_.clear();
    size_ = pos_ = 0;
}

std::size_t BlockStream::Read(void* buf, std::size_t n) {
    std::size_t done = 0;
    while (done < n && pos_ < size_) {
        const std::size_t index = static_cast<std::size_t>(pos_ / kBlock);
        const std::size_t at = static_cast<std::size_t>(pos_ % kBlock);
        const std::size_t take = static_cast<std::size_t>(
            std::min<std::uint64_t>({n - done, kBlock - at, size_ - pos_}));
        if (index < blocks_.size() && blocks_[index])
            std::memcpy(static_cast<char*>(buf) + done, blocks_[index] + at, take);
        else
            std::memset(static_cast<char*>(buf) + done, 0, take);  // a gap left by a seek
        done += take;
        pos_ += take;
    }
    return done;
}

void BlockStream::Write(const void* buf, std::size_t n) {
    if (n == 0) return;  // as a file: writing nothing past the end does not extend it
    const char* p = static_cast<const char*>(buf);
    while (n > 0) {
        const std::size_t index = static_cast<std::size_t>(pos_ / kBlock);
        const std::size_t at = static_cast<std::size_t>(pos_ % kBlock);
        const std::size_t take = std::min(n, kBlock - at);
        std::memcpy(Block(index) + at, p, take);
        p += take;
        n -= take;
        pos_ += take;
    }
    size_ = std::max(size_, pos_);
}

void BlockStream::MoveTo(Stream& out) {
    try {
        out.Reserve(size_);
        std::uint64_t left = size_;
        for (std::size_t i = 0; left > 0; ++i) {
            const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, kBlock));
            if (i < blocks_.size() && blocks_[i]) {
                out.Write(blocks_[i], n);
                ::munmap(blocks_[i], kBlock);
                blocks_[i] = nullptr;
            } else {
                const std::vector<char> zeros(n, 0);
                out.Write(zeros.data(), n);
            }
            left -= n;
        }
    } catch (...) {
        FreeAll();
        throw;
    }
    FreeAll();
}

// ---- FileStream ----

FileStream::FileStream(const std::string& path, Mode mode) : path_(path) {
    int flags = O_RDWR | O_CLOEXEC | (mode == Mode::Create ? (O_CREAT | O_TRUNC) : 0);
    fd_ = ::open(path.c_str(), flags, 0666);
    if (fd_ < 0) {
        int err = errno;
        if (mode == Mode::Create) throw Error(CannotCreateFileMessage(path, SystemReason(err)));
        throw Error("Cannot open file \"" + path + "\". " + SystemReason(err));
    }
    struct stat st {};
    if (::fstat(fd_, &st) == 0) size_ = static_cast<std::uint64_t>(st.st_size);
}

FileStream::~FileStream() {
    try {
        Close();
    } catch (...) {
        // A destructor cannot report; callers that care call Close themselves.
    }
}

void FileStream::WriteAt(const char* p, std::size_t n, std::uint64_t at) {
    std::size_t done = 0;
    while (done < n) {
        ssize_t w = ::pwrite(fd_, p + done, n - done, static_cast<off_t>(at + done));
        if (w < 0) {
            if (errno == EINTR) continue;
            throw Error("Cannot write file \"" + path_ + "\". " + SystemReason(errno));
        }
        done += static_cast<std::size_t>(w);
    }
#ifdef __linux__
    // A file written front to back goes to the disk while it grows, not all at the final
    // flush: the write-back of each finished stretch is started here and not waited for.
    if (at == behind_end_) {
        behind_end_ = at + n;
        if (behind_end_ - behind_start_ >= kWriteBehind) {
            ::sync_file_range(fd_, static_cast<off_t>(behind_start_),
                              static_cast<off_t>(behind_end_ - behind_start_),
                              SYNC_FILE_RANGE_WRITE);
            behind_start_ = behind_end_;
        }
    }
#endif
}

void FileStream::FlushBuffer() {
    if (buf_.empty()) return;
    try {
        WriteAt(buf_.data(), buf_.size(), buf_start_);
    } catch (...) {
        buf_.clear();
        throw;
    }
    buf_.clear();
}

void FileStream::Write(const void* data, std::size_t n) {
    if (fd_ < 0) throw Error("Cannot write file \"" + path_ + "\". The file is closed");
    const char* p = static_cast<const char*>(data);
    while (n > 0) {
        // Keep the buffer one contiguous run that ends at the position.
        if (!buf_.empty() && buf_start_ + buf_.size() != pos_) FlushBuffer();
        if (buf_.empty()) buf_start_ = pos_;
        if (buf_.empty() && n >= kFileBuffer) {
            WriteAt(p, n, pos_);  // one big write goes straight to the file, uncopied
            pos_ += n;
            break;
        }
        std::size_t take = std::min(n, kFileBuffer - buf_.size());
        buf_.insert(buf_.end(), p, p + take);
        p += take;
        n -= take;
        pos_ += take;
        if (buf_.size() >= kFileBuffer) FlushBuffer();
    }
    size_ = std::max(size_, pos_);
}

std::size_t FileStream::Read(void* buf, std::size_t n) {
    if (fd_ < 0) return 0;
    if (!buf_.empty()) FlushBuffer();
    std::size_t done = 0;
    while (done < n) {
        ssize_t r =
            ::pread(fd_, static_cast<char*>(buf) + done, n - done, static_cast<off_t>(pos_ + done));
        if (r < 0) {
            if (errno == EINTR) continue;
            throw Error("Cannot read file \"" + path_ + "\". " + SystemReason(errno));
        }
        if (r == 0) break;
        done += static_cast<std::size_t>(r);
    }
    pos_ += done;
    return done;
}

void FileStream::Seek(std::uint64_t pos) {
    pos_ = pos;
}

std::uint64_t FileStream::Size() const {
    return size_;
}

void FileStream::Flush(bool durable) {
    if (fd_ < 0) return;
    FlushBuffer();
    if (durable && ::fsync(fd_) != 0)
        throw Error("Cannot write file \"" + path_ + "\". " + SystemReason(errno));
}

void FileStream::Close() {
    if (fd_ < 0) return;
    int fd = fd_;
    std::exception_ptr failed;
    try {
        FlushBuffer();
    } catch (...) {
        failed = std::current_exception();
    }
    fd_ = -1;
    if (::close(fd) != 0 && !failed)
        throw Error("Cannot write file \"" + path_ + "\". " + SystemReason(errno));
    if (failed) std::rethrow_exception(failed);
}

// ---- SafeFile ----

namespace {

bool IsTempName(const char* name) {
    const std::size_t prefix = std::strlen(SafeFile::kTempPrefix);
    const std::size_t suffix = std::strlen(SafeFile::kTempSuffix);
    const std::size_t len = std::strlen(name);
    if (len != prefix + 8 + suffix) return false;
    if (std::strncmp(name, SafeFile::kTempPrefix, prefix) != 0) return false;
    if (std::strcmp(name + prefix + 8, SafeFile::kTempSuffix) != 0) return false;
    for (std::size_t i = prefix; i < prefix + 8; ++i)
        if (!std::isxdigit(static_cast<unsigned char>(name[i]))) return false;
    return true;
}

std::string TempName(const std::string& folder) {
    static thread_local std::mt19937 rng(std::random_device{}());
    char name[32];
    std::snprintf(name, sizeof name, "%s%08x%s", SafeFile::kTempPrefix,
                  static_cast<unsigned>(rng()), SafeFile::kTempSuffix);
    return folder + "/" + name;
}

// Removes the temporary files that exports killed before they finished left in the folder.
// A file in use is locked by its writer and stays.
void RemoveLeftovers(const std::string& folder) {
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return;
    while (const dirent* e = ::readdir(dir)) {
        if (!IsTempName(e->d_name)) continue;
        const std::string path = folder + "/" + e->d_name;
        int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0) continue;
        struct stat held {
        }, named{};
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &held) == 0 &&
            S_ISREG(held.st_mode) && ::lstat(path.c_str(), &named) == 0 &&
            named.st_ino == held.st_ino && named.st_dev == held.st_dev)
            ::unlink(path.c_str());
        ::close(fd);
    }
    ::closedir(dir);
}

// The file a path names: symbolic links in its last part are followed, also a dangling one,
// which names the file that the export is to create.
std::string FollowLinks(const std::string& target) {
    std::string path = target;
    for (int hops = 0;; ++hops) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
        if (hops == 40) throw Error(CannotCreateFileMessage(target, SystemReason(ELOOP)));
        std::string link(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
        ssize_t n = ::readlink(path.c_str(), link.data(), link.size());
        if (n < 0) throw Error(CannotCreateFileMessage(target, SystemReason(errno)));
        link.resize(static_cast<std::size_t>(n));
        path = link.front() == '/' ? link : FolderOf(path) + "/" + link;
    }
}

std::string CannotWriteFileMessage(const std::string& path, int err) {
    return "Cannot write file \"" + path + "\". " + SystemReason(err);
}

}  // namespace

SafeFile::SafeFile(const std::string& target) : SafeFile(target, Options{}) {}

SafeFile::SafeFile(const std::string& target, const Options& options) : target_(target) {
    if (target.empty()) throw Error(CannotCreateFileMessage(target, "No file name was given."));
    real_ = FollowLinks(target);
    folder_ = FolderOf(real_);

    struct stat st {};
    exists_ = ::stat(real_.c_str(), &st) == 0;
    if (exists_) {
        if (S_ISDIR(st.st_mode)) throw Error(CannotCreateFileMessage(target, SystemReason(EISDIR)));
        // A rename needs only the folder's permission: the file's own is checked here, as
        // opening it for writing would.
        if (::faccessat(AT_FDCWD, real_.c_str(), W_OK, AT_EACCESS) != 0)
            throw Error(CannotCreateFileMessage(target, SystemReason(errno)));
        old_mode_ = st.st_mode & 07777;
        old_uid_ = st.st_uid;
        old_gid_ = st.st_gid;
        // A device or a pipe is written to, never replaced.
        if (!S_ISREG(st.st_mode)) way_ = Way::Overwrite;
    }
    if (way_ == Way::Replace) {
        const int err = OpenTemporaryBeside(options);
        if (err == 0) return;
        if (!exists_ || (err != EACCES && err != EPERM && err != EROFS))
            throw Error(CannotCreateFileMessage(target, SystemReason(err)));
        way_ = Way::Overwrite;
    }
    int flags = O_WRONLY | O_CLOEXEC | (S_ISFIFO(st.st_mode) ? O_NONBLOCK : 0);
    target_fd_ = ::open(real_.c_str(), flags);
    if (target_fd_ < 0) throw Error(CannotCreateFileMessage(target, SystemReason(errno)));
    try {
        OpenTemporaryElsewhere();
    } catch (...) {
        ::close(target_fd_);
        target_fd_ = -1;
        throw;
    }
}

void SafeFile::KeepOwnerAndMode(int fd) const {
    if (!exists_) return;
    // Owner and group where the user may set them (the owner only as root, a group the user
    // belongs to otherwise); the bits last, since a change of owner may clear some of them.
    if (::fchown(fd, old_uid_, old_gid_) != 0) {
        [[maybe_unused]] int ignored = ::fchown(fd, static_cast<uid_t>(-1), old_gid_);
    }
    ::fchmod(fd, old_mode_);
}

// Returns 0, or the system's reason why the folder takes no new file.
int SafeFile::OpenTemporaryBeside(const Options& options) {
    RemoveLeftovers(folder_);
    int fd = -1;
#ifdef O_TMPFILE
    if (options.unnamed_temp) {
        fd = ::open(folder_.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return errno;
    }
#else
    (void)options;
#endif
    for (int attempt = 0; fd < 0; ++attempt) {
        temp_path_ = TempName(folder_);
        fd = ::open(temp_path_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) {
            const int err = errno;
            temp_path_.clear();
            if (err == EEXIST && attempt < 100) continue;
            return err;
        }
        // Another export's clean-up may have taken it between the open and the lock.
        struct stat st {};
        if (::flock(fd, LOCK_EX) != 0 || ::fstat(fd, &st) != 0 || st.st_nlink == 0) {
            ::close(fd);
            fd = -1;
            temp_path_.clear();
        }
    }
    ::flock(fd, LOCK_EX);  // an unnamed file is locked before it gets a name at Commit
    KeepOwnerAndMode(fd);
    stream_.reset(new FileStream());
    stream_->fd_ = fd;
    stream_->path_ = target_;
    return 0;
}

void SafeFile::OpenTemporaryElsewhere() {
    int fd = -1;
    const char* tmp = std::getenv("TMPDIR");
    const std::string folder = tmp && *tmp ? tmp : "/tmp";
#ifdef O_TMPFILE
    fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_EXCL | O_CLOEXEC, 0600);
#endif
    if (fd < 0) {
        // Unlinked at once: the content lives only as long as this descriptor.
        for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
            const std::string path = TempName(folder);
            fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            if (fd >= 0) ::unlink(path.c_str());
        }
    }
#ifdef __linux__
    if (fd < 0) fd = ::memfd_create("export", MFD_CLOEXEC);
#endif
    if (fd < 0) throw Error(CannotCreateFileMessage(target_, SystemReason(errno)));
    stream_.reset(new FileStream());
    stream_->fd_ = fd;
    stream_->path_ = target_;
}

SafeFile::~SafeFile() {
    Discard();
}

void SafeFile::Commit() {
    if (!stream_) throw Error(CannotCreateFileMessage(target_, "The file is not open"));
    try {
        if (way_ == Way::Replace)
            CommitReplace();
        else
            CommitOverwrite();
    } catch (...) {
        Discard();
        throw;
    }
    Discard();  // closes what is left; nothing to remove any more
}

void SafeFile::CommitReplace() {
    stream_->Flush(true);
    const int fd = stream_->fd_;
    if (temp_path_.empty()) {
        // Give the finished file a short name beside the target, then rename it over the target.
        char proc[64];
        std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd);
        for (int attempt = 0; temp_path_.empty(); ++attempt) {
            std::string name = TempName(folder_);
            int rc = ::linkat(AT_FDCWD, proc, AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW);
#ifdef AT_EMPTY_PATH
            if (rc != 0 && errno == ENOENT)  // no /proc
                rc = ::linkat(fd, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH);
#endif
            if (rc == 0) {
                temp_path_ = name;
            } else if (errno != EEXIST || attempt >= 100) {
                throw Error(CannotCreateFileMessage(target_, SystemReason(errno)));
            }
        }
    }
    if (::rename(temp_path_.c_str(), real_.c_str()) != 0)
        throw Error(CannotCreateFileMessage(target_, SystemReason(errno)));
    temp_path_.clear();
    // The new name on disk too, so that a power cut cannot bring the old file back.
    int dir = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

void SafeFile::CommitOverwrite() {
    stream_->Flush(false);
    const int from = stream_->fd_;
    const std::uint64_t size = stream_->Size();
    struct stat st {};
    const bool regular = ::fstat(target_fd_, &st) == 0 && S_ISREG(st.st_mode);
    if (regular) {
#ifdef __linux__
        // Claim the space first, so that a full disk fails before the old content is touched.
        if (size > 0 && ::fallocate(target_fd_, 0, 0, static_cast<off_t>(size)) != 0 &&
            errno == ENOSPC)
            throw Error(CannotWriteFileMessage(target_, ENOSPC));
#endif
    } else {
        // A pipe was opened without blocking only so that opening could not hang.
        ::fcntl(target_fd_, F_SETFL, ::fcntl(target_fd_, F_GETFL) & ~O_NONBLOCK);
    }
    std::vector<char> buf(kFileBuffer);
    std::uint64_t at = 0;
    while (at < size) {
        const std::size_t want =
            static_cast<std::size_t>(std::min<std::uint64_t>(buf.size(), size - at));
        ssize_t r = ::pread(from, buf.data(), want, static_cast<off_t>(at));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) throw Error(CannotWriteFileMessage(target_, r < 0 ? errno : EIO));
        std::size_t done = 0;
        while (done < static_cast<std::size_t>(r)) {
            ssize_t w = regular ? ::pwrite(target_fd_, buf.data() + done, r - done,
                                           static_cast<off_t>(at + done))
                                : ::write(target_fd_, buf.data() + done, r - done);
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) throw Error(CannotWriteFileMessage(target_, w < 0 ? errno : EIO));
            done += static_cast<std::size_t>(w);
        }
        at += static_cast<std::uint64_t>(r);
    }
    if (regular) {
        if (::ftruncate(target_fd_, static_cast<off_t>(size)) != 0 || ::fsync(target_fd_) != 0)
            throw Error(CannotWriteFileMessage(target_, errno));
    }
    const int fd = target_fd_;
    target_fd_ = -1;
    if (::close(fd) != 0) throw Error(CannotWriteFileMessage(target_, errno));
}

void SafeFile::Discard() {
    if (stream_) {
        try {
            stream_->Close();
        } catch (...) {
            // The bytes are being thrown away anyway.
        }
        stream_.reset();
    }
    if (!temp_path_.empty()) {
        ::unlink(temp_path_.c_str());
        temp_path_.clear();
    }
    if (target_fd_ >= 0) {
        ::close(target_fd_);
        target_fd_ = -1;
    }
}

}  // namespace qs
