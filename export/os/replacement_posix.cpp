// On POSIX systems: links followed where the system would follow them, the temporary file unnamed
// where Linux allows it, locked with flock while named, renamed over the target, owner and mode
// kept; devices, pipes, standard output and files with several names written in place.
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
#include "export/types.h"

namespace qs::os {

namespace {

constexpr std::size_t kCopyBuffer = 1 << 20;
// A pipe given as the target with no reader yet: its reader, started with the export, has come
// by the time the workbook is complete, or comes soon after; after this long, nobody is coming.
constexpr int kReaderWaitMs = 30000;
constexpr int kReaderPollMs = 20;

std::string FolderOf(const std::string& path) {
    auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string CannotCreate(const std::string& target, int err) {
    return "Cannot create file \"" + target + "\". " + Reason(err);
}

std::string CannotWrite(const std::string& target, int err) {
    return "Cannot write file \"" + target + "\". " + Reason(err);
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

// The link's folder is one every user may write to and only owners may delete from, like /tmp:
// another user may have planted the link there to turn a write against the follower's files.
// Such a link is followed only when it belongs to the follower or to the folder's owner, the rule
// Linux applies with fs.protected_symlinks; kept whatever that setting says, since the link is
// resolved here and the system never sees it.
void CheckMayFollow(const std::string& target, const std::string& link,
                    const struct stat& link_st) {
    struct stat folder {};
    if (::stat(FolderOf(link).c_str(), &folder) != 0) throw Error(CannotCreate(target, errno));
    const bool shared = (folder.st_mode & S_ISVTX) && (folder.st_mode & S_IWOTH);
    if (!shared || link_st.st_uid == ::geteuid() || link_st.st_uid == folder.st_uid) return;
    throw Error("Cannot create file \"" + target + "\". The symbolic link \"" + link +
                "\" belongs to another user and lies in a folder that every user may write to, "
                "so it is not followed.");
}

// A link that the system resolves itself (/proc/self/fd/1, which /dev/stdout names): it does
// not name a path, and what it stands for is written to in place.
bool IsSystemLink(const std::string& link) {
#ifdef __linux__
    struct statfs fs {};
    return ::statfs(FolderOf(link).c_str(), &fs) == 0 && fs.f_type == PROC_SUPER_MAGIC;
#else
    (void)link;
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
int OpenPipe(const std::string& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd >= 0) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

struct Followed {
    std::string path;     // the file the target names
    bool system = false;  // path is a link the system resolves: written through, in place
};

// The file a path names: symbolic links in its last part are followed, also a dangling one,
// which names the file that the export is to create.
Followed FollowLinks(const std::string& target) {
    std::string path = target;
    for (int hops = 0;; ++hops) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return {path};
        CheckMayFollow(target, path, st);
        if (IsSystemLink(path)) return {path, true};
        if (hops == 40) throw Error(CannotCreate(target, ELOOP));
        std::string link(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
        ssize_t n = ::readlink(path.c_str(), link.data(), link.size());
        if (n < 0) throw Error(CannotCreate(target, errno));
        link.resize(static_cast<std::size_t>(n));
        path = link.front() == '/' ? link : FolderOf(path) + "/" + link;
    }
}

}  // namespace

struct Replacement::State {
    enum class Way {
        Replace,    // a temporary file in the target's folder takes the target's place
        Overwrite,  // the content is copied into the target, which stays the same file
    };
    int OpenTemporaryBeside(bool unnamed_temp);
    void OpenTemporaryElsewhere();
    void OpenTarget(const struct stat& st, int own_fd);
    void KeepOwnerAndMode(int fd) const;
    void CommitReplace();
    void CommitOverwrite();

    std::string target;     // as the user named it
    std::string real;       // the file it names, links followed
    std::string folder;     // real's folder
    std::string temp_path;  // the named temporary file, while it has a name
    Way way = Way::Replace;
    bool exists = false;
    bool sequential = false;      // Overwrite: written front to back, never resized (a pipe)
    bool open_at_commit = false;  // Overwrite: a pipe with no reader yet, opened at Commit
    unsigned old_mode = 0;
    unsigned old_uid = 0;
    unsigned old_gid = 0;
    int fd = -1;         // the temporary file
    int target_fd = -1;  // Overwrite: the target, open for writing from the start
};

Replacement::Replacement(const std::string& target, bool unnamed_temp)
    : s_(std::make_unique<State>()) {
    State& s = *s_;
    s.target = target;
    const Followed followed = FollowLinks(target);
    s.real = followed.path;
    s.folder = FolderOf(s.real);
    const int own_fd = followed.system ? OwnDescriptor(s.real) : -1;

    struct stat st {};
    s.exists = own_fd >= 0 ? ::fstat(own_fd, &st) == 0 : ::stat(s.real.c_str(), &st) == 0;
    if (followed.system && !s.exists) throw Error(CannotCreate(target, errno));
    if (s.exists) {
        if (S_ISDIR(st.st_mode)) throw Error(CannotCreate(target, EISDIR));
        // A rename needs only the folder's permission: the file's own is checked here, as
        // opening it for writing would. A descriptor of ours says so itself.
        if (own_fd >= 0) {
            if ((::fcntl(own_fd, F_GETFL) & O_ACCMODE) == O_RDONLY)
                throw Error(CannotCreate(target, EBADF));
        } else if (::faccessat(AT_FDCWD, s.real.c_str(), W_OK, AT_EACCESS) != 0) {
            throw Error(CannotCreate(target, errno));
        }
        s.old_mode = st.st_mode & 07777;
        s.old_uid = st.st_uid;
        s.old_gid = st.st_gid;
        // Written to in place, never replaced: a device, a pipe, what the system resolves
        // itself (standard output), and a file with more names than this one, which must all
        // keep seeing the same file.
        if (!S_ISREG(st.st_mode) || followed.system || st.st_nlink > 1)
            s.way = State::Way::Overwrite;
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
    } else if (S_ISFIFO(st.st_mode)) {
        target_fd = OpenPipe(real);
        if (target_fd < 0 && errno == ENXIO) {
            open_at_commit = true;
            return;
        }
    } else {
        target_fd = ::open(real.c_str(), O_WRONLY | O_CLOEXEC);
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
        fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return errno;
    }
#else
    (void)unnamed_temp;
#endif
    for (int attempt = 0; fd < 0; ++attempt) {
        temp_path = folder + "/" + TempName();
        fd = ::open(temp_path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) {
            const int err = errno;
            temp_path.clear();
            if (err == EEXIST && attempt < 100) continue;
            return err;
        }
        // Another export's clean-up may have taken it between the open and the lock.
        struct stat st {};
        if (::flock(fd, LOCK_EX) != 0 || ::fstat(fd, &st) != 0 || st.st_nlink == 0) {
            ::close(fd);
            fd = -1;
            temp_path.clear();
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
    if (temp_path.empty()) {
        // Give the finished file a short name beside the target, then rename it over the target.
        char proc[64];
        std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd);
        for (int attempt = 0; temp_path.empty(); ++attempt) {
            std::string name = folder + "/" + TempName();
            int rc = ::linkat(AT_FDCWD, proc, AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW);
#ifdef AT_EMPTY_PATH
            if (rc != 0 && errno == ENOENT)  // no /proc
                rc = ::linkat(fd, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH);
#endif
            if (rc == 0) {
                temp_path = name;
            } else if (errno != EEXIST || attempt >= 100) {
                throw Error(CannotCreate(target, errno));
            }
        }
    }
    if (::rename(temp_path.c_str(), real.c_str()) != 0) throw Error(CannotCreate(target, errno));
    temp_path.clear();
    // The new name on disk too, so that a power cut cannot bring the old file back.
    int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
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
            target_fd = OpenPipe(real);
            if (target_fd >= 0) break;
            if (errno != ENXIO) throw Error(CannotWrite(target, errno));
            if (waited >= kReaderWaitMs) {
                const std::string seconds = std::to_string(kReaderWaitMs / 1000);
                throw Error("Cannot write file \"" + target + "\". No program opened the pipe " +
                            "for reading within " + seconds + " seconds.");
            }
            ::usleep(kReaderPollMs * 1000);
        }
        open_at_commit = false;
    }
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
    if (!s.temp_path.empty()) {
        ::unlink(s.temp_path.c_str());
        s.temp_path.clear();
    }
    if (s.target_fd >= 0) {
        ::close(s.target_fd);
        s.target_fd = -1;
    }
}

}  // namespace qs::os
