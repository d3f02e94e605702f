// SPDX-License-Identifier: Apache-2.0
// Whole exports to files on POSIX systems: permissions, owners, links, other users, special
// files, limits and killed writers, and that none of them damages the target.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "export/grid_export.h"
#include "export/memory_grid.h"
#include "export/safe_file.h"
#include "tests/test_util.h"
#include "tests/xlsx/export_file_util.h"
#include "xlsx/grid_export_as_xlsx.h"

using namespace qs;
using namespace qs::test::exports;

namespace {

TEST(ExportFile, ReplacesAnExistingFileAndKeepsItsPermissions) {
    test::TempDir dir;
    const std::string path = dir.File("out.xlsx");
    test::WriteFile(path, "old content");
    ::chmod(path.c_str(), 0640);
    MemoryDataset ds({{"ID", ftInteger}});
    ds.AddRow({StoredValue::Int(7)});
    MemoryGrid grid(&ds);
    Save(grid, path);
    EXPECT_EQ(test::ReadZip(test::ReadFile(path)).size(), 9u);
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST(ExportFile, UnwritableFolderNamesTheTarget) {
    if (::geteuid() == 0) {
        // root writes anywhere; a path under a regular file can never be created.
        test::TempDir dir;
        test::WriteFile(dir.File("plain"), "x");
        MemoryDataset ds({{"ID", ftInteger}});
        MemoryGrid grid(&ds);
        const std::string target = dir.File("plain") + "/out.xlsx";
        EXPECT_EQ(ErrorText([&] { Save(grid, target); }),
                  "Cannot create file \"" + target + "\". Not a directory");
        return;
    }
    test::TempDir dir;
    ::chmod(dir.Path().c_str(), 0500);
    MemoryDataset ds({{"ID", ftInteger}});
    MemoryGrid grid(&ds);
    const std::string target = dir.File("out.xlsx");
    EXPECT_EQ(ErrorText([&] { Save(grid, target); }),
              "Cannot create file \"" + target + "\". Permission denied");
}

// ---- the target is the user's file ----

constexpr uid_t kNobody = 65534;
constexpr gid_t kNogroup = 65534;

struct ChildResult {
    bool ran = false;  // false: the child could not become the user it was asked to be
    std::string output;
};

// Runs body in a child process, as the user nobody when drop is set and we are root, and returns
// what it returns. The child may also be killed by the caller, through started: it gets a pipe
// to announce that it is under way.
ChildResult InChild(bool drop, const std::function<std::string(int announce)>& body,
                    const std::function<void(pid_t child, int announced)>& meanwhile = {}) {
    int result[2], announce[2];
    if (::pipe(result) != 0 || ::pipe(announce) != 0) throw std::runtime_error("pipe failed");
    const pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        ::close(result[0]);
        ::close(announce[0]);
        std::string out;
        if (drop && ::geteuid() == 0 &&
            (::setgroups(0, nullptr) != 0 || ::setgid(kNogroup) != 0 || ::setuid(kNobody) != 0))
            ::_exit(3);
        try {
            out = body(announce[1]);
        } catch (const std::exception& e) {
            out = e.what();
        }
        const char* p = out.data();
        for (std::size_t left = out.size(); left > 0;) {
            const ssize_t w = ::write(result[1], p, left);
            if (w <= 0) break;
            p += w;
            left -= static_cast<std::size_t>(w);
        }
        ::_exit(0);
    }
    ::close(result[1]);
    ::close(announce[1]);
    if (meanwhile) meanwhile(pid, announce[0]);
    ChildResult r;
    char buf[4096];
    for (ssize_t n; (n = ::read(result[0], buf, sizeof buf)) > 0;) r.output.append(buf, n);
    ::close(result[0]);
    ::close(announce[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    r.ran = !(WIFEXITED(status) && WEXITSTATUS(status) == 3);
    return r;
}

// A folder that the user nobody owns, inside a temporary folder that nobody may enter.
std::string NobodysFolder(const test::TempDir& dir, const std::string& name = "work") {
    const std::string folder = dir.File(name);
    std::filesystem::create_directory(folder);
    ::chmod(dir.Path().c_str(), 0711);
    if (::geteuid() == 0 && ::chown(folder.c_str(), kNobody, kNogroup) != 0)
        throw std::runtime_error("chown failed");
    return folder;
}

// A folder "shared" in dir that owner owns, with mode, as /tmp is shared (01777); dir itself
// may be entered by every user.
std::string SharedFolder(const test::TempDir& dir, uid_t owner, mode_t mode) {
    ::chmod(dir.Path().c_str(), 0755);
    const std::string shared = dir.File("shared");
    std::filesystem::create_directory(shared);
    if (::chown(shared.c_str(), owner, kNogroup) != 0 || ::chmod(shared.c_str(), mode) != 0)
        throw std::runtime_error("cannot set up " + shared);
    return shared;
}

struct stat StatOf(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) throw std::runtime_error("cannot stat " + path);
    return st;
}

TEST(ExportTarget, ReadOnlyTargetIsRefusedAndUntouched) {
    test::TempDir dir;
    const std::string folder = NobodysFolder(dir);
    const std::string target = folder + "/locked.xlsx";
    test::WriteFile(target, kOld);
    ::chmod(target.c_str(), 0444);
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(target.c_str(), kNobody, kNogroup), 0);
    }
    const ChildResult r = InChild(true, [&](int) { return SaveOneRecord(target); });
    if (!r.ran) GTEST_SKIP() << "cannot run as the user nobody";
    EXPECT_EQ(r.output, "Cannot create file \"" + target + "\". Permission denied");
    EXPECT_EQ(test::ReadFile(target), kOld);
    EXPECT_EQ(StatOf(target).st_mode & 07777, 0444u);
    EXPECT_EQ(FolderListing(folder), std::vector<std::string>{"locked.xlsx"});
}

TEST(ExportTarget, WritableFileInAFolderThatIsNotIsWrittenOnlyWhenComplete) {
    test::TempDir dir;
    const std::string folder = dir.File("shut");
    std::filesystem::create_directory(folder);
    ::chmod(dir.Path().c_str(), 0711);
    ::chmod(folder.c_str(), 0755);  // root's: nobody may not add a file
    const std::string target = folder + "/open.xlsx";
    test::WriteFile(target, kOld);
    ::chmod(target.c_str(), 0664);
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(target.c_str(), kNobody, kNogroup), 0);
    } else {
        ::chmod(folder.c_str(), 0555);
    }

    // A failed export leaves the old content; a good one replaces it in place.
    const ChildResult failed = InChild(true, [&](int) {
        MemoryDataset ds({{"ID", ftInteger}});
        ds.SetActive(false);
        MemoryGrid grid(&ds);
        Save(grid, target);
        return std::string("saved");
    });
    if (!failed.ran) GTEST_SKIP() << "cannot run as the user nobody";
    EXPECT_EQ(failed.output, "Cannot perform this operation on a closed dataset");
    EXPECT_EQ(test::ReadFile(target), kOld);

    const ChildResult saved = InChild(true, [&](int) { return SaveOneRecord(target); });
    EXPECT_EQ(saved.output, "saved");
    EXPECT_TRUE(IsWorkbook(target));
    const struct stat st = StatOf(target);
    EXPECT_EQ(st.st_mode & 07777, 0664u);
    if (::geteuid() == 0) {
        EXPECT_EQ(st.st_uid, kNobody);
    }
    EXPECT_EQ(FolderListing(folder), std::vector<std::string>{"open.xlsx"});
    ::chmod(folder.c_str(), 0755);
}

TEST(ExportTarget, LinkedFileReceivesTheWorkbookAndTheLinkStays) {
    struct Case {
        const char* name;
        std::string link_to;  // relative to the folder, or absolute
        bool target_exists;
    };
    test::TempDir dir;
    std::filesystem::create_directory(dir.File("real"));
    const Case cases[] = {
        {"relative link to an existing file", "real/book.xlsx", true},
        {"absolute link to a file not yet there", dir.File("real/new.xlsx"), false},
        {"link to a link", "link0.xlsx", true},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string link = "link" + std::to_string(n++) + ".xlsx";
        const std::string linked = c.link_to.front() == '/' ? c.link_to : dir.File(c.link_to);
        if (c.target_exists && !std::filesystem::is_symlink(linked)) test::WriteFile(linked, kOld);
        ASSERT_EQ(::symlink(c.link_to.c_str(), dir.File(link).c_str()), 0);
        SaveOneRecord(dir.File(link));
        EXPECT_TRUE(std::filesystem::is_symlink(dir.File(link)));
        EXPECT_EQ(std::filesystem::read_symlink(dir.File(link)).string(), c.link_to);
        EXPECT_TRUE(IsWorkbook(dir.File(link)));
    }
    EXPECT_EQ(FolderListing(dir.File("real")), (std::vector<std::string>{"book.xlsx", "new.xlsx"}));
}

// The system follows a link in a shared sticky folder such as /tmp only when it belongs to the
// follower or to the folder's owner; the export, which resolves links itself, keeps that rule
// for every part of the path, so that a link another user planted, to a file or to a folder on
// the way, cannot turn root's export against any file.
TEST(ExportTarget, LinkInASharedFolderIsFollowedOnlyWhereTheSystemWould) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root may make links that other users own";
    struct Case {
        const char* name;
        mode_t folder_mode;
        uid_t folder_owner;
        uid_t link_owner;
        bool via_own_link;  // the target is a link of ours to the planted one
        bool to_folder;     // the planted link names the victim's folder, a part on the way
        bool followed;
    };
    const Case cases[] = {
        {"another user's link in a sticky folder all may write", 01777, 0, kNobody, false, false,
         false},
        {"reached through a link of ours", 01777, 0, kNobody, true, false, false},
        {"another user's link to a folder on the way", 01777, 0, kNobody, false, true, false},
        {"a folder link reached through a link of ours", 01777, 0, kNobody, true, true, false},
        {"the follower's own link there", 01777, 0, 0, false, false, true},
        {"the follower's own link to a folder there", 01777, 0, 0, false, true, true},
        {"a link of the folder's owner", 01777, kNobody, kNobody, false, false, true},
        {"a folder link of the folder's owner", 01777, kNobody, kNobody, false, true, true},
        {"a folder that is not sticky", 0777, 0, kNobody, false, true, true},
        {"a sticky folder only its owner may write", 01755, 0, kNobody, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        const std::string shared = SharedFolder(dir, c.folder_owner, c.folder_mode);
        std::filesystem::create_directory(dir.File("private"));
        const std::string victim = dir.File("private/victim.xlsx");
        test::WriteFile(victim, kOld);
        const std::string planted_name = c.to_folder ? "folder" : "book.xlsx";
        const std::string planted = shared + "/" + planted_name;
        ASSERT_EQ(
            ::symlink(c.to_folder ? dir.File("private").c_str() : victim.c_str(), planted.c_str()),
            0);
        ASSERT_EQ(::lchown(planted.c_str(), c.link_owner, kNogroup), 0);
        std::string target = c.via_own_link ? dir.File("mine") : planted;
        if (c.via_own_link) {
            ASSERT_EQ(::symlink(planted.c_str(), target.c_str()), 0);
        }
        if (c.to_folder) target += "/victim.xlsx";
        if (c.followed) {
            SaveOneRecord(target);
            EXPECT_TRUE(IsWorkbook(victim));
        } else {
            EXPECT_EQ(ErrorText([&] { SaveOneRecord(target); }),
                      "Cannot create file \"" + target + "\". The symbolic link \"" + planted +
                          "\" belongs to another user and lies in a folder that every user may "
                          "write to, so it is not followed.");
            EXPECT_EQ(test::ReadFile(victim), kOld);
        }
        EXPECT_TRUE(std::filesystem::is_symlink(planted));
        EXPECT_EQ(FolderListing(shared), std::vector<std::string>{planted_name});
        EXPECT_EQ(FolderListing(dir.File("private")), std::vector<std::string>{"victim.xlsx"});
    }
}

// Likewise a file: in a shared sticky folder, an existing file that belongs to neither the
// writer nor the folder's owner is left alone (the rule of fs.protected_regular), so that a file
// another user planted there does not receive, and hand them, root's workbook.
TEST(ExportTarget, AnotherUsersFileInASharedFolderIsNotWritten) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root may make files that other users own";
    struct Case {
        const char* name;
        mode_t folder_mode;
        uid_t folder_owner;
        uid_t file_owner;
        bool linked;        // the file has a second name, so it would be written in place
        bool via_own_link;  // the target is a link of ours to the file
        bool written;
    };
    const Case cases[] = {
        {"another user's file in a sticky folder all may write", 01777, 0, kNobody, false, false,
         false},
        {"another user's file with two names there", 01777, 0, kNobody, true, false, false},
        {"reached through a link of ours", 01777, 0, kNobody, false, true, false},
        {"the writer's own file there", 01777, 0, 0, false, false, true},
        {"a file of the folder's owner", 01777, kNobody, kNobody, false, false, true},
        {"a folder that is not sticky", 0777, 0, kNobody, false, false, true},
        {"a sticky folder only its owner may write", 01755, 0, kNobody, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        const std::string shared = SharedFolder(dir, c.folder_owner, c.folder_mode);
        const std::string planted = shared + "/x.xlsx";
        test::WriteFile(planted, kOld);
        ASSERT_EQ(::chown(planted.c_str(), c.file_owner, kNogroup), 0);
        ASSERT_EQ(::chmod(planted.c_str(), 0666), 0);
        if (c.linked) {
            ASSERT_EQ(::link(planted.c_str(), dir.File("second").c_str()), 0);
        }
        std::string target = planted;
        if (c.via_own_link) {
            target = dir.File("mine.xlsx");
            ASSERT_EQ(::symlink(planted.c_str(), target.c_str()), 0);
        }
        const ino_t inode = StatOf(planted).st_ino;
        if (c.written) {
            SaveOneRecord(target);
            EXPECT_TRUE(IsWorkbook(planted));
        } else {
            EXPECT_EQ(ErrorText([&] { SaveOneRecord(target); }),
                      "Cannot create file \"" + target + "\". The file \"" + planted +
                          "\" belongs to another user and lies in a folder that every user may "
                          "write to, so it is not written.");
            EXPECT_EQ(test::ReadFile(planted), kOld);
            EXPECT_EQ(StatOf(planted).st_ino, inode);
        }
        EXPECT_EQ(StatOf(planted).st_uid, c.file_owner);
        EXPECT_EQ(FolderListing(shared), std::vector<std::string>{"x.xlsx"});
    }
}

// A file with several names stays one file: each name sees the new workbook, as when an editor
// saves in place; a failed export leaves it as it was.
TEST(ExportTarget, HardLinkedFileKeepsItsLinks) {
    test::TempDir dir;
    const std::string first = dir.File("first.xlsx");
    const std::string second = dir.File("second.xlsx");
    test::WriteFile(first, kOld);
    ::chmod(first.c_str(), 0640);
    ASSERT_EQ(::link(first.c_str(), second.c_str()), 0);
    const ino_t inode = StatOf(first).st_ino;

    MemoryDataset closed({{"ID", ftInteger}});
    closed.SetActive(false);
    MemoryGrid failing(&closed);
    EXPECT_THROW(Save(failing, second), Error);
    EXPECT_EQ(test::ReadFile(first), kOld);

    SaveOneRecord(second);
    for (const std::string& name : {first, second}) {
        SCOPED_TRACE(name);
        const struct stat st = StatOf(name);
        EXPECT_EQ(st.st_ino, inode);
        EXPECT_EQ(st.st_nlink, 2u);
        EXPECT_EQ(st.st_mode & 07777, 0640u);
        EXPECT_TRUE(IsWorkbook(name));
    }
    EXPECT_EQ(FolderListing(dir.Path()), (std::vector<std::string>{"first.xlsx", "second.xlsx"}));
}

// A file written in place is written by one export at a time: one that finds it locked (by
// another export, here by the test) waits for the lock, and writes only once it has it.
TEST(ExportTarget, InPlaceWriterWaitsForTheFilesLock) {
    test::TempDir dir;
    const std::string first = dir.File("first.xlsx");
    test::WriteFile(first, kOld);
    ASSERT_EQ(::link(first.c_str(), dir.File("second.xlsx").c_str()), 0);
    const int holder = ::open(first.c_str(), O_RDONLY);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);
    std::thread exporter([&] { SaveOneRecord(dir.File("second.xlsx")); });
    ::usleep(400 * 1000);
    EXPECT_EQ(test::ReadFile(first), kOld);
    ::close(holder);
    exporter.join();
    EXPECT_TRUE(IsWorkbook(first));
}

// Everything that reads a descriptor to its end.
std::string ReadAll(int fd) {
    std::string bytes;
    char buf[4096];
    for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) bytes.append(buf, n);
    return bytes;
}

// A pipe, a device or standard output is written in place, never replaced: what the system
// resolves itself (/dev/fd/N, which /dev/stdout names) is the descriptor it stands for.
TEST(ExportTarget, SpecialFilesAreWrittenInPlace) {
    test::TempDir dir;
    const std::string fifo = dir.File("pipe");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    {
        SCOPED_TRACE("a named pipe with its reader waiting");
        const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
        ASSERT_GE(reader, 0);
        SaveOneRecord(fifo);
        ::fcntl(reader, F_SETFL, 0);
        const std::string bytes = ReadAll(reader);
        ::close(reader);
        EXPECT_NE(
            test::EntryText(test::ReadZip(bytes), "xl/worksheets/sheet1.xml").find("<v>42</v>"),
            std::string::npos);
    }
    {
        SCOPED_TRACE("a named pipe whose reader comes later");
        std::thread exporter([&] { SaveOneRecord(fifo); });
        ::usleep(200 * 1000);
        const int reader = ::open(fifo.c_str(), O_RDONLY);
        ASSERT_GE(reader, 0);
        const std::string bytes = ReadAll(reader);
        ::close(reader);
        exporter.join();
        EXPECT_EQ(test::ReadZip(bytes).size(), 9u);
    }
    EXPECT_TRUE(S_ISFIFO(StatOf(fifo).st_mode));
    EXPECT_EQ(FolderListing(dir.Path()), std::vector<std::string>{"pipe"});
    {
        SCOPED_TRACE("a descriptor on a pipe");
        int ends[2];
        ASSERT_EQ(::pipe(ends), 0);
        SaveOneRecord("/dev/fd/" + std::to_string(ends[1]));  // fits the pipe's buffer
        ::close(ends[1]);
        EXPECT_EQ(test::ReadZip(ReadAll(ends[0])).size(), 9u);
        ::close(ends[0]);
    }
    {
        SCOPED_TRACE("a descriptor on a file opened to append");
        const std::string log = dir.File("log");
        test::WriteFile(log, "before\n");
        const ino_t inode = StatOf(log).st_ino;
        const int fd = ::open(log.c_str(), O_WRONLY | O_APPEND);
        ASSERT_GE(fd, 0);
        SaveOneRecord("/proc/self/fd/" + std::to_string(fd));
        ASSERT_EQ(::write(fd, "after\n", 6), 6);  // a line printed after the workbook
        ::close(fd);
        const std::string bytes = test::ReadFile(log);
        EXPECT_EQ(StatOf(log).st_ino, inode);
        ASSERT_GT(bytes.size(), 13u);
        EXPECT_EQ(bytes.substr(0, 7), "before\n");
        EXPECT_EQ(bytes.substr(bytes.size() - 6), "after\n");
        EXPECT_EQ(test::ReadZip(bytes.substr(7, bytes.size() - 13)).size(), 9u);
    }
    {
        SCOPED_TRACE("a device");
        SaveOneRecord("/dev/null");
        EXPECT_TRUE(S_ISCHR(StatOf("/dev/null").st_mode));
    }
}

TEST(ExportTarget, LongestNamesTheFileSystemTakes) {
    test::TempDir dir;
    for (std::size_t length : {242u, 250u, 255u}) {
        SCOPED_TRACE(length);
        const std::string name = std::string(length - 5, 'n') + ".xlsx";
        test::WriteFile(dir.File(name), kOld);  // replacing, too
        SaveOneRecord(dir.File(name));
        EXPECT_TRUE(IsWorkbook(dir.File(name)));
        std::filesystem::remove(dir.File(name));
        SaveOneRecord(dir.File(name));
        EXPECT_TRUE(IsWorkbook(dir.File(name)));
    }
    EXPECT_EQ(FolderListing(dir.Path()).size(), 3u);
}

TEST(ExportTarget, ReplacedFileKeepsItsModeOwnerAndGroup) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root may hand a file to another owner";
    test::TempDir dir;
    const std::string target = dir.File("theirs.xlsx");
    test::WriteFile(target, kOld);
    ASSERT_EQ(::chown(target.c_str(), kNobody, kNogroup), 0);
    ::chmod(target.c_str(), 0640);
    SaveOneRecord(target);
    EXPECT_TRUE(IsWorkbook(target));
    const struct stat st = StatOf(target);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(st.st_uid, kNobody);
    EXPECT_EQ(st.st_gid, kNogroup);
}

TEST(ExportTarget, NoNameAndAFullDiskGiveClearMessagesAndLoseNothing) {
    {
        MemoryDataset ds({{"ID", ftInteger}});
        MemoryGrid grid(&ds);
        EXPECT_EQ(ErrorText([&] { Save(grid, ""); }),
                  "Cannot create file \"\". No file name was given.");
    }
    // A file size limit fails the writes as a full disk does, with a real error from the system.
    test::TempDir dir;
    const std::string target = dir.File("big.xlsx");
    test::WriteFile(target, kOld);
    const ChildResult r = InChild(false, [&](int) {
        ::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{64 * 1024, 64 * 1024};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        MemoryDataset ds({{"ID", ftInteger}, {"NAME", ftString}}, 200000,
                         [](std::int64_t i, int f, std::string& scratch) {
                             if (f == 0) return FieldValue::MakeInt(i * 7919 % 1000003);
                             scratch = "name " + std::to_string(i * 104729 % 999983);
                             return FieldValue::MakeText(scratch);
                         });
        MemoryGrid grid(&ds);
        Save(grid, target);
        return std::string("saved");
    });
    EXPECT_EQ(r.output, "Cannot write file \"" + target + "\". File too large");
    EXPECT_EQ(test::ReadFile(target), kOld);
    EXPECT_EQ(FolderListing(dir.Path()), std::vector<std::string>{"big.xlsx"});
}

// Killed half-way: on Linux nothing of the partial archive remains; the portable road's named
// leftover is removed by the next export to the folder, unless a live export holds it.
TEST(ExportTarget, KilledExportLeavesNothingBehind) {
    auto kill_when_under_way = [](pid_t child, int announced) {
        char c;
        if (::read(announced, &c, 1) == 1) ::kill(child, SIGKILL);
    };
    test::TempDir dir;
    const std::string target = dir.File("keep.xlsx");
    test::WriteFile(target, kOld);
    InChild(
        false,
        [&](int announce) {
            MemoryDataset ds({{"ID", ftInteger}}, 1000000,
                             [announce](std::int64_t i, int, std::string&) {
                                 if (i == 300000) {
                                     [[maybe_unused]] ssize_t w = ::write(announce, "x", 1);
                                     ::pause();
                                 }
                                 return FieldValue::MakeInt(i);
                             });
            MemoryGrid grid(&ds);
            Save(grid, target);
            return std::string("saved");
        },
        kill_when_under_way);
    EXPECT_EQ(FolderListing(dir.Path()), std::vector<std::string>{"keep.xlsx"});
    EXPECT_EQ(test::ReadFile(target), kOld);

    InChild(
        false,
        [&](int announce) {
            SafeFile file(target, SafeFile::Options{false});
            const std::string piece(1 << 20, 'p');
            file.stream().Write(piece.data(), piece.size());
            [[maybe_unused]] ssize_t w = ::write(announce, "x", 1);
            ::pause();
            return std::string("done");
        },
        kill_when_under_way);
    std::vector<std::string> names = FolderListing(dir.Path());
    ASSERT_EQ(names.size(), 2u);
    const std::string leftover = names[0];
    EXPECT_EQ(leftover.size(), 16u);
    EXPECT_EQ(leftover.rfind(SafeFile::kTempPrefix, 0), 0u);

    // A temporary file that a running export holds is locked; the next export leaves it alone.
    const std::string busy = dir.File(".qs-0000beef.tmp");
    const int held = ::open(busy.c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    SaveOneRecord(target);
    EXPECT_TRUE(IsWorkbook(target));
    EXPECT_EQ(FolderListing(dir.Path()),
              (std::vector<std::string>{".qs-0000beef.tmp", "keep.xlsx"}));
    ::close(held);
}

}  // namespace
