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
#include <unordered_map>
#include <utility>

#include "result/value_parse.h"

namespace qs {

namespace {

// Julian day number of 1970-01-01. Subtracting it turns a QDate's Julian day into days since 1970,
// and adding it turns stored days back into a QDate. For example, 2440589 becomes day 1, which is
// 1970-01-02.
constexpr std::int64_t kJulianDayOf1970 = 2440588;
constexpr int kLengthBits = StoreColumn::kLengthBits;
constexpr std::int64_t kMaxLength = StoreColumn::kMaxLength;
// A wide text or bytes slot keeps the arena offset above kLengthBits and the length below it.
// kMaxOffset is the largest offset whose shifted value still fits in a non-negative int64, so the
// appenders keep any text whose offset is beyond it as a QVariant instead.
constexpr std::int64_t kMaxOffset = (std::int64_t{1} << (63 - kLengthBits)) - 1;

// Rebuilds the integer QVariant with the meta type the cell was appended with, so Int and UInt
// cells come back as int and uint rather than qlonglong. A ULongLong cell reinterprets its
// two's-complement bits, so a value stored as negative returns as the original large unsigned
// number.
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

// Any spec other than Local or Offset maps to Qt::UTC.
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
    // Three bytes per UTF-16 unit always suffices: a BMP character takes at most three bytes, and
    // a surrogate pair takes two units but only four bytes.
    char* const begin = out.Room(static_cast<std::size_t>(n) * 3);
    char* p = begin;
    const char16_t* s = reinterpret_cast<const char16_t*>(text.utf16());
    for (qsizetype i = 0; i < n; ++i) {
        char32_t c = s[i];
        if (c < 0x80) {
            *p++ = static_cast<char>(c);
            continue;
        }
        // A lone surrogate returns before Commit, so the bytes already written into the room are
        // not counted and the arena size stays as it was; AppendText then keeps the QString as a
        // QVariant.
        if (c >= 0xD800 && c <= 0xDFFF) {
            if (c <= 0xDBFF && i + 1 < n && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
                // For example, D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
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
    // Counts only the bytes actually written, which for text that is not plain ASCII is fewer than
    // the room asked for.
    out.Commit(static_cast<std::size_t>(p - begin));
    return true;
}

// The native form of a value other than text and bytes; false when it has none.
bool NativeOf(const QVariant& v, NativeCell& c) {
    // Int, LongLong and UInt keep their meta type so IntVariant can restore it. A ULongLong above
    // qint64's maximum is stored as a negative number, which StoredFieldValue declines for that
    // reason.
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
            // The type was checked by the switch, so the double is read straight from the
            // variant's storage.
            c.f = *static_cast<const double*>(v.constData());
            return true;
        case QMetaType::Bool:
            c.kind = CellKind::Bool;
            c.i = *static_cast<const bool*>(v.constData()) ? 1 : 0;
            return true;
        case QMetaType::QDate: {
            const QDate& d = *static_cast<const QDate*>(v.constData());
            // Invalid dates, times and timestamps have no native form and are kept as the QVariant
            // they came as.
            if (!d.isValid()) return false;
            c.kind = CellKind::Date;
            c.i = d.toJulianDay() - kJulianDayOf1970;
            return true;
        }
        case QMetaType::QTime: {
            const QTime& t = *static_cast<const QTime*>(v.constData());
            if (!t.isValid()) return false;
            c.kind = CellKind::Time;
            // Milliseconds since midnight, from 0 to 86399999.
            c.i = t.msecsSinceStartOfDay();
            return true;
        }
        case QMetaType::QDateTime: {
            const QDateTime& dt = *static_cast<const QDateTime*>(v.constData());
            if (!dt.isValid()) return false;
            // UTC and offset timestamps store the instant from toMSecsSinceEpoch. A local one
            // stores its wall clock counted as if it were UTC: 1970-01-02 00:00:01 local gives
            // 86400000 + 1000 = 86401000.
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
                    // offsetFromUtc is in seconds; the readers multiply it by 1000 to add it to
                    // milliseconds.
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

// Swapping hands this arena's old buffer to o, whose destructor frees it.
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
    // The buffer at least doubles, holds at least n more bytes, and is never below 4096. For
    // example, capacity 4096, size 4000 and n 200 give max(8192, 4200, 4096) = 8192.
    const std::size_t capacity = std::max({capacity_ * 2, size_ + n, std::size_t{4096}});
    char* data = static_cast<char*>(std::realloc(data_, capacity));
    // realloc leaves the old buffer in place on failure, so the arena is unchanged when bad_alloc
    // is thrown.
    if (!data) throw std::bad_alloc();
    data_ = data;
    capacity_ = capacity;
}

void ByteArena::ShrinkToFit() {
    // An empty arena is left alone so that realloc is never asked for zero bytes. If the smaller
    // realloc fails, the larger buffer simply stays.
    if (size_ == capacity_ || size_ == 0) return;
    if (char* data = static_cast<char*>(std::realloc(data_, size_))) {
        data_ = data;
        capacity_ = size_;
    }
}

void ByteArena::Append(std::string_view bytes) {
    if (bytes.empty()) return;
    // The arena's size grows here, after the copy, by exactly the bytes appended.
    std::memcpy(Room(bytes.size()), bytes.data(), bytes.size());
    size_ += bytes.size();
}

// ---- StoreColumn ----

std::size_t StoreColumn::OtherIndex(std::size_t row) const {
    // Wide, the data slot holds the index into others_. Packed, others_ is in row order, so the
    // index is the count of kept rows before this row. For example, other_rows_ {3, 9, 20} and row
    // 9 give 1.
    if (!packed_) return static_cast<std::size_t>(data_[row]);
    return static_cast<std::size_t>(std::lower_bound(other_rows_.begin(), other_rows_.end(), row) -
                                    other_rows_.begin());
}

NativeCell StoreColumn::Cell(std::size_t row) const {
    NativeCell c;
    // A column without state bytes holds a value of kind_ in every row.
    const std::uint8_t state = state_.empty() ? std::uint8_t{kValue} : state_[row];
    if (state == kNull) return c;
    if (state == kOther) {
        c.kind = CellKind::Other;
        c.other = &others_[OtherIndex(row)];
        return c;
    }
    c.kind = kind_;
    std::int64_t d;
    if (!packed_) {
        d = data_[row];
    } else if (kind_ == CellKind::Text || kind_ == CellKind::Bytes) {
        const auto [begin, end] = TextRange(row);
        c.s = std::string_view(arena_.Data() + begin, end - begin);
        return c;
    } else if (float_) {
        float f;
        std::memcpy(&f, packed_data_.get() + row * 4, 4);
        c.f = f;
        return c;
    } else {
        // Slot gives the cell's value as the wide column held it; Unpack relies on the same call
        // to rebuild data_.
        d = Slot(row);
    }
    switch (kind_) {
        case CellKind::Double:
            c.f = std::bit_cast<double>(d);
            break;
        case CellKind::Text:
        case CellKind::Bytes:
            // A wide text slot is the arena offset shifted left by kLengthBits, or'ed with the
            // byte length.
            c.s = std::string_view(arena_.Data() + (d >> kLengthBits),
                                   static_cast<std::size_t>(d & kMaxLength));
            break;
        case CellKind::DateTime:
            // The spec and offset belong to the column, not to each cell: Claim lets only
            // timestamps with the same spec and offset share a column.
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

// Turns the native cell back into the QVariant a model reads, matching the type NativeOf or the
// appenders took it from.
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
            // Local cells hold the wall clock, so they are split back into a date and a time of
            // day rather than read as an instant.
            if (c.spec == TimeSpec::Local) {
                const DayAndTime split = SplitWallMsecs(c.i);
                return QVariant(QDateTime(
                    QDate::fromJulianDay(split.days + kJulianDayOf1970),
                    QTime::fromMSecsSinceStartOfDay(static_cast<int>(split.msecs)), Qt::LocalTime));
            }
            // UTC and offset cells hold the instant, which Qt combines again with the column's
            // spec and offset.
            return QVariant(QDateTime::fromMSecsSinceEpoch(c.i, QtSpec(c.spec), c.offset));
        case CellKind::Text:
            // Never a null string: those are kept as they came.
            if (c.s.empty()) return QVariant(QString(u""_qs));
            return QVariant(QString::fromUtf8(c.s.data(), static_cast<qsizetype>(c.s.size())));
        case CellKind::Bytes:
            // Likewise, an empty byte array is non-null, because null ones are kept whole by
            // AppendValue.
            if (c.s.empty()) return QVariant(QByteArray(""));
            return QVariant(QByteArray(c.s.data(), static_cast<qsizetype>(c.s.size())));
        case CellKind::Other:
            return *c.other;
    }
    return {};
}

// The first value of a column sets its kind; each later one must match it. Int cells must also
// match the meta type, and timestamps must match both spec and offset. A column of Int that then
// receives a LongLong keeps that value as a QVariant, and Claim's false sends every such value to
// PushOther.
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

// A value appended to a wide column without NULLs needs no state byte: the appenders test that
// themselves before they call, so the common cell costs no call (this runs for every value read).
void StoreColumn::PushState(std::uint8_t state) {
    // A packed column has no data_ to push onto, so appending first widens it again.
    if (packed_) Unpack();
    if (state_.empty()) {
        if (state == kValue) return;
        // The first NULL or kept value: from here on each cell has its state byte.
        state_.reserve(data_.capacity());
        // Every earlier row held a value, since this is the first state byte the column needs.
        state_.assign(data_.size(), kValue);
    }
    state_.push_back(state);
}

void StoreColumn::PushOther(const QVariant& value) {
    PushState(kOther);
    // A kept cell's data slot is its index in others_.
    data_.push_back(static_cast<std::int64_t>(others_.size()));
    others_.push_back(value);
}

void StoreColumn::AppendNull() {
    PushState(kNull);
    // A NULL's data slot is an unused zero that only holds its row's place.
    data_.push_back(0);
}

void StoreColumn::AppendInt(std::int64_t v, int meta) {
    // A value the column cannot hold natively keeps its own type as a QVariant.
    if (!Claim(CellKind::Int, meta)) return PushOther(IntVariant(v, meta));
    // Only a packed column or one that already has state bytes needs the call; PushState widens
    // the packed one.
    if (packed_ || !state_.empty()) PushState(kValue);
    data_.push_back(v);
}

void StoreColumn::AppendDouble(double v) {
    if (!Claim(CellKind::Double)) return PushOther(QVariant(v));
    if (packed_ || !state_.empty()) PushState(kValue);
    data_.push_back(std::bit_cast<std::int64_t>(v));
}

void StoreColumn::AppendBool(bool v) {
    if (!Claim(CellKind::Bool)) return PushOther(QVariant(v));
    if (packed_ || !state_.empty()) PushState(kValue);
    data_.push_back(v ? 1 : 0);
}

void StoreColumn::AppendDate(std::int64_t days) {
    if (!Claim(CellKind::Date))
        return PushOther(QVariant(QDate::fromJulianDay(days + kJulianDayOf1970)));
    if (packed_ || !state_.empty()) PushState(kValue);
    data_.push_back(days);
}

void StoreColumn::AppendTime(std::int64_t msecs) {
    if (!Claim(CellKind::Time))
        return PushOther(QVariant(QTime::fromMSecsSinceStartOfDay(static_cast<int>(msecs))));
    if (packed_ || !state_.empty()) PushState(kValue);
    data_.push_back(msecs);
}

void StoreColumn::AppendDateTime(std::int64_t msecs, TimeSpec spec, int offset) {
    if (!Claim(CellKind::DateTime, 0, spec, offset))
        return PushOther(QVariant(QDateTime::fromMSecsSinceEpoch(msecs, QtSpec(spec), offset)));
    if (packed_ || !state_.empty()) PushState(kValue);
    data_.push_back(msecs);
}

void StoreColumn::PushText(std::string_view text) {
    // The offset is taken before the append, so an empty text still points at the arena's end with
    // length zero.
    const std::int64_t offset = static_cast<std::int64_t>(arena_.Size());
    arena_.Append(text);
    if (packed_ || !state_.empty()) PushState(kValue);
    data_.push_back(offset << kLengthBits | static_cast<std::int64_t>(text.size()));
}

void StoreColumn::AppendText(const QString& text) {
    const std::size_t start = arena_.Size();
    // A text is kept as a QVariant when it is null, when the arena is past the largest offset,
    // when its worst-case UTF-8 length is over kMaxLength, when the column holds another kind, or
    // when it has a lone surrogate.
    if (text.isNull() || static_cast<std::int64_t>(start) > kMaxOffset ||
        text.size() * 3 > kMaxLength || !Claim(CellKind::Text) || !AppendUtf16AsUtf8(arena_, text))
        return PushOther(QVariant(text));
    if (packed_ || !state_.empty()) PushState(kValue);
    // The stored length is the count of UTF-8 bytes written, not the UTF-16 length checked above.
    data_.push_back(static_cast<std::int64_t>(start) << kLengthBits |
                    static_cast<std::int64_t>(arena_.Size() - start));
}

void StoreColumn::AppendUtf8(std::string_view text) {
    // The text is already UTF-8 and goes into the arena byte for byte; only its exact length is
    // checked against kMaxLength.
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
            // A null byte array is kept whole, so that Value can give it back null rather than as
            // an empty array.
            if (b.isNull()) return PushOther(value);
            return AppendBytes(std::string_view(b.constData(), static_cast<std::size_t>(b.size())));
        }
        default:
            break;
    }
    NativeCell c;
    // Values with no native form, or one the column's kind does not take, are kept as QVariants.
    if (!NativeOf(value, c) || !Claim(c.kind, c.meta, c.spec, c.offset)) return PushOther(value);
    if (packed_ || !state_.empty()) PushState(kValue);
    // A double goes in bit for bit; every other native kind goes in as its integer.
    data_.push_back(c.kind == CellKind::Double ? std::bit_cast<std::int64_t>(c.f) : c.i);
}

void StoreColumn::Reserve(std::size_t rows) {
    // A packed column widens again before its next append, so there is nothing to reserve yet.
    if (!packed_) data_.reserve(rows);
}

namespace {

// Bytes that hold every value from 0 to range.
std::uint8_t WidthFor(std::uint64_t range) {
    // Zero bytes means every value equals the base, so no slots are stored. A range of 300 needs 2
    // bytes.
    if (range == 0) return 0;
    if (range <= 0xFF) return 1;
    if (range <= 0xFFFF) return 2;
    if (range <= 0xFFFFFFFF) return 4;
    return 8;
}

// memcpy writes each slot without alignment needs; width 0 writes nothing at all.
void PutSlot(std::uint8_t* p, std::size_t row, std::uint8_t width, std::uint64_t v) {
    switch (width) {
        case 1:
            p[row] = static_cast<std::uint8_t>(v);
            break;
        case 2: {
            const auto n = static_cast<std::uint16_t>(v);
            std::memcpy(p + row * 2, &n, 2);
            break;
        }
        case 4: {
            const auto n = static_cast<std::uint32_t>(v);
            std::memcpy(p + row * 4, &n, 4);
            break;
        }
        case 8:
            std::memcpy(p + row * 8, &v, 8);
            break;
        default:
            break;
    }
}

std::unique_ptr<std::uint8_t[]> Slots(std::size_t rows, std::uint8_t width) {
    // No array is needed when every slot is zero bytes wide or there are no rows.
    if (width == 0 || rows == 0) return nullptr;
    return std::unique_ptr<std::uint8_t[]>(new std::uint8_t[rows * width]);
}

// Texts that repeat this little are left as they are: a dictionary would not pay for itself.
constexpr std::size_t kDictionaryProbe = 4096;

}  // namespace

// Finds the least and greatest value over the rows that hold one; NULL and kept rows are skipped.
// Each row is then stored as its distance from the least value, in the fewest bytes that hold the
// range.
void StoreColumn::PackNumbers() {
    const bool all = state_.empty();
    std::int64_t least = 0, most = 0;
    bool any = false, floats = kind_ == CellKind::Double;
    for (std::size_t r = 0; r < rows_; ++r) {
        if (!all && state_[r] != kValue) continue;
        const std::int64_t d = data_[r];
        if (!any) least = most = d;
        any = true;
        least = std::min(least, d);
        most = std::max(most, d);
        if (floats) {
            // Bit for bit, so that -0, NaN payloads and every double come back as they were.
            const double f = std::bit_cast<double>(d);
            // floats stays true only while each double equals its float round trip, compared bit
            // for bit.
            floats = std::bit_cast<std::int64_t>(static_cast<double>(static_cast<float>(f))) == d;
        }
    }
    const std::uint8_t width =
        WidthFor(static_cast<std::uint64_t>(most) - static_cast<std::uint64_t>(least));
    // Floats are chosen only when the integer range would take more than 4 bytes, which is where
    // 4-byte floats save room. For example, 0.5 and 1.5 differ by a huge bit range and need 8
    // bytes as integers, but only 4 as floats.
    if (floats && width > 4) {
        float_ = true;
        width_ = 4;
        packed_data_ = Slots(rows_, 4);
        for (std::size_t r = 0; r < rows_; ++r) {
            const float f = all || state_[r] == kValue
                                ? static_cast<float>(std::bit_cast<double>(data_[r]))
                                : 0.0f;
            std::memcpy(packed_data_.get() + r * 4, &f, 4);
        }
        return;
    }
    std::int64_t scale = 1;
    // The first of a day, a minute and a second that divides every distance from the least value
    // becomes the scale. Timestamps on whole minutes spread over 3600000 ms need 4 bytes raw, but
    // 3600000 / 60000 = 60 fits in 1.
    if ((kind_ == CellKind::DateTime || kind_ == CellKind::Time) && width > 1 && width < 8) {
        // Timestamps often fall on whole seconds or minutes: counted in those, they take
        // fewer bytes.
        for (const std::int64_t step : {kMsecsPerDay, std::int64_t{60000}, std::int64_t{1000}}) {
            bool whole = true;
            for (std::size_t r = 0; r < rows_ && whole; ++r)
                whole = (!all && state_[r] != kValue) || (data_[r] - least) % step == 0;
            if (whole) {
                scale = step;
                break;
            }
        }
    }
    // An 8-byte range stays raw with base 0; a narrower one is stored as the distance from least
    // divided by the scale.
    const std::uint8_t scaled =
        width == 8
            ? width
            : WidthFor((static_cast<std::uint64_t>(most) - static_cast<std::uint64_t>(least)) /
                       static_cast<std::uint64_t>(scale));
    width_ = scaled;
    base_ = scaled == 8 ? 0 : least;
    scale_ = scale;
    packed_data_ = Slots(rows_, scaled);
    for (std::size_t r = 0; r < rows_; ++r) {
        // Rows without a value are written as least, so their slot is 0.
        const std::int64_t d = all || state_[r] == kValue ? data_[r] : least;
        PutSlot(packed_data_.get(), r, scaled,
                scaled == 8 ? static_cast<std::uint64_t>(d)
                            : (static_cast<std::uint64_t>(d) - static_cast<std::uint64_t>(least)) /
                                  static_cast<std::uint64_t>(scale));
    }
}

// Codes are given in the order texts first appear. Each row keeps a 16-bit code, and rows without
// a value keep code 0, which their state byte overrides.
bool StoreColumn::PackDictionary() {
    const bool all = state_.empty();
    std::unordered_map<std::string_view, std::uint32_t> codes;
    std::vector<std::uint16_t> row_codes(rows_, 0);
    std::size_t values = 0;
    std::size_t limit = kDictionaryProbe;
    for (std::size_t r = 0; r < rows_; ++r) {
        if (!all && state_[r] != kValue) continue;
        const std::int64_t d = data_[r];
        const std::string_view s(arena_.Data() + (d >> kLengthBits),
                                 static_cast<std::size_t>(d & kMaxLength));
        const auto [it, added] = codes.try_emplace(s, static_cast<std::uint32_t>(codes.size()));
        // Once the distinct count passes the limit, the attempt stops if fewer than 4 ×
        // kDictionaryProbe values have been seen or there are over 65535 distinct texts; otherwise
        // the limit doubles. A 4097th distinct text at value 10000 stops it, since 10000 is below
        // 16384.
        if (added && codes.size() > limit) {
            // Mostly different texts: give up, after a look that costs little.
            if (values < 4 * kDictionaryProbe || codes.size() > 0xFFFF) return false;
            limit = codes.size() * 2;
        }
        row_codes[r] = static_cast<std::uint16_t>(it->second);
        ++values;
    }
    std::size_t distinct_bytes = 0;
    for (const auto& entry : codes) distinct_bytes += entry.first.size();
    const std::uint8_t width = WidthFor(codes.size() - 1);
    // Compares the dictionary's size (distinct bytes, 4 bytes per entry end, and a code per row)
    // with the ends form (the whole arena and an end per row). For example, 5000 "yes" and 5000
    // "no" give 5 + 8 + 10000 × 1 = 10013 against 25000 + 10000 × 2 = 45000, so the dictionary
    // wins.
    const std::size_t as_dictionary = distinct_bytes + 4 * codes.size() + rows_ * width;
    const std::size_t as_ends = arena_.Size() + rows_ * WidthFor(arena_.Size());
    // An empty code map means no row held a text, and there is nothing to share.
    if (codes.empty() || as_dictionary >= as_ends) return false;
    std::vector<std::string_view> entries(codes.size());
    // Entries are laid out in code order, so entry k ends at ends_[k] and starts where entry k−1
    // ends, or at 0 for entry 0.
    for (const auto& entry : codes) entries[entry.second] = entry.first;
    ByteArena dictionary;
    ends_.resize(entries.size());
    for (std::size_t k = 0; k < entries.size(); ++k) {
        dictionary.Append(entries[k]);
        ends_[k] = static_cast<std::uint32_t>(dictionary.Size());
    }
    dictionary.ShrinkToFit();
    codes.clear();
    // The dictionary replaces the arena, so each repeated text's bytes are held only once.
    arena_ = std::move(dictionary);
    dictionary_ = true;
    width_ = width;
    base_ = 0;
    scale_ = 1;
    packed_data_ = Slots(rows_, width);
    for (std::size_t r = 0; r < rows_; ++r) PutSlot(packed_data_.get(), r, width, row_codes[r]);
    return true;
}

bool StoreColumn::PackTexts() {
    // Only an arena whose texts follow each other in row order can be described by their ends.
    if (arena_.Size() > 0xFFFFFFFF) return false;
    const bool all = state_.empty();
    std::int64_t end = 0;
    for (std::size_t r = 0; r < rows_; ++r) {
        if (!all && state_[r] != kValue) continue;
        const std::int64_t d = data_[r];
        // Each text must start exactly where the previous row's text ended; a cell moved by Set
        // breaks this order.
        if (d >> kLengthBits != end) return false;
        end += d & kMaxLength;
    }
    // The arena must hold nothing beyond these texts, or some bytes would not belong to any row.
    if (static_cast<std::size_t>(end) != arena_.Size()) return false;
    if (PackDictionary()) return true;
    // Ends in two bytes each, counted from where their group of rows starts, unless a group's
    // texts are too long for that.
    const std::size_t groups = (rows_ >> kGroupBits) + 1;
    // With a small arena each row's end fits in 2 bytes anyway. Otherwise ends_ keeps each group's
    // starting end in 32 bits, and rows keep 2-byte ends counted from that start. Grouping is
    // dropped if any group's texts pass 65535 bytes.
    grouped_ = arena_.Size() > 0xFFFF;
    if (grouped_) {
        ends_.assign(groups, 0);
        end = 0;
        for (std::size_t r = 0; r < rows_; ++r) {
            if ((r & ((std::size_t{1} << kGroupBits) - 1)) == 0)
                ends_[r >> kGroupBits] = static_cast<std::uint32_t>(end);
            if (all || state_[r] == kValue) end += data_[r] & kMaxLength;
            if (end - ends_[r >> kGroupBits] > 0xFFFF) {
                grouped_ = false;
                std::vector<std::uint32_t>().swap(ends_);
                break;
            }
        }
    }
    // At least 1 byte wide, since an arena that is empty because all its texts are empty would
    // otherwise give width 0.
    const std::uint8_t width = grouped_ ? 2 : std::max(WidthFor(arena_.Size()), std::uint8_t{1});
    width_ = width;
    base_ = 0;
    packed_data_ = Slots(rows_, width);
    end = 0;
    for (std::size_t r = 0; r < rows_; ++r) {
        if (all || state_[r] == kValue) end += data_[r] & kMaxLength;
        const std::int64_t from = grouped_ ? ends_[r >> kGroupBits] : 0;
        // The slot holds the end of the row's text, relative to its group's start when grouped. A
        // row without a value repeats the previous end, which gives an empty range.
        PutSlot(packed_data_.get(), r, width, static_cast<std::uint64_t>(end - from));
    }
    arena_.ShrinkToFit();
    return true;
}

void StoreColumn::Pack() {
    if (packed_) return;
    // rows_ keeps the count, because data_ goes once the column is packed.
    rows_ = data_.size();
    if (kind_ == CellKind::Text || kind_ == CellKind::Bytes) {
        if (!PackTexts()) {
            // Kept wide; only the room it did not take goes back.
            data_.shrink_to_fit();
            state_.shrink_to_fit();
            arena_.ShrinkToFit();
            return;
        }
    } else {
        PackNumbers();
    }
    // The kept values in row order, found by their rows.
    if (!others_.empty()) {
        std::vector<QVariant> others;
        others.reserve(others_.size());
        for (std::size_t r = 0; r < rows_; ++r) {
            if (state_[r] != kOther) continue;
            other_rows_.push_back(static_cast<std::uint32_t>(r));
            others.push_back(std::move(others_[static_cast<std::size_t>(data_[r])]));
        }
        others_ = std::move(others);
    }
    // Swapping with an empty vector frees data_'s memory, which clear() would keep.
    std::vector<std::int64_t>().swap(data_);
    state_.shrink_to_fit();
    packed_ = true;
}

// A dictionary row reads its entry's range by its code. An ends row reads from the previous row's
// end to its own.
std::pair<std::size_t, std::size_t> StoreColumn::TextRange(std::size_t row) const {
    if (dictionary_) {
        const auto code = static_cast<std::size_t>(Slot(row));
        return {code ? ends_[code - 1] : 0, ends_[code]};
    }
    return {row ? TextEnd(row - 1) : 0, TextEnd(row)};
}

// Rebuilds a packed cell's wide slot. For texts this is an offset and length into the current
// arena, which for a dictionary is the entry's place.
std::int64_t StoreColumn::WideSlot(std::size_t row) const {
    if (kind_ == CellKind::Text || kind_ == CellKind::Bytes) {
        const auto [begin, end] = TextRange(row);
        return static_cast<std::int64_t>(begin) << kLengthBits |
               static_cast<std::int64_t>(end - begin);
    }
    if (float_) {
        float f;
        std::memcpy(&f, packed_data_.get() + row * 4, 4);
        // A float cell comes back as the bits of the double it was packed from.
        return std::bit_cast<std::int64_t>(static_cast<double>(f));
    }
    return Slot(row);
}

void StoreColumn::Unpack() {
    if (!packed_) return;
    // Kept rows get consecutive indices, which match the row order Pack put others_ in.
    std::vector<std::int64_t> data(rows_, 0);
    std::size_t other = 0;
    for (std::size_t r = 0; r < rows_; ++r) {
        const std::uint8_t state = state_.empty() ? std::uint8_t{kValue} : state_[r];
        if (state == kValue) data[r] = WideSlot(r);
        if (state == kOther) data[r] = static_cast<std::int64_t>(other++);
    }
    // A dictionary's arena stays: the cells now point at its entries.
    data_ = std::move(data);
    packed_data_.reset();
    std::vector<std::uint32_t>().swap(ends_);
    std::vector<std::uint32_t>().swap(other_rows_);
    packed_ = float_ = dictionary_ = grouped_ = false;
    width_ = 8;
    base_ = 0;
    scale_ = 1;
    // rows_ is only read while the column is packed.
    rows_ = 0;
}

// Returns the column to its empty state, with no kind claimed, so the next value decides its kind
// again.
void StoreColumn::Clear() {
    kind_ = CellKind::Null;
    spec_ = TimeSpec::Utc;
    offset_ = 0;
    meta_ = 0;
    packed_data_.reset();
    ends_.clear();
    other_rows_.clear();
    packed_ = float_ = dictionary_ = grouped_ = false;
    width_ = 8;
    base_ = 0;
    scale_ = 1;
    rows_ = 0;
    state_.clear();
    data_.clear();
    arena_.Clear();
    others_.clear();
}

void StoreColumn::InsertNull(std::size_t row) {
    Unpack();
    // The column now holds a NULL, so every row gets a state byte.
    if (state_.empty()) state_.assign(data_.size(), kValue);
    state_.insert(state_.begin() + static_cast<std::ptrdiff_t>(row), kNull);
    data_.insert(data_.begin() + static_cast<std::ptrdiff_t>(row), 0);
}

// The removed text's bytes stay in the arena until Clear; only the slot and state byte go.
void StoreColumn::Remove(std::size_t row) {
    Unpack();
    if (!state_.empty()) state_.erase(state_.begin() + static_cast<std::ptrdiff_t>(row));
    data_.erase(data_.begin() + static_cast<std::ptrdiff_t>(row));
}

void StoreColumn::Set(std::size_t row, const QVariant& value) {
    Unpack();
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

// Packs each column once the block is complete; after this, any change unpacks the column it
// touches.
void StoreBlock::Pack() {
    for (StoreColumn& c : columns_) c.Pack();
    no_key_.shrink_to_fit();
}

// Columns that took values for a row which did not complete are cut back to the block's row count.
void StoreBlock::DropPartialRow() {
    for (StoreColumn& c : columns_)
        while (c.Size() > static_cast<std::size_t>(rows_)) c.Remove(c.Size() - 1);
}

void StoreBlock::Clear() {
    for (StoreColumn& c : columns_) c.Clear();
    no_key_.clear();
    rows_ = 0;
}

// ---- ResultStore ----

void ResultStore::Reset(int columns) {
    // Drops every block and the sort order, and frees order_'s memory as well.
    columns_ = columns;
    rows_ = 0;
    blocks_.clear();
    starts_.clear();
    last_block_ = 0;
    order_.clear();
    order_.shrink_to_fit();
}

void ResultStore::Append(StoreBlock&& block) {
    // Empty blocks are not stored, so every block in blocks_ holds at least one row; each is
    // packed before it is stored.
    if (block.rows_ == 0) return;
    block.Pack();
    // Rows that come after a sort show after the sorted ones, in the order they came.
    for (qsizetype r = 0; r < block.rows_ && !order_.empty(); ++r)
        order_.push_back(static_cast<std::uint32_t>(rows_ + r));
    // starts_[b] is the stored row where block b begins, kept ascending for the search in
    // FindStored.
    starts_.push_back(rows_);
    rows_ += block.rows_;
    blocks_.push_back(std::make_unique<StoreBlock>(std::move(block)));
}

ResultStore::Where ResultStore::FindStored(qsizetype row) const {
    // The block found last is tried first, so rows read in sequence skip the search. Otherwise,
    // for example, starts {0, 1000, 2500} and row 1200 give upper_bound index 2, so block 1 and
    // row 200.
    std::size_t b = last_block_;
    if (b >= blocks_.size() || row < starts_[b] || row >= starts_[b] + blocks_[b]->rows_) {
        b = static_cast<std::size_t>(std::upper_bound(starts_.begin(), starts_.end(), row) -
                                     starts_.begin()) -
            1;
        last_block_ = b;
    }
    return {blocks_[b].get(), static_cast<std::size_t>(row - starts_[b]), b};
}

// Recomputes the start of each block from from onward, out of the previous block's start and row
// count.
void ResultStore::Renumber(std::size_t from) {
    for (std::size_t b = from; b < blocks_.size(); ++b)
        starts_[b] = b == 0 ? 0 : starts_[b - 1] + blocks_[b - 1]->rows_;
}

void ResultStore::SetValue(qsizetype row, int column, const QVariant& value) {
    // Find gives the block and the row within it; the column's Set encodes the new value by its
    // rules.
    const Where w = Find(row);
    w.block->Column(column).Set(w.row, value);
}

void ResultStore::InsertRow(qsizetype row) {
    Where w;
    // A sorted store keeps its stored rows in place: the new one is stored last, and order_ puts
    // it where it is shown.
    if (!order_.empty()) {
        // A sorted store keeps its stored rows where they are: the new one is stored last and
        // shown where it was asked for.
        order_.insert(order_.begin() + row, static_cast<std::uint32_t>(rows_));
        row = rows_;
    }
    // A row added at the end goes into the last block, which is created first when the store has
    // none.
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
    // The new row starts NULL in each column and unmarked when the block has marks.
    for (StoreColumn& c : w.block->columns_) c.InsertNull(w.row);
    if (!w.block->no_key_.empty())
        w.block->no_key_.insert(w.block->no_key_.begin() + static_cast<std::ptrdiff_t>(w.row), 0);
    ++w.block->rows_;
    ++rows_;
    // Blocks after this one now start one row later.
    Renumber(w.index + 1);
}

void ResultStore::RemoveRow(qsizetype row) {
    const Where w = Find(row);
    // The stored rows after the removed one move down by one, so order_'s indices above it drop by
    // one. For example, order {2, 0, 1} with shown row 0 removed becomes {0, 1}.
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
    // A block left without rows is dropped, keeping every stored block non-empty. The cached block
    // index is reset because later indices have shifted.
    if (w.block->rows_ == 0) {
        blocks_.erase(blocks_.begin() + static_cast<std::ptrdiff_t>(w.index));
        starts_.erase(starts_.begin() + static_cast<std::ptrdiff_t>(w.index));
        last_block_ = 0;
    }
    Renumber(w.index);
}

bool ResultStore::RowHasNoKey(qsizetype row) const {
    const Where w = Find(row);
    // A block without marks has no row marked.
    return !w.block->no_key_.empty() && w.block->no_key_[w.row] != 0;
}

void ResultStore::SetRowHasNoKey(qsizetype row, bool no_key) {
    const Where w = Find(row);
    std::vector<std::uint8_t>& marks = w.block->no_key_;
    if (marks.empty()) {
        // Clearing a mark in a block without marks allocates nothing.
        if (!no_key) return;
        marks.assign(static_cast<std::size_t>(w.block->rows_), 0);
    }
    marks[w.row] = no_key ? 1 : 0;
}

}  // namespace qs
