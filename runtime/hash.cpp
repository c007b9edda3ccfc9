// Hashing: MurmurHash3 (x86, 32-bit) over bytes, folded names and text units, and the hash of a
// value chosen by one table indexed by type id.
#include "runtime/hash.h"

#include <bit>
#include <cmath>
#include <initializer_list>
#include <cstring>

#include "runtime/case_fold.h"
#include "runtime/datatypes/date.h"
#include "runtime/datatypes/money.h"
#include "runtime/datatypes/string.h"
#include "runtime/datatypes/symbol.h"
#include "runtime/datatypes/vector.h"
#include "runtime/errors.h"
#include "runtime/memory.h"
#include "runtime/types.h"

namespace nuv::hash {

namespace {

uint32_t g_seed = kDefaultSeed;

constexpr uint32_t kC1 = 0xcc9e2d51;
constexpr uint32_t kC2 = 0x1b873593;

inline uint32_t scramble(uint32_t k) {
    k *= kC1;
    k = std::rotl(k, 15);
    return k * kC2;
}
inline uint32_t add_block(uint32_t h, uint32_t k) {
    h ^= scramble(k);
    h = std::rotl(h, 13);
    return h * 5 + 0xe6546b64;
}
// Applies `mix` to the state with the byte length XORed in; `string` passes 4 bytes per unit and
// the vector rule 8 per element, so the count does not depend on how wide the stored units are.
inline uint32_t finish(uint32_t h, size_t length) { return mix(h ^ static_cast<uint32_t>(length)); }

// Only the bytes A to Z are lowered; every byte from 0x80 up passes unchanged, so multi-byte UTF-8
// text is folded in its ASCII letters alone.
inline uint8_t fold_ascii(uint8_t b) { return (b >= 'A' && b <= 'Z') ? (b | 0x20) : b; }

// MurmurHash3 of bytes, each optionally read through the ASCII fold.
template <bool kFold>
uint32_t murmur_bytes(const uint8_t* p, size_t length) {
    // Widens each byte to 32 bits, after the optional fold, so the shifts by 16 and 24 below act
    // on a full word.
    auto at = [](uint8_t b) -> uint32_t { return kFold ? fold_ascii(b) : b; };
    uint32_t h = g_seed;
    const size_t blocks = length / 4;
    // Whole 4-byte blocks first: a length of 7 gives one block and leaves 3 tail bytes.
    for (size_t i = 0; i < blocks; i++, p += 4) {
        uint32_t k;
        if constexpr (kFold) {
            // Folding must happen byte by byte, so the word is assembled by hand, lowest byte
            // first.
            k = at(p[0]) | (at(p[1]) << 8) | (at(p[2]) << 16) | (at(p[3]) << 24);
        } else {
            std::memcpy(&k, p, 4);  // the published hash reads little-endian words
        }
        h = add_block(h, k);
    }
    uint32_t k = 0;
    // The tail is 0 to 3 bytes: for 3 it takes p[2], p[1] and p[0]; for a multiple of 4 no case
    // matches and h is left alone.
    switch (length & 3) {
    case 3: k ^= at(p[2]) << 16; [[fallthrough]];
    case 2: k ^= at(p[1]) << 8; [[fallthrough]];
    case 1:
        k ^= at(p[0]);
        h ^= scramble(k);
    }
    return finish(h, length);
}

// How a type hashes; one row per type id.
enum class Rule : uint8_t {
    // Zero is the first enumerator, so it is the rule of every type id that `make_rules` leaves
    // unset.
    Zero, Unset, None, MixW1, MixW2, MixW3, Words12, Words23, Float23, Words123, Tuple, Text,
    Symbol, Word, Binary, Money, Vector, Date
};

struct RuleTable {
    // Value-initialised, so every slot starts as Rule::Zero.
    Rule of[kTypeSlots]{};
};

consteval RuleTable make_rules() {
    RuleTable t;
    using T = TypeId;
    auto set = [&t](std::initializer_list<T> ids, Rule r) {
        // A type id listed in two calls would keep the rule of the later one.
        for (T id : ids) t.of[type_index(id)] = r;
    };
    set({T::Unset}, Rule::Unset);
    set({T::None}, Rule::None);
    set({T::Datatype, T::Logic, T::Object, T::Error, T::Port}, Rule::MixW1);
    set({T::Char, T::Integer, T::Map, T::Handle, T::Event}, Rule::MixW2);
    set({T::Native, T::Action}, Rule::MixW3);
    set({T::Block, T::Paren, T::Path, T::LitPath, T::SetPath, T::GetPath, T::Hash, T::Point2D,
         T::Image},
        Rule::Words12);
    set({T::Pair}, Rule::Words23);
    set({T::Float, T::Percent, T::Time}, Rule::Float23);
    set({T::Op, T::Function, T::Triple, T::Typeset, T::Point3D}, Rule::Words123);
    set({T::Date}, Rule::Date);
    set({T::Tuple}, Rule::Tuple);
    set({T::String, T::File, T::Url, T::Tag, T::Email, T::Ref}, Rule::Text);
    set({T::Symbol}, Rule::Symbol);
    set({T::Word, T::SetWord, T::LitWord, T::GetWord, T::Refinement, T::Issue}, Rule::Word);
    set({T::Binary}, Rule::Binary);
    set({T::Money}, Rule::Money);
    set({T::Vector}, Rule::Vector);
    return t;
}
constexpr RuleTable kRules = make_rules();

struct TypeSet {
    // One flag per type slot, read by `needs_rehash_type` through the value's type byte.
    bool has[kTypeSlots]{};
};
consteval TypeSet make_rehash_set() {
    TypeSet s;
    using T = TypeId;
    for (T id : {T::Block, T::Paren, T::Native, T::Action, T::Op, T::Function, T::Path,
                 T::LitPath, T::SetPath, T::GetPath, T::Object, T::Error, T::Hash, T::Map,
                 T::Port, T::Image, T::Vector, T::Event})
        s.has[type_index(id)] = true;
    return s;
}
constexpr TypeSet kRehashTypes = make_rehash_set();

// The tuple's byte count sits in header bits 19 to 22, so it can read up to 15 before `value`
// clamps it.
constexpr uint32_t kTupleLengthShift = 19;
constexpr uint32_t kTupleLengthMask = 0xF;

}  // namespace

// A seed of 0 is replaced by kDefaultSeed.
void set_seed(uint32_t seed) { g_seed = seed ? seed : kDefaultSeed; }
uint32_t seed() { return g_seed; }

uint32_t murmur3(const void* data, size_t length) {
    return murmur_bytes<false>(static_cast<const uint8_t*>(data), length);
}

// Uses the ASCII fold, so "Foo" and "FOO" hash alike; `symbol` hashes its entry's name bytes
// through this.
uint32_t name(const uint8_t* text, size_t length) { return murmur_bytes<true>(text, length); }

namespace {

// The hash of n units of type U from p, each a code point folded to upper case when `fold`.
// Units of one and two bytes hold BMP code points: one read of the fold table each.
template <typename U, bool kFold>
uint32_t hash_units(const uint8_t* p, int32_t n) {
    // Starts from the seed but leaves the length out; `string` applies `finish` to the result.
    uint32_t h = g_seed;
    for (int32_t i = 0; i < n; i++, p += sizeof(U)) {
        U unit;
        std::memcpy(&unit, p, sizeof(U));
        char32_t cp = unit;
        if constexpr (kFold)
            cp = sizeof(U) < 4 ? case_fold::to_upper_fast(cp) : case_fold::to_upper(cp);
        h = add_block(h, static_cast<uint32_t>(cp));
    }
    return h;
}

template <typename U>
uint32_t hash_units(const uint8_t* p, int32_t n, bool case_sensitive) {
    return case_sensitive ? hash_units<U, false>(p, n) : hash_units<U, true>(p, n);
}

}  // namespace

uint32_t string(const Cell* text, bool case_sensitive, int32_t count) {
    const ::nuv::string::HeadUnits units = ::nuv::string::units_from_head(text);
    int32_t n = units.length;
    // A negative count, or one at or past the length, hashes the whole text. A length of 5 with a
    // count of 3 hashes 3 units and finishes with 12.
    if (count >= 0 && count < n) n = count;
    uint32_t h;
    switch (units.shift) {
    case 0: h = hash_units<uint8_t>(units.at, n, case_sensitive); break;
    case 1: h = hash_units<uint16_t>(units.at, n, case_sensitive); break;
    default: h = hash_units<uint32_t>(units.at, n, case_sensitive); break;
    }
    // Because each unit is one block of its code point and the length is counted as 4 per unit,
    // case-sensitive text hashes the same at every unit width.
    return finish(h, 4 * static_cast<size_t>(n));
}

uint32_t next_power_of_2(uint32_t n) {
    // 0 and 1 give 1, and 5 gives 8. Anything above 2^31 is clamped to 2^31, since its next power
    // does not fit in 32 bits.
    if (n <= 1) return 1;
    if (n > 0x80000000u) return 0x80000000u;
    return std::bit_ceil(n);
}

uint32_t symbol(const Cell* entry) {
    // The entry's w3 holds the node of its name bytes, so a symbol hashes as `name` would over the
    // same bytes.
    memory::SeriesBuf* b = memory::buf(entry->w3);
    return name(b->offset_ptr(), b->used());
}

bool needs_rehash_type(const Cell* value) {
    return kRehashTypes.has[cell::type_byte(value)];
}

uint32_t value(const Cell* v, bool case_sensitive) {
    const uint32_t t = v->header & cell::kTypeMask;
    // Type ids past the table fall to Rule::Zero, like unlisted ones.
    const Rule rule = t < static_cast<uint32_t>(kTypeSlots) ? kRules.of[t] : Rule::Zero;
    switch (rule) {
    case Rule::Zero: return 0;
    case Rule::Unset: return static_cast<uint32_t>(-2);
    case Rule::None: return static_cast<uint32_t>(-1);
    case Rule::MixW1: return mix(v->w1);
    case Rule::MixW2: return mix(v->w2);
    case Rule::MixW3: return mix(v->w3);
    // Reads 8 bytes from w1 on, so it takes w2 as well and relies on the two lying next to each
    // other in Cell.
    case Rule::Words12: return murmur3(&v->w1, 8);
    case Rule::Words23: return murmur3(&v->w2, 8);
    case Rule::Float23: {
        // -0.0 equals 0.0, so both must land in one bucket.
        Cell c = *v;
        // Works on a copy, so the caller's cell is untouched; -0.0 compares equal to 0.0 and is
        // replaced by +0.0.
        if (cell::get_double(&c) == 0.0) cell::set_double(&c, 0.0);
        return murmur3(&c.w2, 8);
    }
    case Rule::Words123: return murmur3(&v->w1, 12);
    case Rule::Date: {
        // By instant, so one moment written in two zones lands in one bucket.
        const int64_t seconds = static_cast<int64_t>(std::floor(date::instant(v)));
        return murmur3(&seconds, sizeof seconds);
    }
    case Rule::Tuple: {
        // Trailing zero bytes are left out: 1.2.3 equals 1.2.3.0, so both must land in one
        // bucket.
        uint32_t n = (v->header >> kTupleLengthShift) & kTupleLengthMask;
        if (n > 12) n = 12;
        const auto* bytes = reinterpret_cast<const uint8_t*>(&v->w1);
        while (n > 0 && bytes[n - 1] == 0) n--;
        return murmur3(&v->w1, n);
    }
    case Rule::Text: return string(v, case_sensitive);
    case Rule::Symbol: return symbol(v);
    // Hashes by the symbol that `resolve` returns, so every word type of one symbol lands on one
    // probe sequence.
    case Rule::Word: return mix(::nuv::symbol::resolve(v->w2));
    case Rule::Binary: {
        memory::SeriesBuf* b = memory::buf(cell::node(v));
        // A negative head counts as 0. A head past the used bytes hashes an empty range.
        size_t head = static_cast<size_t>(cell::head(v) < 0 ? 0 : cell::head(v));
        size_t used = b->used();
        if (head > used) head = used;
        return murmur3(b->offset_ptr() + head, used - head);
    }
    case Rule::Money: return money::hash(v);
    case Rule::Vector: {
        // By element values, as vectors compare: sizes aside, -0.0 as 0.0.
        const int32_t n = ::nuv::vector::length(v);
        const TypeId elem = ::nuv::vector::elem_type(v);
        memory::SeriesBuf* b = memory::buf(cell::node(v));
        const uint32_t unit = b->unit();
        // The vector's elements are the last n units of its buffer. With 10 units used and n = 4,
        // hashing starts at unit 6.
        const int32_t start = static_cast<int32_t>(b->used() / unit) - n;
        const uint8_t* p = b->offset_ptr() + static_cast<size_t>(start) * unit;
        uint32_t h = g_seed;
        for (int32_t i = 0; i < n; i++, p += unit) {
            Cell e;
            ::nuv::vector::read_elem(p, unit, elem, &e);
            if (elem == TypeId::Float || elem == TypeId::Percent) {
                // Adding +0.0 turns -0.0 into +0.0; the low word of the bits is folded in first,
                // then the high.
                const double d = cell::get_double(&e) + 0.0;
                uint64_t bits;
                std::memcpy(&bits, &d, 8);
                h = add_block(add_block(h, static_cast<uint32_t>(bits)),
                              static_cast<uint32_t>(bits >> 32));
            } else {
                // Integer elements are folded in as the low 32 bits of their value.
                h = add_block(h, static_cast<uint32_t>(cell::get_int(&e)));
            }
        }
        return finish(h, 8 * static_cast<size_t>(n));
    }
    }
    // Reached only when `rule` holds a value outside the enumerators.
    return 0;
}

}  // namespace nuv::hash
