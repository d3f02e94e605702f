// SPDX-License-Identifier: Apache-2.0
#include "xlsx/deflate_backend.h"

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>

#if QS_HAVE_ISAL
#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>
#endif

#include "export/types.h"

namespace qs {

namespace {

#if QS_HAVE_ISAL && QS_DEFAULT_ISAL
// The back end a process starts with: ISA-L only when it is built in and configured as the
// default, zlib otherwise. AvailableDeflateBackends lists this one first.
constexpr DeflateBackend kConfigured = DeflateBackend::Isal;
#else
constexpr DeflateBackend kConfigured = DeflateBackend::Zlib;
#endif

// A function-local static atomic: it is initialised on first use, and SetDeflateBackend's store
// and DefaultDeflateBackend's load may run on different threads without a data race.
std::atomic<DeflateBackend>& Selected() {
    static std::atomic<DeflateBackend> selected{kConfigured};
    return selected;
}

// Prefers zlib's own text in zs.msg and falls back to the numeric return code, e.g. "... deflate
// failed (zlib -2).".
std::string ZlibMessage(const char* what, int rc, const z_stream& zs) {
    std::string m = std::string("Cannot compress the archive entry: ") + what + " failed (zlib ";
    m += zs.msg ? zs.msg : std::to_string(rc);
    return m + ").";
}

class ZlibDeflater final : public Deflater {
  public:
    // Accepts zlib's -1 (default) to 9, so a bad level fails when the deflater is made rather than
    // on its first piece.
    explicit ZlibDeflater(int level) : level_(level) {
        if (level < Z_DEFAULT_COMPRESSION || level > Z_BEST_COMPRESSION)
            throw Error("Cannot write the archive: compression level " + std::to_string(level) +
                        " is out of range.");
    }
    // ready_ is set only after deflateInit2 succeeded, so deflateEnd never runs on a stream that
    // was never initialised.
    ~ZlibDeflater() override {
        if (ready_) deflateEnd(&zs_);
    }

    std::size_t Compress(const unsigned char* in, std::size_t in_len, const unsigned char* dict,
                         std::size_t dict_len, bool final, DeflateOut& out) override {
        int rc;
        // The stream is initialised on the first piece and reset on later ones: each piece starts
        // a fresh stream but keeps zlib's allocated state. windowBits -15 selects raw Deflate with
        // no zlib header or trailer.
        if (!ready_) {
            zs_ = z_stream{};
            rc = deflateInit2(&zs_, level_, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
            if (rc != Z_OK) throw Error(ZlibMessage("deflateInit2", rc, zs_));
            ready_ = true;
        } else if ((rc = deflateReset(&zs_)) != Z_OK) {
            throw Error(ZlibMessage("deflateReset", rc, zs_));
        }
        // The dictionary is set after the reset and before any input, so back-references in this
        // piece can reach into the given history.
        if (dict_len > 0) {
            rc = deflateSetDictionary(&zs_, dict, static_cast<uInt>(dict_len));
            if (rc != Z_OK) throw Error(ZlibMessage("deflateSetDictionary", rc, zs_));
        }
        // deflateBound is the worst case for the whole input. The extra 64 bytes cover the sync
        // flush marker; the loop below still doubles the room whenever less than 64 bytes are
        // left.
        std::size_t want = deflateBound(&zs_, static_cast<uLong>(in_len)) + 64;
        if (out.size() < want) out.Grow(want);
        zs_.next_in = const_cast<unsigned char*>(in);
        zs_.avail_in = static_cast<uInt>(in_len);
        // Z_FINISH ends the stream with a final block. Z_SYNC_FLUSH ends the output on a byte
        // boundary and leaves the stream open, so the next piece's bytes can follow directly.
        const int flush = final ? Z_FINISH : Z_SYNC_FLUSH;
        std::size_t produced = 0;
        for (;;) {
            // keep = produced, so the bytes already written survive the move to the bigger buffer.
            if (out.size() - produced < 64) out.Grow(out.size() * 2, produced);
            zs_.next_out = out.data() + produced;
            zs_.avail_out = static_cast<uInt>(out.size() - produced);
            rc = deflate(&zs_, flush);
            // next_out was set to data()+produced and avail_out to the rest of the buffer, so size
            // minus avail_out is the total written so far.
            produced = out.size() - zs_.avail_out;
            if (rc == Z_STREAM_ERROR) throw Error(ZlibMessage("deflate", rc, zs_));
            // A finishing piece waits for Z_STREAM_END. A flushed piece is complete once all input
            // is read and output room is left over, because zlib stops before filling the buffer
            // only when it has nothing more to flush.
            if (final ? rc == Z_STREAM_END : (zs_.avail_in == 0 && zs_.avail_out != 0)) break;
            if (rc == Z_BUF_ERROR && zs_.avail_out != 0)
                throw Error(ZlibMessage("deflate", rc, zs_));  // no progress with room: a bug
        }
        return produced;
    }

  private:
    int level_;
    bool ready_ = false;
    z_stream zs_{};
};

#if QS_HAVE_ISAL

std::string IsalMessage(const char* what, int rc) {
    return std::string("Cannot compress the archive entry: ") + what + " failed (ISA-L " +
           std::to_string(rc) + ").";
}

class IsalDeflater final : public Deflater {
  public:
    explicit IsalDeflater(int level) {
        if (level < Z_DEFAULT_COMPRESSION || level > Z_BEST_COMPRESSION)
            throw Error("Cannot write the archive: compression level " + std::to_string(level) +
                        " is out of range.");
        // zlib's fast levels take ISA-L's fast one; its better ones, ISA-L's better ones.
        if (level == Z_DEFAULT_COMPRESSION || (level >= 1 && level <= 3)) {
            level_ = 1;
            level_buf_.resize(ISAL_DEF_LVL1_DEFAULT);
        } else if (level == 0) {
            level_ = 0;
        } else if (level <= 6) {
            level_ = 2;
            level_buf_.resize(ISAL_DEF_LVL2_DEFAULT);
        } else {
            level_ = 3;
            level_buf_.resize(ISAL_DEF_LVL3_DEFAULT);
        }
    }

    std::size_t Compress(const unsigned char* in, std::size_t in_len, const unsigned char* dict,
                         std::size_t dict_len, bool final, DeflateOut& out) override {
        // Initialisation runs on every piece, and it resets the stream's settings, so the level,
        // buffer and flush mode are set after it.
        isal_deflate_init(&zs_);
        zs_.level = level_;
        zs_.level_buf = level_buf_.empty() ? nullptr : level_buf_.data();
        zs_.level_buf_size = static_cast<std::uint32_t>(level_buf_.size());
        zs_.gzip_flag = IGZIP_DEFLATE;
        // A final piece uses end_of_stream to close the stream; other pieces use SYNC_FLUSH so
        // their output ends byte-aligned.
        zs_.flush = final ? NO_FLUSH : SYNC_FLUSH;
        zs_.end_of_stream = final ? 1 : 0;
        if (dict_len > 0) {
            int rc = isal_deflate_set_dict(&zs_, const_cast<unsigned char*>(dict),
                                           static_cast<std::uint32_t>(dict_len));
            if (rc != COMP_OK) throw IsalError("isal_deflate_set_dict", rc);
        }
        // Stored blocks bound the growth of data that does not compress.
        std::size_t want = in_len + in_len / 16 + 1024 + ISAL_DEF_MAX_HDR_SIZE;
        // Example: a 65536-byte piece asks for 65536 + 4096 + 1024 bytes plus the header
        // allowance.
        if (out.size() < want) out.Grow(want);
        zs_.next_in = const_cast<unsigned char*>(in);
        zs_.avail_in = static_cast<std::uint32_t>(in_len);
        std::size_t produced = 0;
        for (int idle = 0;;) {
            if (out.size() - produced < 1024) out.Grow(out.size() * 2, produced);
            const std::uint32_t avail_in = zs_.avail_in;
            // avail_out is a 32-bit field, so the room offered per call is capped at 0xFFFFFFFF.
            const std::size_t room = std::min<std::size_t>(out.size() - produced, 0xFFFFFFFFu);
            zs_.next_out = out.data() + produced;
            zs_.avail_out = static_cast<std::uint32_t>(room);
            int rc = isal_deflate(&zs_);
            if (rc != COMP_OK) throw IsalError("isal_deflate", rc);
            produced += room - zs_.avail_out;
            // A call that neither reads nor writes with room to spare would loop for ever.
            idle = (zs_.avail_out == room && zs_.avail_in == avail_in) ? idle + 1 : 0;
            // idle counts consecutive calls without progress; any progress resets it, so only nine
            // stalled calls in a row throw.
            if (idle > 8) throw IsalError("isal_deflate (no progress)", rc);
            // While input remains the loop keeps calling. Once input is consumed, the internal
            // state shows completion: ZSTATE_END after a finished stream, ZSTATE_NEW_HDR after a
            // sync flush.
            if (zs_.avail_in != 0) continue;
            const auto state = zs_.internal_state.state;
            if (final ? state == ZSTATE_END : state == ZSTATE_NEW_HDR) break;
        }
        return produced;
    }

  private:
    // Returns the Error instead of throwing it, so call sites read as "throw IsalError(...)".
    static Error IsalError(const char* what, int rc) { return Error(IsalMessage(what, rc)); }

    std::uint32_t level_ = 1;
    std::vector<unsigned char> level_buf_;
    isal_zstream zs_{};
};

#endif

}  // namespace

// Never shrinks. make_unique_for_overwrite leaves the new bytes uninitialised, and at most the old
// size is copied, even when keep is larger.
void DeflateOut::Grow(std::size_t n, std::size_t keep) {
    if (n <= size_) return;
    auto bigger = std::make_unique_for_overwrite<unsigned char[]>(n);
    if (keep > 0) std::memcpy(bigger.get(), data_.get(), std::min(keep, size_));
    data_ = std::move(bigger);
    size_ = n;
}

// Built once on first call, with the configured default first. DeflateBackendFromName and
// SetDeflateBackend both check against this list.
const std::vector<DeflateBackend>& AvailableDeflateBackends() {
#if QS_HAVE_ISAL
    static const std::vector<DeflateBackend> all =
        kConfigured == DeflateBackend::Isal
            ? std::vector<DeflateBackend>{DeflateBackend::Isal, DeflateBackend::Zlib}
            : std::vector<DeflateBackend>{DeflateBackend::Zlib, DeflateBackend::Isal};
#else
    static const std::vector<DeflateBackend> all = {DeflateBackend::Zlib};
#endif
    return all;
}

DeflateBackend DefaultDeflateBackend() {
    return Selected().load();
}

// The default is checked against the built-in list before it is stored, so it can never name a
// back end missing from this build.
void SetDeflateBackend(DeflateBackend backend) {
    const auto& all = AvailableDeflateBackends();
    if (std::find(all.begin(), all.end(), backend) == all.end())
        throw Error(std::string("The deflate back end \"") + DeflateBackendName(backend) +
                    "\" is not built into this program.");
    Selected().store(backend);
}

// Every value other than Isal yields "zlib".
const char* DeflateBackendName(DeflateBackend backend) {
    return backend == DeflateBackend::Isal ? "isal" : "zlib";
}

// Only built-in back ends are matched, so "isal" in a build without ISA-L throws just like an
// unknown name.
DeflateBackend DeflateBackendFromName(std::string_view name) {
    for (DeflateBackend b : AvailableDeflateBackends())
        if (name == DeflateBackendName(b)) return b;
    throw Error("Unknown or missing deflate back end \"" + std::string(name) + "\".");
}

// The back end chooses only whose CRC-32 routine runs. When ISA-L is not built in, Isal falls
// through to zlib.
std::uint32_t Crc32(DeflateBackend backend, std::uint32_t crc, const void* data, std::size_t n) {
    const auto* p = static_cast<const unsigned char*>(data);
#if QS_HAVE_ISAL
    if (backend == DeflateBackend::Isal) return crc32_gzip_refl(crc, p, n);
#else
    (void)backend;
#endif
    return static_cast<std::uint32_t>(crc32_z(crc, p, n));
}

// Always zlib's combine, whichever back end computed the two CRCs.
std::uint32_t Crc32Combine(std::uint32_t crc_a, std::uint32_t crc_b, std::uint64_t length_b) {
    return static_cast<std::uint32_t>(crc32_combine(crc_a, crc_b, static_cast<z_off_t>(length_b)));
}

// The constructors check the level. A build without ISA-L refuses Isal here instead of silently
// using zlib.
std::unique_ptr<Deflater> Deflater::Make(DeflateBackend backend, int level) {
#if QS_HAVE_ISAL
    if (backend == DeflateBackend::Isal) return std::make_unique<IsalDeflater>(level);
#else
    if (backend == DeflateBackend::Isal)
        throw Error("The deflate back end \"isal\" is not built into this program.");
#endif
    return std::make_unique<ZlibDeflater>(level);
}

}  // namespace qs
