// SPDX-License-Identifier: Apache-2.0
// Sorting the result store: a permutation of the stored rows, ordered by one column's stored
// values (numbers as numbers, dates and times by their instant or day, texts by code point,
// which UTF-8's byte order is), stable, NULLs first.
#include <algorithm>
#include <bit>
#include <cmath>
#include <compare>
#include <cstring>
#include <limits>
#include <new>

#include "result/field_value.h"
#include "result/result_store.h"

namespace qs {

namespace {

// The kinds that compare with each other, in the order kinds of different groups sort.
int Group(CellKind k) {
    switch (k) {
        case CellKind::Null:
            return 0;
        case CellKind::Int:
        case CellKind::Double:
        case CellKind::Bool:
            return 1;
        case CellKind::Date:
            return 2;
        case CellKind::Time:
            return 3;
        case CellKind::DateTime:
            return 4;
        case CellKind::Text:
            return 5;
        case CellKind::Bytes:
            return 6;
        case CellKind::Other:
            return 7;
    }
    return 7;
}

int Sign(std::weak_ordering o) {
    return o < 0 ? -1 : o > 0 ? 1 : 0;
}

int Bytes(std::string_view a, std::string_view b) {
    const int c = a.compare(b);
    return c < 0 ? -1 : c > 0 ? 1 : 0;
}

bool AllZero(std::string_view digits) {
    return std::all_of(digits.begin(), digits.end(), [](char c) { return c == '0' || c == '.'; });
}

// Two decimal texts ("-12.50") as the numbers they are.
int Decimals(std::string_view a, std::string_view b) {
    const bool neg_a = !a.empty() && a[0] == '-';
    const bool neg_b = !b.empty() && b[0] == '-';
    if (neg_a) a.remove_prefix(1);
    if (neg_b) b.remove_prefix(1);
    if (neg_a != neg_b) {
        if (AllZero(a) && AllZero(b)) return 0;
        return neg_a ? -1 : 1;
    }
    auto split = [](std::string_view s, std::string_view& whole, std::string_view& fraction) {
        const std::size_t dot = s.find('.');
        whole = s.substr(0, dot);
        fraction = dot == std::string_view::npos ? std::string_view() : s.substr(dot + 1);
        while (!whole.empty() && whole[0] == '0') whole.remove_prefix(1);
    };
    std::string_view wa, fa, wb, fb;
    split(a, wa, fa);
    split(b, wb, fb);
    int c = wa.size() != wb.size() ? (wa.size() < wb.size() ? -1 : 1) : Bytes(wa, wb);
    for (std::size_t i = 0; c == 0 && i < std::max(fa.size(), fb.size()); ++i) {
        const char da = i < fa.size() ? fa[i] : '0';
        const char db = i < fb.size() ? fb[i] : '0';
        c = da < db ? -1 : da > db ? 1 : 0;
    }
    return neg_a ? -c : c;
}

// Numbers of different stored kinds: long double holds every 64-bit integer exactly.
long double Number(const NativeCell& c) {
    if (c.kind == CellKind::Double) return c.f;
    if (c.kind == CellKind::Int && c.meta == QMetaType::ULongLong)
        return static_cast<long double>(static_cast<std::uint64_t>(c.i));
    return static_cast<long double>(c.i);
}

int Numbers(const NativeCell& a, const NativeCell& b) {
    if (a.kind == CellKind::Int && b.kind == CellKind::Int && a.meta == b.meta) {
        if (a.meta == QMetaType::ULongLong) {
            const auto ua = static_cast<std::uint64_t>(a.i), ub = static_cast<std::uint64_t>(b.i);
            return ua < ub ? -1 : ua > ub ? 1 : 0;
        }
        return a.i < b.i ? -1 : a.i > b.i ? 1 : 0;
    }
    const long double x = Number(a), y = Number(b);
    // NaN sorts after every number, equal to itself.
    if (std::isnan(x) || std::isnan(y)) return std::isnan(x) - std::isnan(y);
    return x < y ? -1 : x > y ? 1 : 0;
}

// A number kept as it came (a column of integers that also holds a double, as SQLite allows)
// sorts among the numbers.
NativeCell Resolved(NativeCell c) {
    if (c.kind != CellKind::Other) return c;
    const QVariant& v = *c.other;
    switch (v.typeId()) {
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
            c.kind = CellKind::Int;
            c.meta = QMetaType::LongLong;
            c.i = v.toLongLong();
            break;
        case QMetaType::ULongLong:
            c.kind = CellKind::Int;
            c.meta = QMetaType::ULongLong;
            c.i = static_cast<std::int64_t>(v.toULongLong());
            break;
        case QMetaType::Double:
        case QMetaType::Float:
            c.kind = CellKind::Double;
            c.f = v.toDouble();
            break;
        case QMetaType::Bool:
            c.kind = CellKind::Bool;
            c.i = v.toBool() ? 1 : 0;
            break;
        default:
            break;
    }
    return c;
}

}  // namespace

class StoreSorter {
  public:
    StoreSorter(const ResultStore& store, const SortKey& key) : store_(store), key_(key) {}

    NativeCell Cell(std::uint32_t stored) const {
        const ResultStore::Where w = store_.FindStored(stored);
        return w.block->Column(key_.column).Cell(w.row);
    }

    int Compare(NativeCell a, NativeCell b) const {
        a = Resolved(a);
        b = Resolved(b);
        const int ga = Group(a.kind), gb = Group(b.kind);
        if (ga != gb) return ga < gb ? -1 : 1;
        switch (a.kind) {
            case CellKind::Null:
                return 0;
            case CellKind::Int:
            case CellKind::Double:
            case CellKind::Bool:
                return Numbers(a, b);
            case CellKind::Date:
            case CellKind::Time:
            case CellKind::DateTime:
                // Days, milliseconds of the day, milliseconds since 1970 (a column's timestamps
                // share one zone rule).
                return a.i < b.i ? -1 : a.i > b.i ? 1 : 0;
            case CellKind::Text:
                if (key_.decimal_text) {
                    const bool da = IsAsciiDecimal(a.s), db = IsAsciiDecimal(b.s);
                    // Texts that are no number ("NaN") follow the numbers.
                    if (da && db) return Decimals(a.s, b.s);
                    if (da != db) return da ? -1 : 1;
                }
                return Bytes(a.s, b.s);
            case CellKind::Bytes:
                return Bytes(a.s, b.s);
            case CellKind::Other: {
                const QPartialOrdering o = QVariant::compare(*a.other, *b.other);
                if (o == QPartialOrdering::Less) return -1;
                if (o == QPartialOrdering::Greater) return 1;
                if (o == QPartialOrdering::Equivalent) return 0;
                return Sign(a.other->toString().compare(b.other->toString()) <=> 0);
            }
        }
        return 0;
    }

    void Run(std::vector<std::uint32_t>& order) const {
        bool exact = false;
        const std::vector<std::uint64_t> keys = Keys(exact);
        // Rows whose keys differ are in the keys' order; equal keys take the full comparison,
        // unless they are whole values (0 may also be a NULL).
        auto less = [this, &keys, exact](std::uint32_t a, std::uint32_t b) {
            if (!keys.empty()) {
                if (keys[a] != keys[b]) return keys[a] < keys[b];
                if (exact && keys[a] != 0) return false;
            }
            return Compare(Cell(a), Cell(b)) < 0;
        };
        if (key_.descending)
            std::stable_sort(order.begin(), order.end(),
                             [&less](std::uint32_t a, std::uint32_t b) { return less(b, a); });
        else
            std::stable_sort(order.begin(), order.end(), less);
    }

  private:
    // A 64-bit key per stored row that orders as Compare does where two keys differ: the
    // value itself for numbers, dates and times, the first eight bytes for texts; NULL is 0.
    // Empty where the column holds values of more than one kind (or decimal texts, whose order
    // is not their bytes'), which then take the full comparison alone.
    // exact tells that equal keys other than 0 are equal values.
    std::vector<std::uint64_t> Keys(bool& exact) const {
        CellKind kind = CellKind::Null;
        int meta = 0;
        for (const auto& block : store_.blocks_) {
            const StoreColumn& c = block->Column(key_.column);
            if (c.HoldsOthers()) return {};
            if (c.kind_ == CellKind::Null) continue;
            if (kind != CellKind::Null && (c.kind_ != kind || c.meta_ != meta)) return {};
            kind = c.kind_;
            meta = c.meta_;
        }
        if (kind == CellKind::Null || (kind == CellKind::Text && key_.decimal_text)) return {};
        exact = kind != CellKind::Text && kind != CellKind::Bytes;
        std::vector<std::uint64_t> keys(static_cast<std::size_t>(store_.rows_));
        std::size_t row = 0;
        constexpr std::uint64_t kSign = std::uint64_t{1} << 63;
        for (const auto& block : store_.blocks_) {
            const StoreColumn& c = block->Column(key_.column);
            for (std::size_t r = 0; r < c.Size(); ++r, ++row) {
                const NativeCell cell = c.Cell(r);
                if (cell.kind == CellKind::Null) continue;
                std::uint64_t k = 0;
                switch (kind) {
                    case CellKind::Double: {
                        const double f = cell.f;
                        const auto d = std::bit_cast<std::uint64_t>(f);
                        // -0 and 0 are one value.
                        const auto bits = f == 0 ? std::uint64_t{0} : d;
                        // IEEE order as unsigned: negatives flipped whole, positives by sign.
                        k = std::isnan(f)    ? ~std::uint64_t{0}
                            : (bits & kSign) ? ~bits
                                             : bits | kSign;
                        break;
                    }
                    case CellKind::Text:
                    case CellKind::Bytes: {
                        const std::size_t length = cell.s.size();
                        const char* p = cell.s.data();
                        for (std::size_t i = 0; i < 8; ++i)
                            k = k << 8 | (i < length ? static_cast<unsigned char>(p[i]) : 0u);
                        break;
                    }
                    default:
                        k = meta == QMetaType::ULongLong
                                ? static_cast<std::uint64_t>(cell.i)
                                : static_cast<std::uint64_t>(cell.i) ^ kSign;
                        break;
                }
                keys[row] = k;
            }
        }
        return keys;
    }
    const ResultStore& store_;
    SortKey key_;
};

void ResultStore::Sort(const SortKey& key) {
    if (key.column < 0 || key.column >= columns_ || rows_ < 2) return;
    if (rows_ > std::numeric_limits<std::uint32_t>::max()) throw std::bad_alloc();
    std::vector<std::uint32_t> order = order_;
    if (order.empty()) {
        order.resize(static_cast<std::size_t>(rows_));
        for (std::size_t r = 0; r < order.size(); ++r) order[r] = static_cast<std::uint32_t>(r);
    }
    StoreSorter(*this, key).Run(order);
    order_ = std::move(order);
}

qsizetype ResultStore::StoredRow(qsizetype row) const {
    return order_.empty() ? row : static_cast<qsizetype>(order_[static_cast<std::size_t>(row)]);
}

}  // namespace qs
