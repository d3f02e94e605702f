// SPDX-License-Identifier: Apache-2.0
#include "result/result_store.h"

#include <QDate>
#include <QDateTime>
#include <QTime>
#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include "result/value_parse.h"

namespace qs {

namespace {

constexpr std::int64_t kJulianDayOf1970 = 2440588;
constexpr int kLengthBits = StoreColumn::kLengthBits;
constexpr std::int64_t kMaxLength = StoreColumn::kMaxLength;
constexpr std::int64_t kMaxOffset = (std::int64_t{1} << (63 - kLengthBits)) - 1;

QVariant IntVariant(std::int64_t v, int meta) {
    switch (meta) {
        case QMetaType::Int:
            return QVariant(static_cast<int>(v));
        case QMetaType::UInt:
            return QVariant(static_cast<uint>(v));
        case QMetaType::ULongLong:
            return QVariant(static_cast<qulonglong>(v));
        default:
            return QVariant(static_cast<qlonglong>(v));
    }
}

Qt::TimeSpec QtSpec(TimeSpec spec) {
    switch (spec) {
        case TimeSpec::Local:
            return Qt::LocalTime;
        case TimeSpec::Offset:
            return Qt::OffsetFromUTC;
        default:
            return Qt::UTC;
    }
}

// UTF-16 to UTF-8, appended; false (and nothing appended) for a lone surrogate, which UTF-8
// cannot carry.
bool AppendUtf16AsUtf8(ByteArena& out, const QString& text) {
    const qsizetype n = text.size();
    char* const begin = out.Room(static_cast<std::size_t>(n) * 3);
    char* p = begin;
    const char16_t* s = reinterpret_cast<const char16_t*>(text.utf16());
    for (qsizetype i = 0; i < n; ++i) {
        char32_t c = s[i];
        if (c < 0x80) {
            *p++ = static_cast<char>(c);
            continue;
        }
        if (c >= 0xD800 && c <= 0xDFFF) {
            if (c <= 0xDBFF && i + 1 < n && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
                c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
                ++i;
            } else {
                return false;
            }
        }
        if (c < 0x800) {
            *p++ = static_cast<char>(0xC0 | (c >> 6));
            *p++ = static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            *p++ = static_cast<char>(0xE0 | (c >> 12));
            *p++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            *p++ = static_cast<char>(0x80 | (c & 0x3F));
        } else {
            *p++ = static_cast<char>(0xF0 | (c >> 18));
            *p++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            *p++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            *p++ = static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    out.Commit(static_cast<std::size_t>(p - begin));
    return true;
}

// The native form of a value other than text and bytes; false when it has none.
bool NativeOf(const QVariant& v, NativeCell& c) {
    switch (v.typeId()) {
        case QMetaType::Int:
        case QMetaType::LongLong:
        case QMetaType::UInt:
            c.kind = CellKind::Int;
            c.meta = v.typeId();
            c.i = v.toLongLong();
            return true;
        case QMetaType::ULongLong:
            c.kind = CellKind::Int;
            c.meta = QMetaType::ULongLong;
            c.i = static_cast<std::int64_t>(v.toULongLong());
            return true;
        case QMetaType::Double:
            c.kind = CellKind::Double;
            c.f = *static_cast<const double*>(v.constData());
            return true;
        case QMetaType::Bool:
            c.kind = CellKind::Bool;
            c.i = *static_cast<const bool*>(v.constData()) ? 1 : 0;
            return true;
        case QMetaType::QDate: {
            const QDate& d = *static_cast<const QDate*>(v.constData());
            if (!d.isValid()) return false;
            c.kind = CellKind::Date;
            c.i = d.toJulianDay() - kJulianDayOf1970;
            return true;
        }
        case QMetaType::QTime: {
            const QTime& t = *static_cast<const QTime*>(v.constData());
            if (!t.isValid()) return false;
            c.kind = CellKind::Time;
            c.i = t.msecsSinceStartOfDay();
            return true;
        }
        case QMetaType::QDateTime: {
            const QDateTime& dt = *static_cast<const QDateTime*>(v.constData());
            if (!dt.isValid()) return false;
            switch (dt.timeSpec()) {
                case Qt::UTC:
                    c.spec = TimeSpec::Utc;
                    break;
                case Qt::LocalTime:
                    // The wall clock as it reads: asking the zone rules for the instant costs a
                    // system call per value, and the instant is never what is shown.
                    c.spec = TimeSpec::Local;
                    c.kind = CellKind::DateTime;
                    c.i = (dt.date().toJulianDay() - kJulianDayOf1970) * kMsecsPerDay +
                          dt.time().msecsSinceStartOfDay();
                    return true;
                case Qt::OffsetFromUTC:
                    c.spec = TimeSpec::Offset;
                    c.offset = dt.offsetFromUtc();
                    break;
                default:
                    return false;  // a named zone is kept as it came
            }
            c.kind = CellKind::DateTime;
            c.i = dt.toMSecsSinceEpoch();
            return true;
        }
        default:
            return false;
    }
}

}  // namespace

// ---- ByteArena ----

ByteArena::ByteArena(ByteArena&& o) noexcept
    : data_(std::exchange(o.data_, nullptr)),
      size_(std::exchange(o.size_, 0)),
      capacity_(std::exchange(o.capacity_, 0)) {}

ByteArena& ByteArena::operator=(ByteArena&& o) noexcept {
    std::swap(data_, o.data_);
    std::swap(size_, o.size_);
    std::swap(capacity_, o.capacity_);
    return *this;
}

ByteArena::~ByteArena() {
    std::free(data_);
}

void ByteArena::Grow(std::size_t n) {
    const std::size_t capacity = std::max({capacity_ * 2, size_ + n, std::size_t{4096}});
    char* data = static_cast<char*>(std::realloc(data_, capacity));
    if (!data) throw std::bad_alloc();
    data_ = data;
    capacity_ = capacity;
}

void ByteArena::ShrinkToFit() {
    if (size_ == capacity_ || size_ == 0) return;
    if (char* data = static_cast<char*>(std::realloc(data_, size_))) {
        data_ = data;
        capacity_ = size_;
    }
}

void ByteArena::Append(std::string_view bytes) {
    if (bytes.empty()) return;
    std::memcpy(Room(bytes.size()), bytes.data(), bytes.size());
    size_ += bytes.size();
}

// ---- StoreColumn ----

NativeCell StoreColumn::Cell(std::size_t row) const {
    NativeCell c;
    const std::uint8_t state = state_.empty() ? std::uint8_t{kValue} : state_[row];
    if (state == kNull) return c;
    const std::int64_t d = data_[row];
    if (state == kOther) {
        c.kind = CellKind::Other;
        c.other = &others_[static_cast<std::size_t>(d)];
        return c;
    }
    c.kind = kind_;
    switch (kind_) {
        case CellKind::Double:
            c.f = std::bit_cast<double>(d);
            break;
        case CellKind::Text:
        case CellKind::Bytes:
            c.s = std::string_view(arena_.Data() + (d >> kLengthBits),
                                   static_cast<std::size_t>(d & kMaxLength));
            break;
        case CellKind::DateTime:
            c.spec = spec_;
            c.offset = offset_;
            c.i = d;
            break;
        default:
            c.meta = meta_;
            c.i = d;
            break;
    }
    return c;
}

QVariant StoreColumn::Value(std::size_t row) const {
    const NativeCell c = Cell(row);
    switch (c.kind) {
        case CellKind::Null:
            return {};
        case CellKind::Int:
            return IntVariant(c.i, c.meta);
        case CellKind::Double:
            return QVariant(c.f);
        case CellKind::Bool:
            return QVariant(c.i != 0);
        case CellKind::Date:
            return QVariant(QDate::fromJulianDay(c.i + kJulianDayOf1970));
        case CellKind::Time:
            return QVariant(QTime::fromMSecsSinceStartOfDay(static_cast<int>(c.i)));
        case CellKind::DateTime:
            if (c.spec == TimeSpec::Local) {
                const DayAndTime split = SplitWallMsecs(c.i);
                return QVariant(QDateTime(
                    QDate::fromJulianDay(split.days + kJulianDayOf1970),
                    QTime::fromMSecsSinceStartOfDay(static_cast<int>(split.msecs)), Qt::LocalTime));
            }
            return QVariant(QDateTime::fromMSecsSinceEpoch(c.i, QtSpec(c.spec), c.offset));
        case CellKind::Text:
            // Never a null string: those are kept as they came.
            if (c.s.empty()) return QVariant(QString(u""_qs));
            return QVariant(QString::fromUtf8(c.s.data(), static_cast<qsizetype>(c.s.size())));
        case CellKind::Bytes:
            if (c.s.empty()) return QVariant(QByteArray(""));
            return QVariant(QByteArray(c.s.data(), static_cast<qsizetype>(c.s.size())));
        case CellKind::Other:
            return *c.other;
    }
    return {};
}

bool StoreColumn::Claim(CellKind k, int meta, TimeSpec spec, int offset) {
    if (kind_ == CellKind::Null) {
        kind_ = k;
        meta_ = meta;
        spec_ = spec;
        offset_ = offset;
        return true;
    }
    if (kind_ != k) return false;
    if (k == CellKind::Int) return meta_ == meta;
    if (k == CellKind::DateTime) return spec_ == spec && offset_ == offset;
    return true;
}

void StoreColumn::PushState(std::uint8_t state) {
    if (state_.empty()) {
        if (state == kValue) return;
        // The first NULL or kept value: from here on each cell has its state byte.
        state_.reserve(data_.capacity());
        state_.assign(data_.size(), kValue);
    }
    state_.push_back(state);
}

void StoreColumn::PushOther(const QVariant& value) {
    PushState(kOther);
    data_.push_back(static_cast<std::int64_t>(others_.size()));
    others_.push_back(value);
}

void StoreColumn::AppendNull() {
    PushState(kNull);
    data_.push_back(0);
}

void StoreColumn::AppendInt(std::int64_t v, int meta) {
    if (!Claim(CellKind::Int, meta)) return PushOther(IntVariant(v, meta));
    PushState(kValue);
    data_.push_back(v);
}

void StoreColumn::AppendDouble(double v) {
    if (!Claim(CellKind::Double)) return PushOther(QVariant(v));
    PushState(kValue);
    data_.push_back(std::bit_cast<std::int64_t>(v));
}

void StoreColumn::AppendBool(bool v) {
    if (!Claim(CellKind::Bool)) return PushOther(QVariant(v));
    PushState(kValue);
    data_.push_back(v ? 1 : 0);
}

void StoreColumn::AppendDate(std::int64_t days) {
    if (!Claim(CellKind::Date))
        return PushOther(QVariant(QDate::fromJulianDay(days + kJulianDayOf1970)));
    PushState(kValue);
    data_.push_back(days);
}

void StoreColumn::AppendTime(std::int64_t msecs) {
    if (!Claim(CellKind::Time))
        return PushOther(QVariant(QTime::fromMSecsSinceStartOfDay(static_cast<int>(msecs))));
    PushState(kValue);
    data_.push_back(msecs);
}

void StoreColumn::AppendDateTime(std::int64_t msecs, TimeSpec spec, int offset) {
    if (!Claim(CellKind::DateTime, 0, spec, offset))
        return PushOther(QVariant(QDateTime::fromMSecsSinceEpoch(msecs, QtSpec(spec), offset)));
    PushState(kValue);
    data_.push_back(msecs);
}

void StoreColumn::PushText(std::string_view text) {
    const std::int64_t offset = static_cast<std::int64_t>(arena_.Size());
    arena_.Append(text);
    PushState(kValue);
    data_.push_back(offset << kLengthBits | static_cast<std::int64_t>(text.size()));
}

void StoreColumn::AppendText(const QString& text) {
    const std::size_t start = arena_.Size();
    if (text.isNull() || static_cast<std::int64_t>(start) > kMaxOffset ||
        text.size() * 3 > kMaxLength || !Claim(CellKind::Text) || !AppendUtf16AsUtf8(arena_, text))
        return PushOther(QVariant(text));
    PushState(kValue);
    data_.push_back(static_cast<std::int64_t>(start) << kLengthBits |
                    static_cast<std::int64_t>(arena_.Size() - start));
}

void StoreColumn::AppendUtf8(std::string_view text) {
    if (static_cast<std::int64_t>(arena_.Size()) > kMaxOffset ||
        static_cast<std::int64_t>(text.size()) > kMaxLength || !Claim(CellKind::Text))
        return PushOther(QVariant(QString::fromUtf8(text.data(), qsizetype(text.size()))));
    PushText(text);
}

void StoreColumn::AppendBytes(std::string_view bytes) {
    if (static_cast<std::int64_t>(arena_.Size()) > kMaxOffset ||
        static_cast<std::int64_t>(bytes.size()) > kMaxLength || !Claim(CellKind::Bytes))
        return PushOther(QVariant(QByteArray(bytes.data(), qsizetype(bytes.size()))));
    PushText(bytes);
}

void StoreColumn::AppendValue(const QVariant& value) {
    if (value.isNull()) return AppendNull();
    switch (value.typeId()) {
        case QMetaType::QString:
            return AppendText(*static_cast<const QString*>(value.constData()));
        case QMetaType::QByteArray: {
            const QByteArray& b = *static_cast<const QByteArray*>(value.constData());
            if (b.isNull()) return PushOther(value);
            return AppendBytes(std::string_view(b.constData(), static_cast<std::size_t>(b.size())));
        }
        default:
            break;
    }
    NativeCell c;
    if (!NativeOf(value, c) || !Claim(c.kind, c.meta, c.spec, c.offset)) return PushOther(value);
    PushState(kValue);
    data_.push_back(c.kind == CellKind::Double ? std::bit_cast<std::int64_t>(c.f) : c.i);
}

void StoreColumn::Reserve(std::size_t rows) {
    data_.reserve(rows);
}

void StoreColumn::ShrinkToFit() {
    state_.shrink_to_fit();
    data_.shrink_to_fit();
    arena_.ShrinkToFit();
}

void StoreColumn::Clear() {
    kind_ = CellKind::Null;
    spec_ = TimeSpec::Utc;
    offset_ = 0;
    meta_ = 0;
    state_.clear();
    data_.clear();
    arena_.Clear();
    others_.clear();
}

void StoreColumn::InsertNull(std::size_t row) {
    if (state_.empty()) state_.assign(data_.size(), kValue);
    state_.insert(state_.begin() + static_cast<std::ptrdiff_t>(row), kNull);
    data_.insert(data_.begin() + static_cast<std::ptrdiff_t>(row), 0);
}

void StoreColumn::Remove(std::size_t row) {
    if (!state_.empty()) state_.erase(state_.begin() + static_cast<std::ptrdiff_t>(row));
    data_.erase(data_.begin() + static_cast<std::ptrdiff_t>(row));
}

void StoreColumn::Set(std::size_t row, const QVariant& value) {
    // Appending encodes the value with every rule of the column; the new cell then takes the
    // old one's place.
    AppendValue(value);
    data_[row] = data_.back();
    data_.pop_back();
    if (!state_.empty()) {
        state_[row] = state_.back();
        state_.pop_back();
    }
}

// ---- StoreBlock ----

void StoreBlock::Reserve(std::size_t rows) {
    for (StoreColumn& c : columns_) c.Reserve(rows);
}

void StoreBlock::ShrinkToFit() {
    for (StoreColumn& c : columns_) c.ShrinkToFit();
}

void StoreBlock::Clear() {
    for (StoreColumn& c : columns_) c.Clear();
    no_key_.clear();
    rows_ = 0;
}

// ---- ResultStore ----

void ResultStore::Reset(int columns) {
    columns_ = columns;
    rows_ = 0;
    blocks_.clear();
    starts_.clear();
    last_block_ = 0;
    order_.clear();
    order_.shrink_to_fit();
}

void ResultStore::Append(StoreBlock&& block) {
    if (block.rows_ == 0) return;
    // Rows that come after a sort show after the sorted ones, in the order they came.
    for (qsizetype r = 0; r < block.rows_ && !order_.empty(); ++r)
        order_.push_back(static_cast<std::uint32_t>(rows_ + r));
    starts_.push_back(rows_);
    rows_ += block.rows_;
    blocks_.push_back(std::make_unique<StoreBlock>(std::move(block)));
}

ResultStore::Where ResultStore::FindStored(qsizetype row) const {
    std::size_t b = last_block_;
    if (b >= blocks_.size() || row < starts_[b] || row >= starts_[b] + blocks_[b]->rows_) {
        b = static_cast<std::size_t>(std::upper_bound(starts_.begin(), starts_.end(), row) -
                                     starts_.begin()) -
            1;
        last_block_ = b;
    }
    return {blocks_[b].get(), static_cast<std::size_t>(row - starts_[b]), b};
}

void ResultStore::Renumber(std::size_t from) {
    for (std::size_t b = from; b < blocks_.size(); ++b)
        starts_[b] = b == 0 ? 0 : starts_[b - 1] + blocks_[b - 1]->rows_;
}

void ResultStore::SetValue(qsizetype row, int column, const QVariant& value) {
    const Where w = Find(row);
    w.block->Column(column).Set(w.row, value);
}

void ResultStore::InsertRow(qsizetype row) {
    Where w;
    if (!order_.empty()) {
        // A sorted store keeps its stored rows where they are: the new one is stored last and
        // shown where it was asked for.
        order_.insert(order_.begin() + row, static_cast<std::uint32_t>(rows_));
        row = rows_;
    }
    if (row == rows_) {
        if (blocks_.empty()) {
            blocks_.push_back(std::make_unique<StoreBlock>(columns_));
            starts_.push_back(0);
        }
        w = {blocks_.back().get(), static_cast<std::size_t>(blocks_.back()->rows_),
             blocks_.size() - 1};
    } else {
        w = Find(row);
    }
    for (StoreColumn& c : w.block->columns_) c.InsertNull(w.row);
    if (!w.block->no_key_.empty())
        w.block->no_key_.insert(w.block->no_key_.begin() + static_cast<std::ptrdiff_t>(w.row), 0);
    ++w.block->rows_;
    ++rows_;
    Renumber(w.index + 1);
}

void ResultStore::RemoveRow(qsizetype row) {
    const Where w = Find(row);
    if (!order_.empty()) {
        const std::uint32_t stored = order_[static_cast<std::size_t>(row)];
        order_.erase(order_.begin() + row);
        for (std::uint32_t& o : order_) o -= o > stored ? 1 : 0;
    }
    for (StoreColumn& c : w.block->columns_) c.Remove(w.row);
    if (!w.block->no_key_.empty())
        w.block->no_key_.erase(w.block->no_key_.begin() + static_cast<std::ptrdiff_t>(w.row));
    --w.block->rows_;
    --rows_;
    if (w.block->rows_ == 0) {
        blocks_.erase(blocks_.begin() + static_cast<std::ptrdiff_t>(w.index));
        starts_.erase(starts_.begin() + static_cast<std::ptrdiff_t>(w.index));
        last_block_ = 0;
    }
    Renumber(w.index);
}

bool ResultStore::RowHasNoKey(qsizetype row) const {
    const Where w = Find(row);
    return !w.block->no_key_.empty() && w.block->no_key_[w.row] != 0;
}

void ResultStore::SetRowHasNoKey(qsizetype row, bool no_key) {
    const Where w = Find(row);
    std::vector<std::uint8_t>& marks = w.block->no_key_;
    if (marks.empty()) {
        if (!no_key) return;
        marks.assign(static_cast<std::size_t>(w.block->rows_), 0);
    }
    marks[w.row] = no_key ? 1 : 0;
}

}  // namespace qs
