// SPDX-License-Identifier: Apache-2.0
// A ZIP archive writer (PKWARE APPNOTE) with raw Deflate (RFC 1951) and CRC-32 from zlib or ISA-L.
//
// Entries are written straight into the output stream as they are added; a streamed entry is
// compressed chunk by chunk on worker threads while the caller goes on producing its bytes, so
// memory stays flat whatever the entry's size.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "export/stream.h"
#include "xlsx/deflate_backend.h"

namespace qs {

class ZipWriter {
  public:
    struct Options {
        int level = 1;  // on zlib's scale, -1 or 0 to 9
        DeflateBackend backend = DefaultDeflateBackend();
        unsigned threads = 0;         // compression threads; 0 = one per core
        std::size_t chunk = 1 << 20;  // bytes compressed per task of a streamed entry
        // Sizes and offsets above this take ZIP64 records. Only tests lower it.
        std::uint64_t zip64_threshold = 0xFFFFFFFFu;
        // Never seek: each entry's CRC and sizes follow its data in a data descriptor, so the
        // archive can go into a pipe. An entry that needs ZIP64 sizes is refused then, since its
        // local header could not say so.
        bool streamed = false;
    };

    // Starts an archive at the stream's current position. The stream is borrowed.
    explicit ZipWriter(Stream& out);
    ZipWriter(Stream& out, const Options& options);
    // Closes the archive when it is still open, so that a writer dropped while open still
    // leaves a complete archive behind. Errors are swallowed here: call Close to see them.
    ~ZipWriter();
    ZipWriter(const ZipWriter&) = delete;
    ZipWriter& operator=(const ZipWriter&) = delete;

    // One entry holding the bytes of data from its position to its end.
    void Add(Stream& data, std::string_view name);
    // A streamed entry: Begin, any number of Write calls, End.
    void BeginEntry(std::string_view name);
    void Write(const void* data, std::size_t n);
    // Writing in place, without a copy: Reserve returns room for at least min bytes (often much
    // more) inside the chunk that is being filled; write into its front and Commit how many bytes
    // you wrote (at most its size). The room is valid until the next call on the writer.
    //
    //     std::span<char> room = zip.Reserve(kRowMax);
    //     std::size_t n = FormatRows(room.data(), room.size());
    //     zip.Commit(n);
    //
    // A chunk with less room than min is handed to the compressors early (the entry's bytes stay
    // the same; only its Deflate stream differs), so keep min small next to Options::chunk; above
    // 256 MiB it is refused. Commit(0) is fine.
    std::span<char> Reserve(std::size_t min);
    void Commit(std::size_t n);
    // A run of bytes in the streamed entry that ReplacePlaceholder may overwrite, with as many
    // bytes, until EndEntry: kept as a stored Deflate block that nothing after it refers back
    // to. One per entry, 1 to 65535 bytes; not in a streamed archive, whose bytes are gone once
    // written.
    void WritePlaceholder(std::string_view bytes);
    void ReplacePlaceholder(std::string_view bytes);
    void EndEntry();
    // Central directory and end record; the stream stays open.
    void Close();
    // Stops without completing the archive: nothing more is written, not even by the
    // destructor (a stream that already took the first entries must not look complete).
    void Abandon();
    bool IsOpen() const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace qs
