// SPDX-License-Identifier: Apache-2.0
// Files as the system keeps them: open, positional reads and writes, size, flush to disk, close.
// Each call returns 0 or the system's error number, which Reason turns into text; paths are
// UTF-8 on every system.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace qs::os {

// A descriptor on POSIX, a HANDLE on Windows.
using File = std::intptr_t;
inline constexpr File kNoFile = -1;

// Opens path for reading and writing; with create, creates it or empties it.
int OpenFile(const std::string& path, bool create, File& file);
// Reads up to n bytes at the offset; got is less than n only at the end of the file.
int ReadAt(File file, void* buf, std::size_t n, std::uint64_t at, std::size_t& got);
// Writes all n bytes at the offset.
int WriteAt(File file, const void* buf, std::size_t n, std::uint64_t at);
int FileSize(File file, std::uint64_t& size);
// Puts the file's bytes on disk.
int SyncFile(File file);
int CloseFile(File file);
// A hint: the stretch will not change any more, its write-back may start now. Not waited for.
void StartWriteBack(File file, std::uint64_t at, std::uint64_t n);

// The system's text for an error number.
std::string Reason(int err);

}  // namespace qs::os
