// SPDX-License-Identifier: Apache-2.0
// On POSIX systems: the path walked folder by folder from descriptors, links followed where the
// system would follow them, other users' files in shared folders left alone, the temporary file
// unnamed where Linux allows it, locked with flock while named, renamed over the target, owner
// and mode kept; devices, pipes, standard output and files with several names written in place,
// one writer at a time.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#ifdef __linux__
#include <linux/magic.h>
#include <sys/vfs.h>
#endif
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "export/os/replacement.h"
#include "export/os/temp_name.h"
#include "export/os/wait_interrupt.h"
#include "export/types.h"

namespace qs::os {

namespace {

constexpr std::size_t kCopyBuffer = 1 << 20;
// A pipe given as the target with no reader yet: its reader, started with the export, has come
// by the time the workbook is complete, or comes soon after; after this long, nobody is coming.
// Both waits end early when the program cancels (WaitInterrupt).
constexpr int kReaderWaitMs = 30000;
constexpr int kReaderPollMs = 20;
// Another export writing the same file in place holds it about as long as its copy takes.
constexpr int kLockWaitMs = 30000;

std::string FolderOf(const std::string& path) {
    auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// A path as the walk below spells it: "" is the working folder, "/" the root.
std::string Join(const std::string& folder, const std::string& name) {
    if (folder.empty()) return name;
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

std::string CannotCreate(const std::string& target, int err) {
    return "Cannot create file \"" + target + "\". " + Reason(err);
}

std::string CannotWrite(const std::string& target, int err) {
    return "Cannot write file \"" + target + "\". " + Reason(err);
}

// A descriptor closed when it goes out of scope, unless released.
class Fd {
  public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() { Reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    void Reset(int fd = -1) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }
    int Release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }

  private:
    int fd_;
};

// Removes the temporary files that exports killed before they finished left in the folder.
// A file in use is locked by its writer and stays.
void RemoveLeftovers(int folder) {
    const int listed = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listed < 0) return;
    DIR* dir = ::fdopendir(listed);
    if (!dir) {
        ::close(listed);
        return;
    }
    while (const dirent* e = ::readdir(dir)) {
        if (!IsTempName(e->d_name)) continue;
        int fd = ::openat(folder, e->d_name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0) continue;
        struct stat held {
        }, named{};
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &held) == 0 &&
            S_ISREG(held.st_mode) &&
            ::fstatat(folder, e->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
            named.st_ino == held.st_ino && named.st_dev == held.st_dev)
            ::unlinkat(folder, e->d_name, 0);
        ::close(fd);
    }
    ::closedir(dir);
}

// A folder every user may write to and only owners may delete from, like /tmp: another user
// may have planted a name there to turn a write against the writer's files.
bool IsShared(const struct stat& folder) {
    return (folder.st_mode & S_ISVTX) && (folder.st_mode & S_IWOTH);
}

// A link in a shared folder is followed only when it belongs to the follower or to the folder's
// owner, the rule Linux applies with fs.protected_symlinks; kept whatever that setting says,
// since the links are resolved here and the system never sees them. The rule holds for every
// part of the path, the folders on the way as well as the file.
void CheckMayFollow(const std::string& target, const std::string& link, const struct stat& link_st,
                    int folder_fd) {
    struct stat folder {};
    if (::fstat(folder_fd, &folder) != 0) throw Error(CannotCreate(target, errno));
    if (!IsShared(folder) || link_st.st_uid == ::geteuid() || link_st.st_uid == folder.st_uid)
        return;
    throw Error("Cannot create file \"" + target + "\". The symbolic link \"" + link +
                "\" belongs to another user and lies in a folder that every user may write to, "
                "so it is not followed.");
}

// An existing file in a shared folder is written only when it belongs to the writer or to the
// folder's owner, the rule Linux applies with fs.protected_regular: another user's file there
// may be a trap laid for whoever writes it, and the workbook would be theirs to read.
void CheckMayWrite(const std::string& target, const std::string& path, const struct stat& st,
                   int folder_fd) {
    struct stat folder {};
    if (::fstat(folder_fd, &folder) != 0) throw Error(CannotCreate(target, errno));
    if (!IsShared(folder) || st.st_uid == ::geteuid() || st.st_uid == folder.st_uid) return;
    throw Error("Cannot create file \"" + target + "\". The file \"" + path +
                "\" belongs to another user and lies in a folder that every user may write to, "
                "so it is not written.");
}

// A link that the system resolves itself (/proc/self/fd/1, which /dev/stdout names): it does
// not name a path, and what it stands for is written to in place.
bool IsSystemFolder(int folder_fd) {
#ifdef __linux__
    struct statfs fs {};
    return ::fstatfs(folder_fd, &fs) == 0 && fs.f_type == PROC_SUPER_MAGIC;
#else
    (void)folder_fd;
    return false;
#endif
}

// The descriptor of this process that a system link stands for, or -1.
int OwnDescriptor(const std::string& link) {
    char* folder = ::realpath(FolderOf(link).c_str(), nullptr);
    if (!folder) return -1;
    const std::string real = folder;
    std::free(folder);
    const std::string own = "/proc/" + std::to_string(::getpid()) + "/";
    if (real.compare(0, own.size(), own) != 0 || real.size() < 3 ||
        real.compare(real.size() - 3, 3, "/fd") != 0)
        return -1;
    const std::string name = link.substr(link.find_last_of('/') + 1);
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos ||
        name.size() > 9)
        return -1;
    const int fd = std::atoi(name.c_str());
    return ::fcntl(fd, F_GETFD) == -1 ? -1 : fd;
}

// Opens a pipe for writing without waiting for its reader: -1 with ENXIO while it has none.
// Writes then wait for the reader as usual.
int OpenPipe(int folder, const std::string& name) {
    const int fd = ::openat(folder, name.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
    if (fd >= 0) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

struct Followed {
    int folder = -1;      // the folder the file lies in, opened by descriptor (O_PATH)
    std::string path;     // the file the target names, as followed
    std::string name;     // its last part
    bool system = false;  // path is a link the system resolves: written through, in place
};

std::vector<std::string> PartsOf(const std::string& path) {
    std::vector<std::string> parts;
    std::size_t at = 0;
    while (at <= path.size()) {
        const std::size_t slash = std::min(path.find('/', at), path.size());
        if (slash > at) parts.push_back(path.substr(at, slash - at));
        at = slash + 1;
    }
    return parts;
}

// The file a path names, found part by part from descriptors, so that no folder on the way is
// swapped between a check and its use. Symbolic links are followed under the rule above, also a
// dangling last one, which names the file that the export is to create.
Followed FollowLinks(const std::string& target) {
    // A name that ends in a slash names a folder.
    if (target.back() == '/') throw Error(CannotCreate(target, EISDIR));
    const bool absolute = target.front() == '/';
    Fd folder(::open(absolute ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() < 0) throw Error(CannotCreate(target, errno));
    std::string folder_path = absolute ? "/" : "";
    std::vector<std::string> left = PartsOf(target);  // the parts still to walk
    std::reverse(left.begin(), left.end());
    for (int hops = 0; !left.empty();) {
        const std::string part = left.back();
        left.pop_back();
        const bool last = left.empty();
        const std::string path = Join(folder_path, part);
        struct stat st {};
        if (::fstatat(folder.get(), part.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (last && errno == ENOENT && part != "." && part != "..")
                return {folder.Release(), path, part};
            throw Error(CannotCreate(target, errno));
        }
        if (S_ISLNK(st.st_mode)) {
            CheckMayFollow(target, path, st, folder.get());
            if (last && IsSystemFolder(folder.get())) return {folder.Release(), path, part, true};
            if (++hops > 40) throw Error(CannotCreate(target, ELOOP));
            std::string link(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
            const ssize_t n = ::readlinkat(folder.get(), part.c_str(), link.data(), link.size());
            if (n <= 0) throw Error(CannotCreate(target, n < 0 ? errno : ENOENT));
            link.resize(static_cast<std::size_t>(n));
            if (link.back() == '/' && last) throw Error(CannotCreate(target, EISDIR));
            if (link.front() == '/') {
                folder.Reset(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
                if (folder.get() < 0) throw Error(CannotCreate(target, errno));
                folder_path = "/";
            }
            const std::vector<std::string> linked = PartsOf(link);
            left.insert(left.end(), linked.rbegin(), linked.rend());
            continue;
        }
        if (last) {
            if (S_ISDIR(st.st_mode)) throw Error(CannotCreate(target, EISDIR));
            CheckMayWrite(target, path, st, folder.get());
            return {folder.Release(), path, part};
        }
        if (!S_ISDIR(st.st_mode)) throw Error(CannotCreate(target, ENOTDIR));
        const int next =
            ::openat(folder.get(), part.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0) throw Error(CannotCreate(target, errno));
        folder.Reset(next);
        folder_path = path;
    }
    throw Error(CannotCreate(target, EISDIR));  // "/", or every part was "." or ".."
}

}  // namespace

struct Replacement::State {
    enum class Way {
        Replace,    // a temporary file in the target's folder takes the target's place
        Overwrite,  // the content is copied into the target, which stays the same file
    };
    ~State() {
        if (folder >= 0) ::close(folder);
    }
    int OpenTemporaryBeside(bool unnamed_temp);
    void OpenTemporaryElsewhere();
    void OpenTarget(const struct stat& st, int own_fd);
    void KeepOwnerAndMode(int fd) const;
    void CommitReplace();
    void CommitOverwrite();
    void LockTarget();

    std::string target;     // as the user named it
    std::string real;       // the file it names, links followed
    std::string name;       // real's last part
    std::string temp_name;  // the named temporary file in the folder, while it has a name
    Way way = Way::Replace;
    bool exists = false;
    bool system = false;          // real is a link the system resolves
    bool sequential = false;      // Overwrite: written front to back, never resized (a pipe)
    bool open_at_commit = false;  // Overwrite: a pipe with no reader yet, opened at Commit
    unsigned old_mode = 0;
    unsigned old_uid = 0;
    unsigned old_gid = 0;
    int folder = -1;     // real's folder (O_PATH): every later step starts from it
    int fd = -1;         // the temporary file
    int target_fd = -1;  // Overwrite: the target, open for writing from the start
};

Replacement::Replacement(const std::string& target, bool unnamed_temp)
    : s_(std::make_unique<State>()) {
    State& s = *s_;
    s.target = target;
    if (target.empty()) throw Error(CannotCreate(target, ENOENT));
    Followed followed = FollowLinks(target);
    s.folder = followed.folder;
    s.real = followed.path;
    s.name = followed.name;
    s.system = followed.system;
    const int own_fd = s.system ? OwnDescriptor(s.real) : -1;

    struct stat st {};
    // What the system resolves itself is followed; any other name is one the walk checked.
    s.exists = own_fd >= 0 ? ::fstat(own_fd, &st) == 0
                           : ::fstatat(s.folder, s.name.c_str(), &st,
                                       s.system ? 0 : AT_SYMLINK_NOFOLLOW) == 0;
    if (s.system && !s.exists) throw Error(CannotCreate(target, errno));
    if (s.exists) {
        if (S_ISDIR(st.st_mode)) throw Error(CannotCreate(target, EISDIR));
        // A rename needs only the folder's permission: the file's own is checked here, as
        // opening it for writing would. A descriptor of ours says so itself.
        if (own_fd >= 0) {
            if ((::fcntl(own_fd, F_GETFL) & O_ACCMODE) == O_RDONLY)
                throw Error(CannotCreate(target, EBADF));
        } else if (::faccessat(s.folder, s.name.c_str(), W_OK, AT_EACCESS) != 0) {
            throw Error(CannotCreate(target, errno));
        }
        s.old_mode = st.st_mode & 07777;
        s.old_uid = st.st_uid;
        s.old_gid = st.st_gid;
        // Written to in place, never replaced: a device, a pipe, what the system resolves
        // itself (standard output), and a file with more names than this one, which must all
        // keep seeing the same file.
        if (!S_ISREG(st.st_mode) || s.system || st.st_nlink > 1) s.way = State::Way::Overwrite;
    }
    bool beside_refused = false;
    if (s.way == State::Way::Replace) {
        const int err = s.OpenTemporaryBeside(unnamed_temp);
        if (err == 0) return;
        if (!s.exists || (err != EACCES && err != EPERM && err != EROFS))
            throw Error(CannotCreate(target, err));
        s.way = State::Way::Overwrite;
        beside_refused = true;
    }
    try {
        s.OpenTarget(st, own_fd);
        // Beside the target where the folder allows, so that a large workbook need not fit
        // in the temporary folder.
        if (beside_refused || s.sequential || s.OpenTemporaryBeside(unnamed_temp) != 0)
            s.OpenTemporaryElsewhere();
    } catch (...) {
        Discard();
        throw;
    }
}

void Replacement::State::OpenTarget(const struct stat& st, int own_fd) {
    // A descriptor of this process is written where it stands, as the shell that gave it set
    // it up (a file opened to append goes on appending); a pipe or device front to back.
    sequential = own_fd >= 0 || !S_ISREG(st.st_mode);
    if (own_fd >= 0) {
        target_fd = ::fcntl(own_fd, F_DUPFD_CLOEXEC, 0);
    } else if (S_ISFIFO(st.st_mode) && !system) {
        target_fd = OpenPipe(folder, name);
        if (target_fd < 0 && errno == ENXIO) {
            open_at_commit = true;
            return;
        }
    } else {
        target_fd =
            ::openat(folder, name.c_str(), O_WRONLY | O_CLOEXEC | (system ? 0 : O_NOFOLLOW));
    }
    if (target_fd < 0) throw Error(CannotCreate(target, errno));
}

Replacement::~Replacement() {
    Discard();
}

File Replacement::file() const {
    return s_->fd;
}

void Replacement::State::KeepOwnerAndMode(int to) const {
    if (!exists) return;
    // Owner and group where the user may set them (the owner only as root, a group the user
    // belongs to otherwise); the bits last, since a change of owner may clear some of them.
    if (::fchown(to, old_uid, old_gid) != 0) {
        [[maybe_unused]] int ignored = ::fchown(to, static_cast<uid_t>(-1), old_gid);
    }
    ::fchmod(to, old_mode);
}

// Returns 0, or the system's reason why the folder takes no new file.
int Replacement::State::OpenTemporaryBeside(bool unnamed_temp) {
    RemoveLeftovers(folder);
#ifdef O_TMPFILE
    if (unnamed_temp) {
        fd = ::openat(folder, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return errno;
    }
#else
    (void)unnamed_temp;
#endif
    for (int attempt = 0; fd < 0; ++attempt) {
        temp_name = TempName();
        fd = ::openat(folder, temp_name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) {
            const int err = errno;
            temp_name.clear();
            if (err == EEXIST && attempt < 100) continue;
            return err;
        }
        // Another export's clean-up may have taken it between the open and the lock.
        struct stat st {};
        if (::flock(fd, LOCK_EX) != 0 || ::fstat(fd, &st) != 0 || st.st_nlink == 0) {
            ::close(fd);
            fd = -1;
            temp_name.clear();
        }
    }
    ::flock(fd, LOCK_EX);  // an unnamed file is locked before it gets a name at Commit
    KeepOwnerAndMode(fd);
    return 0;
}

void Replacement::State::OpenTemporaryElsewhere() {
    const char* tmp = std::getenv("TMPDIR");
    const std::string elsewhere = tmp && *tmp ? tmp : "/tmp";
#ifdef O_TMPFILE
    fd = ::open(elsewhere.c_str(), O_TMPFILE | O_RDWR | O_EXCL | O_CLOEXEC, 0600);
#endif
    if (fd < 0) {
        // Unlinked at once: the content lives only as long as this descriptor.
        for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
            const std::string path = elsewhere + "/" + TempName();
            fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            if (fd >= 0) ::unlink(path.c_str());
        }
    }
#ifdef __linux__
    if (fd < 0) fd = ::memfd_create("export", MFD_CLOEXEC);
#endif
    if (fd < 0) throw Error(CannotCreate(target, errno));
}

void Replacement::Commit() {
    if (s_->fd < 0) throw Error("Cannot create file \"" + s_->target + "\". The file is not open");
    if (s_->way == State::Way::Replace)
        s_->CommitReplace();
    else
        s_->CommitOverwrite();
}

void Replacement::State::CommitReplace() {
    if (::fsync(fd) != 0) throw Error(CannotWrite(target, errno));
    if (temp_name.empty()) {
        // Give the finished file a short name beside the target, then rename it over the target.
        char proc[64];
        std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd);
        for (int attempt = 0; temp_name.empty(); ++attempt) {
            std::string candidate = TempName();
            int rc = ::linkat(AT_FDCWD, proc, folder, candidate.c_str(), AT_SYMLINK_FOLLOW);
#ifdef AT_EMPTY_PATH
            if (rc != 0 && errno == ENOENT)  // no /proc
                rc = ::linkat(fd, "", folder, candidate.c_str(), AT_EMPTY_PATH);
#endif
            if (rc == 0) {
                temp_name = candidate;
            } else if (errno != EEXIST || attempt >= 100) {
                throw Error(CannotCreate(target, errno));
            }
        }
    }
    if (::renameat(folder, temp_name.c_str(), folder, name.c_str()) != 0)
        throw Error(CannotCreate(target, errno));
    temp_name.clear();
    // The new name on disk too, so that a power cut cannot bring the old file back.
    int dir = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

// Several exports writing one file in place at once would interleave their bytes: each holds
// the file's lock while it writes. A holder that keeps it past the wait is reported; a cancel
// ends the wait before anything is written.
void Replacement::State::LockTarget() {
    struct stat st {};
    if (::fstat(target_fd, &st) != 0 || !(S_ISREG(st.st_mode) || S_ISFIFO(st.st_mode))) return;
    for (int waited = 0; ::flock(target_fd, LOCK_EX | LOCK_NB) != 0; waited += kReaderPollMs) {
        if (errno == EINTR) continue;
        if (errno != EWOULDBLOCK) return;  // a file system without locks: written as before
        if (waited >= kLockWaitMs) {
            const std::string seconds = std::to_string(kLockWaitMs / 1000);
            throw Error("Cannot write file \"" + target + "\". Another program kept it locked " +
                        "for writing for " + seconds + " seconds.");
        }
        InterruptibleSleep(kReaderPollMs);
    }
}

void Replacement::State::CommitOverwrite() {
    const int from = fd;
    struct stat held {};
    if (::fstat(from, &held) != 0) throw Error(CannotWrite(target, errno));
    const std::uint64_t size = static_cast<std::uint64_t>(held.st_size);
    if (open_at_commit) {
        // The workbook is complete: now the export waits for the pipe's reader, a while only.
        for (int waited = 0; target_fd < 0; waited += kReaderPollMs) {
            target_fd = OpenPipe(folder, name);
            if (target_fd >= 0) break;
            if (errno != ENXIO) throw Error(CannotWrite(target, errno));
            if (waited >= kReaderWaitMs) {
                const std::string seconds = std::to_string(kReaderWaitMs / 1000);
                throw Error("Cannot write file \"" + target + "\". No program opened the pipe " +
                            "for reading within " + seconds + " seconds.");
            }
            InterruptibleSleep(kReaderPollMs);
        }
        open_at_commit = false;
    }
    LockTarget();
#ifdef __linux__
    // Claim the space first, so that a full disk fails before the old content is touched.
    if (!sequential && size > 0 && ::fallocate(target_fd, 0, 0, static_cast<off_t>(size)) != 0 &&
        errno == ENOSPC)
        throw Error(CannotWrite(target, ENOSPC));
#endif
    std::vector<char> buf(kCopyBuffer);
    std::uint64_t at = 0;
    while (at < size) {
        const std::size_t want =
            static_cast<std::size_t>(std::min<std::uint64_t>(buf.size(), size - at));
        ssize_t r = ::pread(from, buf.data(), want, static_cast<off_t>(at));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) throw Error(CannotWrite(target, r < 0 ? errno : EIO));
        std::size_t done = 0;
        while (done < static_cast<std::size_t>(r)) {
            ssize_t w = sequential ? ::write(target_fd, buf.data() + done, r - done)
                                   : ::pwrite(target_fd, buf.data() + done, r - done,
                                              static_cast<off_t>(at + done));
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) throw Error(CannotWrite(target, w < 0 ? errno : EIO));
            done += static_cast<std::size_t>(w);
        }
        at += static_cast<std::uint64_t>(r);
    }
    if (!sequential && ::ftruncate(target_fd, static_cast<off_t>(size)) != 0)
        throw Error(CannotWrite(target, errno));
    struct stat st {};
    if (::fstat(target_fd, &st) == 0 && S_ISREG(st.st_mode) && ::fsync(target_fd) != 0)
        throw Error(CannotWrite(target, errno));
    // Standard output's description outlives this descriptor: the lock goes explicitly.
    ::flock(target_fd, LOCK_UN);
    const int closing = target_fd;
    target_fd = -1;
    if (::close(closing) != 0) throw Error(CannotWrite(target, errno));
}

void Replacement::Discard() {
    State& s = *s_;
    if (s.fd >= 0) {
        ::close(s.fd);
        s.fd = -1;
    }
    if (!s.temp_name.empty()) {
        ::unlinkat(s.folder, s.temp_name.c_str(), 0);
        s.temp_name.clear();
    }
    if (s.target_fd >= 0) {
        ::close(s.target_fd);
        s.target_fd = -1;
    }
}

}  // namespace qs::os
