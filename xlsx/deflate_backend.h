// SPDX-License-Identifier: Apache-2.0
// Raw Deflate (RFC 1951) and CRC-32 for the archive's entries, from zlib or from ISA-L.
//
// Both back ends make streams that any inflater reads; only the compressed bytes differ. Which
// ones are built in is decided at configure time; which one an archive uses is chosen at run time,
// so that one build can check both.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace qs {

enum class DeflateBackend { Zlib, Isal };

// The back ends built into this program, the configured default first.
const std::vector<DeflateBackend>& AvailableDeflateBackends();
// What a writer uses unless told otherwise: the configured default, or what SetDeflateBackend set.
DeflateBackend DefaultDeflateBackend();
// Changes the process-wide default; throws Error for a back end that is not built in.
void SetDeflateBackend(DeflateBackend backend);
// "zlib" or "isal".
const char* DeflateBackendName(DeflateBackend backend);
// The back end of that name; throws Error for an unknown or missing one.
DeflateBackend DeflateBackendFromName(std::string_view name);

// CRC-32 (the ZIP and gzip one) continued from crc over n bytes; start with crc 0.
std::uint32_t Crc32(DeflateBackend backend, std::uint32_t crc, const void* data, std::size_t n);
// The CRC of a followed by b, from the CRCs of both and b's length.
std::uint32_t Crc32Combine(std::uint32_t crc_a, std::uint32_t crc_b, std::uint64_t length_b);

// A compressor's output room. It grows without being zeroed: a chunk's room is sized for input
// that does not compress, and only the pages the compressed bytes reach are ever touched.
class DeflateOut {
  public:
    unsigned char* data() { return data_.get(); }
    std::size_t size() const { return size_; }
    // Room for at least n bytes; the first keep bytes stay.
    void Grow(std::size_t n, std::size_t keep = 0);

  private:
    std::unique_ptr<unsigned char[]> data_;
    std::size_t size_ = 0;
};

// A raw Deflate stream reused for piece after piece of input. Not thread-safe: one per thread.
class Deflater {
  public:
    // level is zlib's scale (-1 default, 0 to 9); ISA-L maps it onto its own 0 to 3.
    static std::unique_ptr<Deflater> Make(DeflateBackend backend, int level);
    virtual ~Deflater() = default;

    // Compresses in[0, in_len) as a fresh stream primed with dict[0, dict_len) as history, into
    // out (grown as needed, never shrunk); returns the bytes produced. A non-final piece ends on a
    // byte boundary with a sync flush, so that the pieces of one entry concatenate into one
    // stream. in_len must stay below 4 GiB.
    virtual std::size_t Compress(const unsigned char* in, std::size_t in_len,
                                 const unsigned char* dict, std::size_t dict_len, bool final,
                                 DeflateOut& out) = 0;
};

}  // namespace qs
