// SPDX-License-Identifier: Apache-2.0
// The rows of a result, held compactly: by column, each value in its native form (integers,
// doubles, dates as day numbers, times and timestamps as milliseconds, texts and bytes in one
// arena per column), with a state byte per cell once a column holds a NULL. The rare values that
// have no native form here are kept as they came. Rows are held in blocks, so that appending a
// block never copies what is stored and a row can be added or removed anywhere.
#pragma once

#include <QVariant>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace qs {

enum class CellKind : std::uint8_t {
    Null,
    Int,       // i; the stored QVariant's integer type is remembered per column
    Double,    // f
    Bool,      // i: 0 or 1
    Date,      // i: days since 1970-01-01
    Time,      // i: milliseconds since midnight
    DateTime,  // i: milliseconds since 1970-01-01 00:00 UTC; spec and offset say how it shows
               // (Local: the wall clock's milliseconds since 1970-01-01 00:00, no zone)
    Text,      // s: UTF-8
    Bytes,     // s
    Other,     // other: a value kept as it came
};

// How a timestamp's instant is turned into the date and time it shows.
enum class TimeSpec : std::uint8_t { Utc, Local, Offset };

// A stored cell. s and other point into the store: valid until the store changes.
struct NativeCell {
    CellKind kind = CellKind::Null;
    TimeSpec spec = TimeSpec::Utc;
    int offset = 0;  // seconds east of UTC, for TimeSpec::Offset
    int meta = 0;    // Int: the QMetaType of the value (Int, LongLong, UInt or ULongLong)
    std::int64_t i = 0;
    double f = 0;
    std::string_view s;
    const QVariant* other = nullptr;
};

// Bytes appended one after another. Room is reserved without being filled first: texts are
// written straight into it.
class ByteArena {
  public:
    ByteArena() = default;
    ByteArena(ByteArena&& o) noexcept;
    ByteArena& operator=(ByteArena&& o) noexcept;
    ByteArena(const ByteArena&) = delete;
    ByteArena& operator=(const ByteArena&) = delete;
    ~ByteArena();

    const char* Data() const { return data_; }
    std::size_t Size() const { return size_; }
    // Room for n more bytes at the end; Commit counts those written.
    char* Room(std::size_t n) {
        if (capacity_ - size_ < n) Grow(n);
        return data_ + size_;
    }
    void Commit(std::size_t n) { size_ += n; }
    void Append(std::string_view bytes);
    void ShrinkToFit();
    // Forgets the bytes and keeps the room.
    void Clear() { size_ = 0; }

  private:
    void Grow(std::size_t n);

    char* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

// One column of a block.
class StoreColumn {
  public:
    friend class StoreSorter;
    // A text's or bytes' place in the arena: offset << kLengthBits | length.
    static constexpr int kLengthBits = 24;
    static constexpr std::int64_t kMaxLength = (std::int64_t{1} << kLengthBits) - 1;
    NativeCell Cell(std::size_t row) const;
    QVariant Value(std::size_t row) const;

    void AppendNull();
    void AppendInt(std::int64_t v, int meta);
    void AppendDouble(double v);
    void AppendBool(bool v);
    void AppendDate(std::int64_t days);
    void AppendTime(std::int64_t msecs);
    void AppendDateTime(std::int64_t msecs, TimeSpec spec, int offset);
    // UTF-16 text, stored as UTF-8; a text with a lone surrogate is kept as it came.
    void AppendText(const QString& text);
    void AppendUtf8(std::string_view text);
    void AppendBytes(std::string_view bytes);
    // Any value: NULL, the native kinds above, or kept as it came.
    void AppendValue(const QVariant& value);

    void Reserve(std::size_t rows);
    void ShrinkToFit();
    // Forgets every cell and the column's kind; keeps the room.
    void Clear();
    void InsertNull(std::size_t row);
    void Remove(std::size_t row);
    // Replaces a value; the old text's bytes stay in the arena until the block goes.
    void Set(std::size_t row, const QVariant& value);
    std::size_t Size() const { return data_.size(); }
    // Bytes of text and binary values held.
    std::size_t TextBytes() const { return arena_.Size(); }

  private:
    enum State : std::uint8_t { kValue, kNull, kOther };
    // The value slot for a value of kind k: false when the column holds another kind.
    bool Claim(CellKind k, int meta = 0, TimeSpec spec = TimeSpec::Utc, int offset = 0);
    void PushState(std::uint8_t state);
    void PushOther(const QVariant& value);
    void PushText(std::string_view text);
    // Encodes value into the last cell, which the caller has just pushed.
    void Encode(std::size_t row, const QVariant& value);

    CellKind kind_ = CellKind::Null;  // the kind of every kValue cell
    TimeSpec spec_ = TimeSpec::Utc;
    int offset_ = 0;
    int meta_ = 0;
    std::vector<std::uint8_t> state_;  // empty while every cell holds a kValue
    std::vector<std::int64_t> data_;   // the value; Text/Bytes: offset << 24 | length; Other: index
    ByteArena arena_;
    std::vector<QVariant> others_;
};

// A run of rows: one StoreColumn per result column.
class StoreBlock {
  public:
    explicit StoreBlock(int columns = 0) : columns_(static_cast<std::size_t>(columns)) {}

    int ColumnCount() const { return static_cast<int>(columns_.size()); }
    qsizetype RowCount() const { return rows_; }
    StoreColumn& Column(int c) { return columns_[static_cast<std::size_t>(c)]; }
    const StoreColumn& Column(int c) const { return columns_[static_cast<std::size_t>(c)]; }
    void Reserve(std::size_t rows);
    // Gives back reserved room that the rows did not take.
    void ShrinkToFit();
    // Forgets every row; keeps the room, for a reader that refills the same block.
    void Clear();
    // Counts a row whose cells have all been appended.
    void EndRow() { ++rows_; }
    std::size_t TextBytes() const {
        std::size_t n = 0;
        for (const StoreColumn& c : columns_) n += c.TextBytes();
        return n;
    }

  private:
    friend class ResultStore;
    std::vector<StoreColumn> columns_;
    std::vector<std::uint8_t> no_key_;  // empty until a row is marked
    qsizetype rows_ = 0;
};

// The rows in an order of the operator's choosing, by one column's values.
struct SortKey {
    int column = 0;
    bool descending = false;
    // Texts are decimal numbers (a decimal column's canonical text): compared as numbers.
    bool decimal_text = false;
};

// Row numbers below are positions in the order shown: the order fetched, or once sorted the
// sorted order, which is a permutation of the stored rows (the rows themselves never move).
class ResultStore {
  public:
    void Reset(int columns);
    int ColumnCount() const { return columns_; }
    qsizetype RowCount() const { return rows_; }

    // Adds the block's rows at the end; an empty block is dropped.
    void Append(StoreBlock&& block);

    NativeCell Cell(qsizetype row, int column) const {
        const Where w = Find(row);
        return w.block->Column(column).Cell(w.row);
    }
    QVariant Value(qsizetype row, int column) const {
        const Where w = Find(row);
        return w.block->Column(column).Value(w.row);
    }
    void SetValue(qsizetype row, int column, const QVariant& value);
    // An empty row (every value NULL) at position row (0..RowCount()).
    void InsertRow(qsizetype row);
    void RemoveRow(qsizetype row);
    bool RowHasNoKey(qsizetype row) const;
    void SetRowHasNoKey(qsizetype row, bool no_key);

    // Orders the rows by the key: stable (rows with equal values keep the order they had),
    // NULLs first ascending and last descending. Throws std::bad_alloc when the store cannot
    // grow by the permutation.
    void Sort(const SortKey& key);
    bool Sorted() const { return !order_.empty(); }
    // Where the row shown at position row is stored: the same number whatever the order, until
    // a row is removed.
    qsizetype StoredRow(qsizetype row) const;

  private:
    friend class StoreSorter;
    struct Where {
        StoreBlock* block;
        std::size_t row;
        std::size_t index;
    };
    // Where the row shown at position row is stored.
    Where Find(qsizetype row) const {
        return FindStored(order_.empty() ? row : static_cast<qsizetype>(order_[row]));
    }
    Where FindStored(qsizetype stored) const;
    void Renumber(std::size_t from);

    int columns_ = 0;
    qsizetype rows_ = 0;
    std::vector<std::unique_ptr<StoreBlock>> blocks_;
    std::vector<qsizetype> starts_;       // the first row of each block
    mutable std::size_t last_block_ = 0;  // reads walk the rows in order
    // Once sorted: the stored row shown at each position; empty while the rows show as stored.
    std::vector<std::uint32_t> order_;
};

}  // namespace qs
