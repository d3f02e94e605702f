// SPDX-License-Identifier: Apache-2.0
// The rows of a result, held compactly: by column, each value in its native form (integers,
// doubles, dates as day numbers, times and timestamps as milliseconds, texts and bytes in one
// arena per column), with a state byte per cell once a column holds a NULL. The rare values that
// have no native form here are kept as they came. Rows are held in blocks, so that appending a
// block never copies what is stored and a row can be added or removed anywhere.
//
// A block is filled in a wide form (a 64-bit slot per cell) and then packed: each column's
// values as offsets from the block's least one in as few bytes as the range needs (none where
// all are equal), doubles as floats where every one is a float exactly, texts by where they end
// (32 bits) or, where few texts repeat, as codes into a dictionary. A packed column goes back
// to the wide form when one of its cells changes, is inserted or removed.
#pragma once

#include <QVariant>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>
#include <utility>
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
    // Packs the values read so far (see above) and gives back reserved room they did not take.
    void Pack();
    bool Packed() const { return packed_; }
    // Forgets every cell and the column's kind; keeps the room.
    void Clear();
    void InsertNull(std::size_t row);
    void Remove(std::size_t row);
    // Replaces a value; the old text's bytes stay in the arena until the block goes.
    void Set(std::size_t row, const QVariant& value);
    std::size_t Size() const { return packed_ ? rows_ : data_.size(); }
    // Bytes of text and binary values held.
    std::size_t TextBytes() const { return arena_.Size(); }
    // Whether some cell holds a value kept as it came.
    bool HoldsOthers() const { return !others_.empty(); }

  private:
    enum State : std::uint8_t { kValue, kNull, kOther };
    // The packed slot of row: the value (base_ added), a text's end or a dictionary code.
    std::int64_t Slot(std::size_t row) const {
        const std::uint8_t* p = packed_data_.get();
        switch (width_) {
            case 0:
                return base_;
            case 1:
                return base_ + p[row] * scale_;
            case 2: {
                std::uint16_t v;
                std::memcpy(&v, p + row * 2, 2);
                return base_ + v * scale_;
            }
            case 4: {
                std::uint32_t v;
                std::memcpy(&v, p + row * 4, 4);
                return static_cast<std::int64_t>(static_cast<std::uint64_t>(base_) +
                                                 v * static_cast<std::uint64_t>(scale_));
            }
            default: {
                std::int64_t v;
                std::memcpy(&v, p + row * 8, 8);
                return v;
            }
        }
    }
    // Where a packed text of row ends in arena_ (not for a dictionary).
    std::size_t TextEnd(std::size_t row) const {
        const auto slot = static_cast<std::size_t>(Slot(row));
        return grouped_ ? ends_[row >> kGroupBits] + slot : slot;
    }
    // The wide slot of row as the wide form holds it.
    // Where a packed text or bytes value lies in the arena: [begin, end).
    std::pair<std::size_t, std::size_t> TextRange(std::size_t row) const;
    std::int64_t WideSlot(std::size_t row) const;
    std::size_t OtherIndex(std::size_t row) const;
    // Back to the wide form, where cells can change.
    void Unpack();
    bool PackTexts();
    bool PackDictionary();
    void PackNumbers();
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

    // The packed form (data_ empty): rows_ slots of width_ bytes each, each the cell's value
    // less base_ in steps of scale_ (a double's bits, or with float_ a float), a text's end in
    // arena_ (with grouped_, less ends_[row >> kGroupBits], where its group of rows starts), or
    // with dictionary_ the code of a text whose end in arena_ is ends_[code] (its start the end
    // before). The rows holding values kept as they came, ascending, in other_rows_.
    static constexpr int kGroupBits = 8;
    bool packed_ = false;
    bool float_ = false;
    bool dictionary_ = false;
    bool grouped_ = false;
    std::uint8_t width_ = 8;
    std::size_t rows_ = 0;
    std::int64_t base_ = 0;
    std::int64_t scale_ = 1;  // times and timestamps: whole seconds, minutes or days
    std::unique_ptr<std::uint8_t[]> packed_data_;
    std::vector<std::uint32_t> ends_;
    std::vector<std::uint32_t> other_rows_;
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
    // Packs every column, once its rows are all there.
    void Pack();
    // Forgets every row; keeps the room, for a reader that refills the same block.
    void Clear();
    // Counts a row whose cells have all been appended.
    void EndRow() { ++rows_; }
    // Drops the cells appended after the last row counted.
    void DropPartialRow();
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
