// The loaders of words, refinements, issues and constructions ("#(...)"), and the cache of
// recently loaded spellings that spares a word met again the symbol table and the global
// context.
#include "runtime/syntax/lexer_loaders.h"

#include <cstring>

#include "runtime/datatypes/context.h"
#include "runtime/datatypes/datatype.h"
#include "runtime/datatypes/logic.h"
#include "runtime/datatypes/none.h"
#include "runtime/datatypes/symbol.h"
#include "runtime/datatypes/unset.h"
#include "runtime/datatypes/word.h"
#include "runtime/errors.h"

namespace nuv::lexer {

namespace {

// Recently loaded spellings with their symbols and global slots, so a word met again skips the
// symbol table and the global context. Both only ever grow (ids and slots never change), so an
// entry stays right until the runtime is made again (init clears the cache).
struct CachedWord {
    uint32_t hash;
    uint8_t length;
    uint8_t bytes[19];
    SymId sym;
    uint32_t slot;
};
static_assert(sizeof(CachedWord) == 32);
constexpr size_t kWordCacheSize = 4096;
// The program's zeroed data, whose pages come only as touched (a start-up that meets few words
// touches few), and which nothing maps or unmaps. A runtime made again clears what the one
// before wrote.
CachedWord g_word_cache[kWordCacheSize];
bool g_word_cache_written = false;

uint32_t spelling_hash(const uint8_t* p, size_t n) {
    uint32_t h = 2166136261u;
    for (size_t i = 0; i < n; i++) h = (h ^ p[i]) * 16777619u;
    return h;
}

// The word of the spelling, bound to the global context (appended there when absent).
void make_word(const uint8_t* p, size_t n, TypeId type, Cell* out) {
    if (n > sizeof(CachedWord::bytes)) {
        word::make_at(symbol::make_utf8(p, n), out, type);
        return;
    }
    const uint32_t h = spelling_hash(p, n);
    CachedWord& c = g_word_cache[h & (kWordCacheSize - 1)];
    if (c.hash == h && c.length == n && c.sym && std::memcmp(c.bytes, p, n) == 0) {
        *out = Cell{static_cast<uint32_t>(type), context::global(), c.sym, c.slot};
        return;
    }
    word::make_at(symbol::make_utf8(p, n), out, type);
    c.hash = h;
    c.length = static_cast<uint8_t>(n);
    std::memcpy(c.bytes, p, n);
    c.sym = out->w2;
    c.slot = out->w3;
}

}  // namespace

void reset_word_cache() {
    if (g_word_cache_written) std::memset(g_word_cache, 0, sizeof g_word_cache);
    g_word_cache_written = true;
}

Fail load_word(Token& t, Cell* out) {
    const uint8_t* p = t.p;
    size_t n = t.n;
    TypeId type = TypeId::Word;
    if (n > 1 && p[0] == '\'') {
        type = TypeId::LitWord;
        p++, n--;
    } else if (n > 1 && p[0] == ':') {
        type = TypeId::GetWord;
        p++, n--;
    }
    if (n > 1 && p[n - 1] == ':') {
        if (type != TypeId::Word) {
            t.type = type;
            return Fail::Invalid;
        }
        type = TypeId::SetWord;
        n--;
    }
    t.type = type;
    if ((t.flags & kFlagsNonAscii) && !valid_utf8(p, n)) return Fail::Invalid;
    if (out) make_word(p, n, type, out);
    return Fail::None;
}

Fail load_refinement(Token& t, Cell* out) {
    if (t.n < 2 || ((t.flags & kFlagsNonAscii) && !valid_utf8(t.p + 1, t.n - 1)))
        return Fail::Invalid;
    if (out) make_word(t.p + 1, t.n - 1, TypeId::Refinement, out);
    return Fail::None;
}

Fail load_issue(Token& t, Cell* out) {
    if (t.n < 2 || ((t.flags & kFlagsNonAscii) && !valid_utf8(t.p + 1, t.n - 1)))
        return Fail::Invalid;
    if (out) {
        SymId sym = symbol::make_utf8(t.p + 1, t.n - 1);
        *out = Cell{static_cast<uint32_t>(TypeId::Issue), context::global(), sym, word::kNoIndex};
    }
    return Fail::None;
}

// "#(" keyword or datatype name ")".
Fail load_construct(Token& t, Cell* out) {
    const uint8_t* p = t.p + 2;
    const uint8_t* end = t.p + t.n - 1;
    while (p < end && (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n')) p++;
    while (end > p && (end[-1] == ' ' || end[-1] == '\t' || end[-1] == '\r' || end[-1] == '\n'))
        end--;
    const size_t n = static_cast<size_t>(end - p);
    if (n == 0) return Fail::Malconstruct;
    struct Keyword {
        const char* name;
        TypeId type;
        bool truth;
    };
    static constexpr Keyword kKeywords[] = {{"true", TypeId::Logic, true},
                                            {"false", TypeId::Logic, false},
                                            {"none", TypeId::None, false},
                                            {"unset", TypeId::Unset, false}};
    for (const Keyword& k : kKeywords) {
        if (std::strlen(k.name) != n || !same_letters(p, k.name, n)) continue;
        if (out) {
            *out = Cell{};
            if (k.type == TypeId::Logic) logic::set(out, k.truth);
            else if (k.type == TypeId::None) none::set(out);
            else unset::set(out);
        }
        return Fail::None;
    }
    for (int id = 1; id <= kTypeCount; id++) {
        const char* name = type_name(static_cast<TypeId>(id));
        if (std::strlen(name) < n || !same_letters(p, name, n)) continue;
        if (out) datatype::set(out, static_cast<TypeId>(id));
        return Fail::None;
    }
    return Fail::Malconstruct;
}

}  // namespace nuv::lexer
