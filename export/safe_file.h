// SPDX-License-Identifier: Apache-2.0
// A file that replaces its target only when complete.
#pragma once

#include <memory>
#include <string>

#include "export/os/replacement.h"
#include "export/os/temp_name.h"
#include "export/stream.h"

namespace qs {

// The bytes go to a temporary file in the target's folder, which Commit puts in the target's
// place in one step; without Commit (an error, a Discard, a crash) the target keeps its old
// content.
//
// - The target is the file the user named: on POSIX a symbolic link is followed, and the file
//   it points to is replaced; the link stays. A link in a folder that every user may write to
//   and only owners may delete from (/tmp) is followed only when it belongs to the user or to
//   the folder's owner, as the system itself follows it. A replaced file keeps its permission
//   bits and, where the user may set them, its owner and group; on Windows its attributes.
// - Written in place, never replaced, once the content is complete: a file with several names
//   (hard links), a pipe (waiting a while for its reader), a device, and standard output or
//   another descriptor of this process named as /dev/stdout or /dev/fd/N, which is written
//   from where it stands.
// - An existing target that the user may not write is refused, as the system refuses to open it;
//   on Windows a read-only one too.
// - On Linux the temporary file has no name until it is complete, so a crash leaves nothing
//   behind; elsewhere it is named ".qs-XXXXXXXX.tmp" (short, whatever the target's name) and
//   locked while in use, and each new SafeFile removes the unlocked ones in its folder.
// - A writable target in a folder that is not writable is still written: the complete content is
//   kept in an unnamed temporary file elsewhere, then copied over the target.
// - Every message names the target as given, never a temporary file.
class SafeFile {
  public:
    struct Options {
        // false takes the portable road (a named temporary file) on Linux too.
        bool unnamed_temp = true;
    };
    static constexpr const char* kTempPrefix = os::kTempPrefix;
    static constexpr const char* kTempSuffix = os::kTempSuffix;

    // Throws Error "Cannot create file "<target>". <reason>" when the target cannot be written.
    explicit SafeFile(const std::string& target);
    SafeFile(const std::string& target, const Options& options);
    ~SafeFile();
    SafeFile(const SafeFile&) = delete;
    SafeFile& operator=(const SafeFile&) = delete;

    Stream& stream() { return *stream_; }
    void Commit();
    void Discard();
    bool IsOpen() const { return stream_ != nullptr; }

  private:
    std::string target_;  // as the user named it
    std::unique_ptr<os::Replacement> replacement_;
    std::unique_ptr<FileStream> stream_;
};

}  // namespace qs
