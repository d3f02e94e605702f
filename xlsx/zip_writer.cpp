// SPDX-License-Identifier: Apache-2.0
#include "xlsx/zip_writer.h"

#ifdef __linux__
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <deque>
#include <mutex>
#include <new>
#include <string>
#include <system_error>
#include <thread>

#include "export/os/local_time.h"
#include "export/types.h"
#include "xlsx/cache_handoff.h"
#include "xlsx/deflate_backend.h"

namespace qs {

namespace {

constexpr std::uint32_t kLocalHeaderSig = 0x04034b50;
constexpr std::uint32_t kCentralHeaderSig = 0x02014b50;
constexpr std::uint32_t kEndSig = 0x06054b50;
constexpr std::uint32_t kZip64EndSig = 0x06064b50;
constexpr std::uint32_t kZip64LocatorSig = 0x07064b50;
constexpr std::uint16_t kVersionDeflate = 20;  // 2.0: Deflate
constexpr std::uint16_t kVersionZip64 = 45;    // 4.5: ZIP64 records
constexpr std::uint16_t kFlagUtf8Name = 0x0800;
constexpr std::uint16_t kFlagDescriptor = 0x0008;  // CRC and sizes follow the data
constexpr std::uint32_t kDescriptorSig = 0x08074b50;
constexpr std::uint16_t kMethodDeflate = 8;
constexpr std::uint16_t kZip64ExtraId = 0x0001;
constexpr std::size_t kLocalHeaderSize = 30;
constexpr std::size_t kLocalZip64ExtraSize = 20;  // id, length, two 8-byte sizes
constexpr std::size_t kWindow = 32768;            // Deflate's history: what a chunk can refer to
constexpr std::size_t kMaxChunk = 256u << 20;     // the compressors count in 32 bits
constexpr std::size_t kCopyBuffer = 1 << 20;
constexpr unsigned kMaxThreads = 32;  // each thread keeps two chunks' buffers

// Little-endian record builder.
class Record {
  public:
    void U16(std::uint16_t v) {
        for (int i = 0; i < 2; ++i) bytes_.push_back(static_cast<char>(v >> (8 * i)));
    }
    void U32(std::uint32_t v) {
        for (int i = 0; i < 4; ++i) bytes_.push_back(static_cast<char>(v >> (8 * i)));
    }
    void U64(std::uint64_t v) {
        for (int i = 0; i < 8; ++i) bytes_.push_back(static_cast<char>(v >> (8 * i)));
    }
    void Bytes(std::string_view s) { bytes_.append(s); }
    const std::string& str() const { return bytes_; }

  private:
    std::string bytes_;
};

struct DosStamp {
    std::uint16_t time = 0;
    std::uint16_t date = 0;
};

// The local wall-clock time in MS-DOS form (2-second steps, years 1980 to 2107).
DosStamp DosNow() {
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    if (!os::LocalTime(now, tm)) return {0, (1 << 5) | 1};
    int year = tm.tm_year + 1900;
    if (year < 1980) return {0, (1 << 5) | 1};
    if (year > 2107) return {(23 << 11) | (59 << 5) | 29, (127 << 9) | (12 << 5) | 31};
    DosStamp s;
    s.time = static_cast<std::uint16_t>((tm.tm_hour << 11) | (tm.tm_min << 5) |
                                        (std::min(tm.tm_sec, 59) / 2));
    s.date = static_cast<std::uint16_t>(((year - 1980) << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday);
    return s;
}

// The thread that produces an entry's bytes is the one everything waits for; compressing threads
// that share its cores would take turns with it and slow the whole export. A few steps lower in
// priority, they use the time it leaves, as background compression usually does.
void LowerThisThreadsPriority() {
#ifdef __linux__
    const pid_t self = static_cast<pid_t>(::syscall(SYS_gettid));
    errno = 0;
    const int nice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(self));
    if (errno == 0) ::setpriority(PRIO_PROCESS, static_cast<id_t>(self), std::min(nice + 10, 19));
#endif
}

enum class ChunkState { Free, Filling, Queued, Done };

// One piece of a streamed entry: its input, the history it may refer to, and its Deflate output.
struct Chunk {
    std::vector<unsigned char> in;
    std::vector<unsigned char> dict;
    DeflateOut out;
    std::size_t in_len = 0;
    std::size_t dict_len = 0;
    std::size_t out_len = 0;
    std::uint32_t crc = 0;
    bool final = false;
    bool stored = false;  // kept as it is, in one stored block: a placeholder
    ChunkState state = ChunkState::Free;
    std::string error;  // set by the compressing thread instead of throwing across threads
};

struct EntryRecord {
    std::string name;
    DosStamp stamp;
    std::uint64_t offset = 0;  // of the local header, from the archive's start
    std::uint32_t crc = 0;
    std::uint64_t compressed = 0;
    std::uint64_t uncompressed = 0;
};

}  // namespace

struct ZipWriter::Impl {
    Impl(Stream& s, const Options& o)
        : out(s),
          options(o),
          threads(std::min(kMaxThreads, o.threads
                                            ? o.threads
                                            : std::max(1u, std::thread::hardware_concurrency()))),
          chunk(std::clamp<std::size_t>(o.chunk, 1, kMaxChunk)),
          inline_deflater(Deflater::Make(o.backend, o.level)) {
        base = out.Position();
        pos = base;
        // One chunk being filled, one with each worker and one spare that evens out their pace;
        // every further chunk would only hold memory.
        slots.resize(static_cast<std::size_t>(threads) + 2);
        for (auto& s : slots) s = std::make_unique<Chunk>();
    }

    ~Impl() { StopWorkers(); }

    Stream& out;
    Options options;
    unsigned threads;
    std::size_t chunk;
    std::uint64_t base = 0;  // where the archive starts in the stream
    std::uint64_t pos = 0;   // where the next byte goes (absolute)

    bool open = true;
    bool in_entry = false;
    std::string broken;  // the first failure; the archive cannot be completed after one
    std::vector<EntryRecord> entries;

    // The entry being written.
    EntryRecord current;
    std::uint64_t data_start = 0;
    std::uint32_t crc = 0;
    std::size_t chunks_sent = 0;
    std::size_t reserved = 0;  // room handed out by the last Reserve, for Commit
    // The entry's placeholder, if it has one: its bytes as they will end, where its stored
    // block's data sits in the stream, and the CRC of what came before it.
    struct Placeholder {
        bool active = false;
        std::string bytes;
        std::uint64_t before = 0;  // the entry's bytes in front of it
        std::uint64_t offset = 0;
        std::uint32_t crc_before = 0;
    } placeholder;

    // The pipeline: a ring of chunks; [head, fill) are with the workers or done and waiting to
    // be written in order, fill is the one being filled.
    std::vector<std::unique_ptr<Chunk>> slots;
    std::size_t head = 0;
    std::size_t fill = 0;
    std::size_t in_flight = 0;
    std::unique_ptr<Deflater> inline_deflater;  // a one-chunk entry is compressed here

    std::mutex mutex;
    std::condition_variable work_ready;
    std::condition_variable chunk_done;
    std::deque<Chunk*> queue;
    bool stopping = false;
    std::vector<std::thread> workers;

    bool Over(std::uint64_t v) const { return v > options.zip64_threshold || v >= 0xFFFFFFFFu; }

    // ---- output ----

    void Put(const void* data, std::size_t n) {
        out.Write(data, n);
        pos += n;
    }
    void Put(const std::string& s) { Put(s.data(), s.size()); }

    // ---- workers ----

    void StartWorkers() {
        if (!workers.empty()) return;
        workers.reserve(threads);
        try {
            for (unsigned i = 0; i < threads; ++i) workers.emplace_back([this] { WorkerLoop(); });
        } catch (const std::system_error& e) {
            if (workers.empty())
                throw Error(std::string("Cannot start the compression threads: ") + e.what());
        }
    }

    void StopWorkers() {
        {
            std::lock_guard lock(mutex);
            stopping = true;
        }
        work_ready.notify_all();
        for (auto& t : workers) t.join();
        workers.clear();
        std::lock_guard lock(mutex);
        stopping = false;
        // Chunks nobody took are dropped with the threads.
        for (Chunk* c : queue) c->state = ChunkState::Free;
        queue.clear();
    }

    // The chunk's CRC and its Deflate stream.
    void Compress(Deflater& deflater, Chunk& c) const {
        c.crc = Crc32(options.backend, 0, c.in.data(), c.in_len);
        if (c.stored) {
            // The chunk before ended on a byte boundary (a sync flush): a stored block's header
            // is one byte, then its length and the length's complement (RFC 1951, 3.2.4).
            const auto n = static_cast<std::uint16_t>(c.in_len);
            if (c.out.size() < c.in_len + 5) c.out.Grow(c.in_len + 5);
            const unsigned char head[5] = {0, static_cast<unsigned char>(n & 0xFF),
                                           static_cast<unsigned char>(n >> 8),
                                           static_cast<unsigned char>(~n & 0xFF),
                                           static_cast<unsigned char>((~n >> 8) & 0xFF)};
            std::memcpy(c.out.data(), head, 5);
            std::memcpy(c.out.data() + 5, c.in.data(), c.in_len);
            c.out_len = c.in_len + 5;
            return;
        }
        c.out_len =
            deflater.Compress(c.in.data(), c.in_len, c.dict.data(), c.dict_len, c.final, c.out);
    }

    void WorkerLoop() {
        LowerThisThreadsPriority();
        std::unique_ptr<Deflater> deflater;
        for (;;) {
            Chunk* c;
            {
                std::unique_lock lock(mutex);
                work_ready.wait(lock, [this] { return stopping || !queue.empty(); });
                if (stopping) return;
                c = queue.front();
                queue.pop_front();
            }
            try {
                if (!deflater) deflater = Deflater::Make(options.backend, options.level);
                Compress(*deflater, *c);
                // The filling thread writes this chunk's input again a few chunks from now.
                ReleaseFromCache(c->in.data(), c->in_len);
            } catch (const std::bad_alloc&) {
                c->error = "Out of memory while compressing the archive entry.";
            } catch (const std::exception& e) {
                c->error = e.what();
            }
            {
                std::lock_guard lock(mutex);
                c->state = ChunkState::Done;
            }
            chunk_done.notify_all();
        }
    }

    // Forgets every chunk of the entry; waits for the ones being compressed right now.
    void CancelPipeline() {
        std::unique_lock lock(mutex);
        for (Chunk* c : queue) c->state = ChunkState::Free;
        queue.clear();
        chunk_done.wait(lock, [this] {
            return std::none_of(slots.begin(), slots.end(),
                                [](const auto& c) { return c->state == ChunkState::Queued; });
        });
        for (auto& c : slots) c->state = ChunkState::Free;
        head = fill = in_flight = 0;
    }

    // ---- the entry's chunks ----

    void PrepareSlot(Chunk& c) {
        if (c.in.size() < chunk) c.in.resize(chunk);
        c.in_len = 0;
        c.dict_len = 0;
        c.stored = false;
        c.error.clear();
        c.state = ChunkState::Filling;
    }

    // Writes out the oldest chunk in flight, waiting for it when asked to.
    bool WriteHead(bool wait) {
        if (in_flight == 0) return false;
        Chunk& c = *slots[head];
        {
            std::unique_lock lock(mutex);
            if (wait)
                chunk_done.wait(lock, [&c] { return c.state == ChunkState::Done; });
            else if (c.state != ChunkState::Done)
                return false;
        }
        if (!c.error.empty()) throw Error(c.error);
        if (c.stored) {
            // From here crc covers what follows the placeholder; End joins the three.
            placeholder.offset = pos + 5;
            placeholder.crc_before = crc;
            crc = 0;
        } else {
            crc = Crc32Combine(crc, c.crc, c.in_len);
        }
        Put(c.out.data(), c.out_len);
        current.compressed += c.out_len;
        c.state = ChunkState::Free;
        head = (head + 1) % slots.size();
        --in_flight;
        return true;
    }

    // Hands the filled chunk over and makes the next one ready for filling.
    void Submit(bool final) {
        Chunk& c = *slots[fill];
        c.final = final;
        const bool only = final && chunks_sent == 0;
        ++chunks_sent;
        ++in_flight;
        if (only) {
            // The whole entry is one chunk: no point in a round trip through the workers.
            Compress(*inline_deflater, c);
            c.state = ChunkState::Done;
        } else {
            StartWorkers();
            {
                std::lock_guard lock(mutex);
                c.state = ChunkState::Queued;
                queue.push_back(&c);
            }
            work_ready.notify_one();
        }
        std::size_t next = (fill + 1) % slots.size();
        fill = next;
        if (final) return;
        // The next slot is free unless every slot is in flight; then it holds the oldest chunk.
        while (in_flight == slots.size()) WriteHead(true);
        Chunk& n = *slots[next];
        PrepareSlot(n);
        // c is only read by its worker now, so its tail can be read here too. Nothing refers
        // back into a placeholder, whose bytes change later.
        std::size_t keep = c.stored ? 0 : std::min(kWindow, c.in_len);
        if (n.dict.size() < kWindow) n.dict.resize(kWindow);
        std::memcpy(n.dict.data(), c.in.data() + c.in_len - keep, keep);
        n.dict_len = keep;
        while (WriteHead(false)) {
        }
    }

    void Append(const unsigned char* p, std::size_t n) {
        reserved = 0;
        while (n > 0) {
            Chunk& c = *slots[fill];
            std::size_t take = std::min(n, chunk - c.in_len);
            std::memcpy(c.in.data() + c.in_len, p, take);
            c.in_len += take;
            current.uncompressed += take;
            p += take;
            n -= take;
            if (c.in_len == chunk) Submit(false);
        }
    }

    // Room for at least min bytes at the end of the chunk being filled; a chunk with less room
    // goes to the compressors early, and a chunk too small for min grows for this once.
    std::pair<char*, std::size_t> Reserve(std::size_t min) {
        if (min > kMaxChunk)
            throw Error("Cannot write to the archive: " + std::to_string(min) +
                        " bytes at once are more than a chunk holds.");
        Chunk* c = slots[fill].get();
        if (c->in.size() - c->in_len < min) {
            if (c->in_len > 0) {
                Submit(false);
                c = slots[fill].get();
            }
            if (c->in.size() < min) c->in.resize(min);
        }
        reserved = c->in.size() - c->in_len;
        return {reinterpret_cast<char*>(c->in.data() + c->in_len), reserved};
    }

    void Commit(std::size_t n) {
        if (n > reserved)
            throw Error("Cannot write to the archive: " + std::to_string(n) +
                        " bytes committed, but only " + std::to_string(reserved) +
                        " were reserved.");
        reserved = 0;
        Chunk& c = *slots[fill];
        c.in_len += n;
        current.uncompressed += n;
        if (c.in_len >= chunk) Submit(false);
    }

    void AppendFrom(Stream& data) {
        for (;;) {
            Chunk& c = *slots[fill];
            std::size_t got = data.Read(c.in.data() + c.in_len, chunk - c.in_len);
            if (got == 0) break;
            c.in_len += got;
            current.uncompressed += got;
            if (c.in_len == chunk) Submit(false);
        }
    }

    void WritePlaceholder(std::string_view bytes) {
        if (options.streamed)
            throw Error("Cannot keep a placeholder in an archive that goes out as it is made.");
        if (placeholder.active) throw Error("Cannot keep a second placeholder in one entry.");
        if (bytes.empty() || bytes.size() > 0xFFFF)
            throw Error("Cannot keep a placeholder of " + std::to_string(bytes.size()) +
                        " bytes: a stored block holds 1 to 65535.");
        reserved = 0;
        if (slots[fill]->in_len > 0) Submit(false);
        Chunk& c = *slots[fill];
        if (c.in.size() < bytes.size()) c.in.resize(bytes.size());
        std::memcpy(c.in.data(), bytes.data(), bytes.size());
        c.in_len = bytes.size();
        c.dict_len = 0;
        c.stored = true;
        placeholder.active = true;
        placeholder.bytes.assign(bytes);
        placeholder.before = current.uncompressed;
        current.uncompressed += bytes.size();
        Submit(false);
    }

    // ---- records ----

    std::uint16_t Flags() const {
        return options.streamed ? kFlagUtf8Name | kFlagDescriptor : kFlagUtf8Name;
    }

    std::string LocalHeader(const EntryRecord& e, bool zip64) const {
        Record r;
        r.U32(kLocalHeaderSig);
        r.U16(zip64 || Over(e.offset) ? kVersionZip64 : kVersionDeflate);
        r.U16(Flags());
        r.U16(kMethodDeflate);
        r.U16(e.stamp.time);
        r.U16(e.stamp.date);
        r.U32(e.crc);
        r.U32(zip64 ? 0xFFFFFFFFu : static_cast<std::uint32_t>(e.compressed));
        r.U32(zip64 ? 0xFFFFFFFFu : static_cast<std::uint32_t>(e.uncompressed));
        r.U16(static_cast<std::uint16_t>(e.name.size()));
        r.U16(zip64 ? static_cast<std::uint16_t>(kLocalZip64ExtraSize) : 0);
        r.Bytes(e.name);
        if (zip64) {
            r.U16(kZip64ExtraId);
            r.U16(16);
            r.U64(e.uncompressed);
            r.U64(e.compressed);
        }
        return r.str();
    }

    std::string CentralHeader(const EntryRecord& e) const {
        const bool big_u = Over(e.uncompressed), big_c = Over(e.compressed), big_o = Over(e.offset);
        const bool zip64 = big_u || big_c || big_o;
        Record extra;
        if (zip64) {
            extra.U16(kZip64ExtraId);
            extra.U16(static_cast<std::uint16_t>(8 * (big_u + big_c + big_o)));
            if (big_u) extra.U64(e.uncompressed);
            if (big_c) extra.U64(e.compressed);
            if (big_o) extra.U64(e.offset);
        }
        const std::uint16_t version = zip64 ? kVersionZip64 : kVersionDeflate;
        Record r;
        r.U32(kCentralHeaderSig);
        r.U16(version);  // made by: high byte 0 is MS-DOS
        r.U16(version);
        r.U16(Flags());
        r.U16(kMethodDeflate);
        r.U16(e.stamp.time);
        r.U16(e.stamp.date);
        r.U32(e.crc);
        r.U32(big_c ? 0xFFFFFFFFu : static_cast<std::uint32_t>(e.compressed));
        r.U32(big_u ? 0xFFFFFFFFu : static_cast<std::uint32_t>(e.uncompressed));
        r.U16(static_cast<std::uint16_t>(e.name.size()));
        r.U16(static_cast<std::uint16_t>(extra.str().size()));
        r.U16(0);  // comment
        r.U16(0);  // disk
        r.U16(0);  // internal attributes
        r.U32(0);  // external attributes
        r.U32(big_o ? 0xFFFFFFFFu : static_cast<std::uint32_t>(e.offset));
        r.Bytes(e.name);
        r.Bytes(extra.str());
        return r.str();
    }

    // Moves [from, to) of the stream forward by shift bytes, last piece first so that nothing is
    // overwritten before it has been moved.
    void MoveForward(std::uint64_t from, std::uint64_t to, std::uint64_t shift) {
        std::vector<char> buf(
            static_cast<std::size_t>(std::min<std::uint64_t>(kCopyBuffer, to - from)));
        std::uint64_t at = to;
        while (at > from) {
            std::size_t n =
                static_cast<std::size_t>(std::min<std::uint64_t>(buf.size(), at - from));
            at -= n;
            out.Seek(at);
            std::size_t got = 0;
            while (got < n) {
                std::size_t r = out.Read(buf.data() + got, n - got);
                if (r == 0)
                    throw Error("Cannot write the archive: its stream cannot be read back.");
                got += r;
            }
            out.Seek(at + shift);
            out.Write(buf.data(), n);
        }
    }

    // ---- operations ----

    void CheckWritable() const {
        if (!broken.empty()) throw Error(broken);
        if (!open) throw Error("Cannot write the archive: it is already closed.");
    }

    // Runs one operation; any failure leaves the archive broken, with workers idle.
    template <class F>
    void Guarded(F&& body) {
        try {
            body();
        } catch (const Error& e) {
            Break(e.what());
            throw;
        } catch (const std::bad_alloc&) {
            Break("Out of memory while writing the archive.");
            throw Error(broken);
        } catch (const std::exception& e) {
            Break(std::string("Cannot write the archive: ") + e.what());
            throw Error(broken);
        }
    }

    void Break(const std::string& message) {
        if (broken.empty()) broken = message;
        in_entry = false;
        placeholder = {};
        CancelPipeline();
    }

    void Begin(std::string_view name) {
        CheckWritable();
        if (in_entry)
            throw Error("Cannot add \"" + std::string(name) + "\" to the archive: the entry \"" +
                        current.name + "\" is not finished.");
        if (name.size() > 0xFFFF)
            throw Error("Cannot add an entry to the archive: its name is longer than 65535 bytes.");
        Guarded([&] {
            current = EntryRecord{};
            current.name.assign(name);
            current.stamp = DosNow();
            current.offset = pos - base;
            if (!options.streamed) out.Seek(pos);
            Put(LocalHeader(current, false));
            data_start = pos;
            crc = 0;
            chunks_sent = 0;
            reserved = 0;
            PrepareSlot(*slots[fill]);
            in_entry = true;
        });
    }

    void End() {
        CheckWritable();
        if (!in_entry) throw Error("Cannot finish an archive entry: none was begun.");
        Guarded([&] {
            Submit(true);
            while (in_flight > 0) WriteHead(true);
            if (placeholder.active) {
                const std::uint64_t n = placeholder.bytes.size();
                const std::uint64_t after = current.uncompressed - placeholder.before - n;
                const std::uint32_t own =
                    Crc32(options.backend, 0,
                          reinterpret_cast<const unsigned char*>(placeholder.bytes.data()), n);
                crc = Crc32Combine(Crc32Combine(placeholder.crc_before, own, n), crc, after);
                out.Seek(placeholder.offset);
                out.Write(placeholder.bytes.data(), n);
                out.Seek(pos);
                placeholder = {};
            }
            current.crc = static_cast<std::uint32_t>(crc);
            const std::uint64_t end = pos;
            const bool zip64 = Over(current.uncompressed) || Over(current.compressed);
            if (options.streamed) {
                if (zip64)
                    throw Error("Cannot write the archive entry \"" + current.name +
                                "\" into a stream: it is larger than 4 GiB, which only a file "
                                "target can hold.");
                Record d;
                d.U32(kDescriptorSig);
                d.U32(current.crc);
                d.U32(static_cast<std::uint32_t>(current.compressed));
                d.U32(static_cast<std::uint32_t>(current.uncompressed));
                Put(d.str());
                entries.push_back(std::move(current));
                in_entry = false;
                return;
            }
            if (zip64) {
                // The sizes need the ZIP64 extra field, which the header was written without.
                MoveForward(data_start, end, kLocalZip64ExtraSize);
                pos = end + kLocalZip64ExtraSize;
            }
            out.Seek(base + current.offset);
            out.Write(LocalHeader(current, zip64));
            out.Seek(pos);
            entries.push_back(std::move(current));
            in_entry = false;
        });
    }

    void Finish() {
        Guarded([&] {
            if (!options.streamed) out.Seek(pos);
            const std::uint64_t cd_offset = pos - base;
            for (const auto& e : entries) Put(CentralHeader(e));
            const std::uint64_t cd_size = pos - base - cd_offset;
            const std::uint64_t count = entries.size();
            const bool many = count >= 0xFFFF;
            const bool far = Over(cd_offset), wide = Over(cd_size);
            if (many || far || wide) {
                const std::uint64_t record_offset = pos - base;
                Record r;
                r.U32(kZip64EndSig);
                r.U64(44);  // the record's size after this field
                r.U16(kVersionZip64);
                r.U16(kVersionZip64);
                r.U32(0);
                r.U32(0);
                r.U64(count);
                r.U64(count);
                r.U64(cd_size);
                r.U64(cd_offset);
                r.U32(kZip64LocatorSig);
                r.U32(0);
                r.U64(record_offset);
                r.U32(1);
                Put(r.str());
            }
            Record r;
            r.U32(kEndSig);
            r.U16(0);
            r.U16(0);
            r.U16(many ? 0xFFFF : static_cast<std::uint16_t>(count));
            r.U16(many ? 0xFFFF : static_cast<std::uint16_t>(count));
            r.U32(wide ? 0xFFFFFFFFu : static_cast<std::uint32_t>(cd_size));
            r.U32(far ? 0xFFFFFFFFu : static_cast<std::uint32_t>(cd_offset));
            r.U16(0);  // comment
            Put(r.str());
        });
    }
};

ZipWriter::ZipWriter(Stream& out) : ZipWriter(out, Options{}) {}

ZipWriter::ZipWriter(Stream& out, const Options& options)
    : impl_(std::make_unique<Impl>(out, options)) {}

ZipWriter::~ZipWriter() {
    // An unfinished entry cannot be completed honestly: leave the archive as it is.
    if (impl_->open && impl_->broken.empty() && !impl_->in_entry) {
        try {
            Close();
        } catch (...) {
            // Close reports; a destructor cannot.
        }
    }
}

void ZipWriter::Add(Stream& data, std::string_view name) {
    impl_->Begin(name);
    impl_->Guarded([&] { impl_->AppendFrom(data); });
    impl_->End();
}

void ZipWriter::BeginEntry(std::string_view name) {
    impl_->Begin(name);
}

void ZipWriter::Write(const void* data, std::size_t n) {
    impl_->CheckWritable();
    if (!impl_->in_entry) throw Error("Cannot write to the archive: no entry was begun.");
    impl_->Guarded([&] { impl_->Append(static_cast<const unsigned char*>(data), n); });
}

std::span<char> ZipWriter::Reserve(std::size_t min) {
    impl_->CheckWritable();
    if (!impl_->in_entry) throw Error("Cannot write to the archive: no entry was begun.");
    std::pair<char*, std::size_t> room;
    impl_->Guarded([&] { room = impl_->Reserve(min); });
    return {room.first, room.second};
}

void ZipWriter::Commit(std::size_t n) {
    impl_->CheckWritable();
    if (!impl_->in_entry) throw Error("Cannot write to the archive: no entry was begun.");
    impl_->Guarded([&] { impl_->Commit(n); });
}

void ZipWriter::WritePlaceholder(std::string_view bytes) {
    impl_->CheckWritable();
    if (!impl_->in_entry) throw Error("Cannot write to the archive: no entry was begun.");
    impl_->Guarded([&] { impl_->WritePlaceholder(bytes); });
}

void ZipWriter::ReplacePlaceholder(std::string_view bytes) {
    impl_->CheckWritable();
    Impl::Placeholder& p = impl_->placeholder;
    if (!impl_->in_entry || !p.active || bytes.size() != p.bytes.size())
        throw Error("Cannot replace the placeholder: there is none of that size in this entry.");
    p.bytes.assign(bytes);
}

void ZipWriter::EndEntry() {
    impl_->End();
}

void ZipWriter::Close() {
    Impl& d = *impl_;
    if (!d.open) {
        if (!d.broken.empty()) throw Error(d.broken);
        return;
    }
    d.open = false;
    if (!d.broken.empty()) throw Error(d.broken);
    if (d.in_entry) {
        d.Break("Cannot close the archive: the entry \"" + d.current.name + "\" is not finished.");
        throw Error(d.broken);
    }
    d.StopWorkers();
    d.Finish();
}

void ZipWriter::Abandon() {
    Impl& d = *impl_;
    if (!d.open) return;
    d.open = false;
    d.Break("Cannot write the archive: it was abandoned.");
    d.StopWorkers();
}

bool ZipWriter::IsOpen() const {
    return impl_->open;
}

}  // namespace qs
