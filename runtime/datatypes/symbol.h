// symbol!: the symbol table. Every spelling ever interned is one entry of the symbol block
// (id n = the entry at 1-based position n), found through one kind-2 hash table. A spelling that
// differs from an earlier one only in ASCII case gets its own id whose alias names the canonical
// (earliest) spelling, so resolve() is one step. Entries are only appended; ids never change.
// Entry cell: header symbol!, word 1 alias (-1 none), word 2 cached string! node (0 until
// needed), word 3 node of the UTF-8 name (a NUL kept just past its tail).
#pragma once
#include <cstddef>
#include <cstdint>

#include "runtime/actions.h"
#include "runtime/cell.h"
#include "runtime/datatypes/registry.h"
#include "runtime/memory.h"

namespace nuv::symbol {

inline constexpr int32_t kNoAlias = -1;

// ---- Interning: allocates only when the spelling is new. The text may lie anywhere, a
// series buffer included. ----

SymId make_utf8(const uint8_t* text, size_t length);
// The same for a spelling that lies outside every series buffer (it is not copied first).
// `fresh` tells whether this made the symbol and no other spelling of it existed: no context
// holds a word of it yet.
SymId make_stable_utf8(const uint8_t* text, size_t length, bool* fresh);
SymId make_cstr(const char* name);
// The text of a string! value (any text type) from its head; another type raises script
// expect-arg.
SymId make_string(const Cell* text);
// One case-insensitive pass: a differently cased spelling that exists is returned as it is and
// nothing is recorded.
SymId make_cstr_boot(const char* name);

// ---- Reading (no allocation unless said) ----

namespace detail {
// The symbol block's node once the table is made, else 0 (no symbol has an alias yet).
extern NodeId g_entries;
}  // namespace detail

// The canonical id: the alias when there is one, else the id. Word lookups ask it of every
// word they pass, so it is two loads and a compare.
inline SymId resolve(SymId id) {
    if (detail::g_entries == 0) return id;
    memory::SeriesBuf* b = memory::buf(detail::g_entries);
    if (id == 0 || id > b->used() / sizeof(Cell)) return id;
    const Cell* entries = reinterpret_cast<const Cell*>(b->offset_ptr());
    const auto alias = static_cast<int32_t>(entries[id - 1].w1);
    return alias > 0 ? static_cast<SymId>(alias) : id;
}
int32_t get_alias(SymId id);
// resolve over the table as it stands, for a run of look-ups that allocates nothing between them
// (binding a block): the table's place is read once. Taken before an allocation, it is stale.
class Resolver {
public:
    Resolver() {
        if (detail::g_entries == 0) return;
        memory::SeriesBuf* b = memory::buf(detail::g_entries);
        entries_ = reinterpret_cast<const Cell*>(b->offset_ptr());
        count_ = static_cast<SymId>(b->used() / sizeof(Cell));
    }
    SymId operator()(SymId id) const {
        if (id == 0 || id > count_) return id;
        const auto alias = static_cast<int32_t>(entries_[id - 1].w1);
        return alias > 0 ? static_cast<SymId>(alias) : id;
    }

private:
    const Cell* entries_ = nullptr;
    SymId count_ = 0;
};
// Symbols interned so far (the highest id).
uint32_t count();
// The entry cell; valid until the next allocation.
Cell* entry(SymId id);
// The NUL-terminated UTF-8 name and its byte length; valid until the next allocation.
const char* utf8_name(SymId id);
size_t name_length(SymId id);
// The node of the entry's string! holding the name, made on first need (allocates then).
// Word form and mold read it as a string! with head 0; the entry itself is never retyped.
NodeId cached_string(SymId id);

// The compare slot: the two spellings compared as text, by the operation code.
int32_t compare(Cell* a, Cell* b, CompareOp op);

// The global symbol hash table (0 before table_init).
NodeId table();

extern const TypeRecord kRecord;
// Registers symbol! (the datatype step of runtime-init).
void init();
// Makes the symbol hash table over the symbol block for 4,000 keys; after the root block and
// the symbol block exist, before any word.
void table_init();

}  // namespace nuv::symbol
