// SPDX-License-Identifier: Apache-2.0
#include "export/safe_file.h"

#include "export/types.h"

namespace qs {

SafeFile::SafeFile(const std::string& target) : SafeFile(target, Options{}) {}

SafeFile::SafeFile(const std::string& target, const Options& options) : target_(target) {
    // An empty name is refused before any temporary file is made.
    if (target.empty()) throw Error(CannotCreateFileMessage(target, "No file name was given."));
    replacement_ = std::make_unique<os::Replacement>(target, options.unnamed_temp);
    // The stream borrows the replacement's file and names the target in its messages, so it has to
    // be closed before the replacement is discarded.
    stream_.reset(new FileStream(replacement_->file(), target));
}

SafeFile::~SafeFile() {
    Discard();
}

void SafeFile::Commit() {
    if (!stream_) throw Error(CannotCreateFileMessage(target_, "The file is not open"));
    try {
        // Buffered bytes reach the temporary file before the replacement takes the target's place.
        // Any failure discards both and rethrows, so the target keeps its old content.
        stream_->Flush(false);
        replacement_->Commit();
    } catch (...) {
        Discard();
        throw;
    }
    Discard();  // closes what is left; nothing to remove any more
}

// Both members are reset, so a second call, as from the destructor after Commit, does nothing.
void SafeFile::Discard() {
    if (stream_) {
        try {
            stream_->Close();
        } catch (...) {
            // The bytes are being thrown away anyway.
        }
        stream_.reset();
    }
    if (replacement_) {
        replacement_->Discard();
        replacement_.reset();
    }
}

}  // namespace qs
