#pragma once
// Internal to the table component: one record's bytes (the record layout of TableFile.h) and the
// value views, comparisons and conversions the table, its filters and its indexes share.
#include "store/Table.h"
#include "store/TableFile.h"
#include "util/Text.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace rd::rec {

namespace tf = tablefile;

// A value inside a record's bytes (or inside a Variant); valid as long as those live.
struct Val {
    std::uint8_t tag = tf::kNull;
    std::string_view text;
    long long i = 0;
};

inline const char* Skip(const char* p)
{
    switch (static_cast<std::uint8_t>(*p++)) {
    case tf::kText: {
        std::uint32_t n;
        std::memcpy(&n, p, 4);
        return p + 4 + n;
    }
    case tf::kInteger:
        return p + 8;
    default:
        return p;
    }
}

inline Val Read(const char* p)
{
    Val v;
    v.tag = static_cast<std::uint8_t>(*p++);
    if (v.tag == tf::kText) {
        std::uint32_t n;
        std::memcpy(&n, p, 4);
        v.text = std::string_view(p + 4, n);
    } else if (v.tag == tf::kInteger) {
        std::int64_t i;
        std::memcpy(&i, p, 8);
        v.i = i;
    }
    return v;
}

inline Val At(std::string_view bytes, int field)
{
    const char* p = bytes.data();
    for (int i = 0; i < field; ++i)
        p = Skip(p);
    return Read(p);
}

// The texts of `fields` (indexes) of a record into `out`; empty for a missing or non-text value.
inline void Texts(std::string_view bytes, const std::vector<int>& fields, std::string_view* out)
{
    for (std::size_t k = 0; k < fields.size(); ++k) {
        const Val v = At(bytes, fields[k]);
        out[k] = v.tag == tf::kText ? v.text : std::string_view();
    }
}

inline Val Of(const Variant& v)
{
    Val r;
    if (v.IsText()) {
        r.tag = tf::kText;
        r.text = v.TextView();
    } else if (v.IsInteger()) {
        r.tag = tf::kInteger;
        r.i = v.AsInteger();
    } else if (v.IsBoolean()) {
        r.tag = v.AsBoolean() ? tf::kTrue : tf::kFalse;
    }
    return r;
}

inline Variant ToVariant(const Val& v)
{
    switch (v.tag) {
    case tf::kText:
        return Variant(std::string(v.text));
    case tf::kInteger:
        return Variant(v.i);
    case tf::kTrue:
        return Variant(true);
    case tf::kFalse:
        return Variant(false);
    default:
        return Variant();
    }
}

// Missing first; texts by their bytes; integers by value; false before true.
inline int Compare(const Val& a, const Val& b)
{
    if (a.tag != b.tag)
        return a.tag < b.tag ? -1 : 1;
    if (a.tag == tf::kText) {
        int c = a.text.compare(b.text);
        return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    if (a.tag == tf::kInteger)
        return a.i < b.i ? -1 : (a.i > b.i ? 1 : 0);
    return 0;
}

inline bool Equal(const Val& a, const Val& b, bool ignoreCase)
{
    if (a.tag != b.tag)
        return false;
    if (a.tag == tf::kText)
        return ignoreCase ? SameTextIgnoringCase(a.text, b.text) : a.text == b.text;
    if (a.tag == tf::kInteger)
        return a.i == b.i;
    return true;
}

// The value as a field of type `t` stores it; throws rd::Error when it cannot be converted.
Variant Coerce(const Variant& v, const FieldDef& f);

// Record bytes of values already coerced to their fields.
std::string Encode(const std::vector<Variant>& values);
std::size_t EncodedSize(const Variant& v);

} // namespace rd::rec
