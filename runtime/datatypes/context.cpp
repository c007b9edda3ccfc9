// Contexts: making, finding and adding words, reading and writing their values, and binding
// blocks. Every helper holds (node, index) across allocations and re-reads buffers afterwards.
#include "runtime/datatypes/context.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "runtime/collector.h"
#include "runtime/cycles.h"
#include "runtime/datatypes/block.h"
#include "runtime/datatypes/symbol.h"
#include "runtime/datatypes/unset.h"
#include "runtime/errors.h"
#include "runtime/hash.h"
#include "runtime/hashtable.h"
#include "runtime/hooks.h"
#include "runtime/memory.h"
#include "runtime/stack.h"
#include "runtime/watch.h"
#include "runtime/words.h"

namespace nuv::context {

NodeId g_global_node = 0;
NodeId g_global_values = 0;

namespace {

using memory::SeriesBuf;

NodeId g_global = 0;

Cell* cells_of(NodeId node) { return reinterpret_cast<Cell*>(memory::buf(node)->offset_ptr()); }
int32_t cell_count(NodeId node) {
    return static_cast<int32_t>(memory::buf(node)->used() / sizeof(Cell));
}
Cell block_over(NodeId node) { return Cell{static_cast<uint32_t>(TypeId::Block), 0, node, 0}; }

NodeId table_of(NodeId ctx) { return cell_of(ctx)->w1; }  // a context with a table
bool has_table(NodeId ctx) { return (cell_of(ctx)->header & kWordsScanned) == 0; }

// The word-block cell of the symbol's word (case_insensitive: of a word whose symbol resolves
// to the same canonical symbol), or nullptr. Without a table an exact spelling is looked for
// first: every spelling of a name shares one slot, so any match reads the same value. Valid
// until the next allocation.
const Cell* find_cell(NodeId ctx, SymId sym, bool case_insensitive) {
    const Cell* c = cell_of(ctx);
    if (!(c->header & kWordsScanned)) {
        const int32_t position = hashtable::find_symbol(c->w1, sym, case_insensitive);
        return position < 0 ? nullptr : word_at(ctx, position);
    }
    const bool variants = (c->header & kVariantWords) != 0;
    const Cell* words = cells_of(c->w1);
    const Cell* const end = words + cell_count(c->w1);
    for (const Cell* w = words; w != end; w++)
        if (w->w2 == sym) return w;
    if (!case_insensitive) return nullptr;
    const SymId canonical = symbol::resolve(sym);
    if (!variants) {
        // Every word is a canonical spelling: only the canonical one of `sym` can match.
        if (canonical == sym) return nullptr;
        for (const Cell* w = words; w != end; w++)
            if (w->w2 == canonical) return w;
        return nullptr;
    }
    for (const Cell* w = words; w != end; w++)
        if (symbol::resolve(w->w2) == canonical) return w;
    return nullptr;
}

// A copy of the cells of a series, sized to them. Allocates.
NodeId copy_cells(NodeId node) {
    const int32_t n = cell_count(node);
    const NodeId fresh = memory::alloc_cells(static_cast<size_t>(std::max(n, 1)));
    SeriesBuf* to = memory::buf(fresh);
    std::memcpy(to->data(), memory::buf(node)->offset_ptr(), static_cast<size_t>(n) * sizeof(Cell));
    to->tail = to->offset + static_cast<size_t>(n) * sizeof(Cell);
    return fresh;
}

// A context without a table that has outgrown kScannedWords gets one over its word block, sized
// for `room` words (at least those it has) so that words known to come need no rehash.
// May allocate.
void index_words(NodeId ctx, int32_t room) {
    const Cell words = block_over(words_node(ctx));
    const NodeId made = hashtable::make(std::max(room, cell_count(cell::node(&words))), &words,
                                        hashtable::Kind::Symbols, 2);
    Cell* c = cell_of(ctx);
    c->w1 = made;
    c->header &= ~(kWordsScanned | kVariantWords);
}

// Appends a word for the symbol to the word block and its table; returns its slot. A spelling
// whose case-insensitive match is already there (at slot `shared`, -1 when none) shares that
// slot, so every spelling of a name reads one value. The values are not touched. May allocate.
int32_t append_word(NodeId ctx, SymId sym, int32_t shared) {
    const NodeId node = words_node(ctx);
    const int32_t position = cell_count(node);
    int32_t index = shared >= 0 ? shared : position;
    Cell word{static_cast<uint32_t>(TypeId::Word), ctx, sym, static_cast<uint32_t>(index)};
    if (SeriesBuf* b = memory::buf(node); b->tail + sizeof(Cell) <= b->size) {
        watch::series_written(node);
        *reinterpret_cast<Cell*>(b->tail_ptr()) = word;
        b->tail += sizeof(Cell);
    } else {
        const Cell words = block_over(node);
        block::append_cell(&words, &word);
    }
    // A word's key is its canonical symbol mixed, as the table hashes any word cell.
    if (has_table(ctx)) hashtable::put_key_hashed(table_of(ctx), position, hash::mix(symbol::resolve(sym)));
    else if (position + 1 > kScannedWords) index_words(ctx, position + 1);
    else if (symbol::resolve(sym) != sym) cell_of(ctx)->header |= kVariantWords;
    return index;
}
int32_t append_word(NodeId ctx, SymId sym) { return append_word(ctx, sym, find_word(ctx, sym, true)); }

// The value cell a write goes to: the call's stack cell, or the values series grown to hold
// the slot, through the watched write. A function context outside a call raises script
// not-defined naming `word`. May allocate (before the watched write).
Cell* slot_for_write(NodeId ctx, int32_t index, const Cell* word) {
    if (cell_of(ctx)->w2 == 0) {
        Cell named = *word;
        fire(Err::NotDefined, &named);
    }
    if (!values_on_stack(ctx)) grow_values(ctx, index + 1);
    return write_at(ctx, index);
}

Cell local_word(NodeId ctx, int32_t index) {
    if (index >= 0 && index < word_count(ctx)) return *word_at(ctx, index);
    return Cell{static_cast<uint32_t>(TypeId::None), 0, 0, 0};
}

void rebind_words(NodeId ctx) {
    Cell* words = cells_of(words_node(ctx));
    for (int32_t i = 0, n = word_count(ctx); i < n; i++) words[i].w1 = ctx;
}

// What binding does with each type of cell.
enum class BindAs : uint8_t { Skip, Word, Nested };
// By the whole type byte, so a cell's row is read without a range test (bytes past the last
// type are skipped).
struct BindTable {
    BindAs as[cell::kTypeMask + 1]{};
};
consteval BindTable make_bind_table() {
    BindTable t;
    for (TypeId w : {TypeId::Word, TypeId::SetWord, TypeId::GetWord, TypeId::LitWord,
                     TypeId::Refinement})
        t.as[type_index(w)] = BindAs::Word;
    for (TypeId b : {TypeId::Block, TypeId::Paren, TypeId::Hash, TypeId::Path, TypeId::LitPath,
                     TypeId::SetPath, TypeId::GetPath})
        t.as[type_index(b)] = BindAs::Nested;
    return t;
}
constexpr BindTable kBind = make_bind_table();

// The words of one context that a bind looks up. A context of a few words is searched as it
// stands. A larger one is searched through its table until the lookups reach an eighth of its
// words (a table lookup costs about what gathering eight words does); then the canonical symbols
// of its words are gathered, into a list of (symbol, slot) for up to 16 words, else into an open
// hash of its own, either behind a filter of their bits (up to 128 words; most words a bind meets
// are not in the context, and the filter answers them). A large block bound to a context then
// costs a symbol resolution and a bit or a probe or two per word, and a small block bound to the
// global context pays nothing for the gathering.
class BindLookup {
public:
    explicit BindLookup(NodeId ctx) : ctx_(ctx), budget_(has_table(ctx) ? word_count(ctx) / 8 : word_count(ctx)) {}

    // The slot of the symbol's word (case-insensitively), or -1. Allocates no series (a gathered
    // hash is the lookup's own, on the C++ heap).
    int32_t find(SymId sym) {
        if (gathered_) {
            const SymId c = resolve_(sym);
            if (!has_bit(c)) return -1;
            if (listed_ >= 0) {
                for (int32_t i = 0; i < listed_; i++)
                    if (list_[i].symbol == c) return list_[i].slot;
                return -1;
            }
            for (uint32_t at = spread(c);; at = (at + 1) & mask_) {
                const Listed& e = hashed_[at];
                if (e.symbol == c) return e.slot;
                if (e.symbol == 0) return -1;
            }
        }
        if (--budget_ < 0) {
            gather();
            return find(sym);
        }
        return find_word(ctx_, sym, true);
    }
    NodeId context() const { return ctx_; }

private:
    static constexpr int32_t kListed = 16;
    static constexpr int32_t kFiltered = 128;  // the most words the filter stands for
    static constexpr uint32_t kBits = 512;
    bool has_bit(SymId c) const { return (bits_[(c % kBits) / 64] >> (c % 64)) & 1; }
    uint32_t spread(SymId c) const { return (c * 0x9E3779B1u) >> shift_ & mask_; }
    // Every spelling of a name shares one slot, so the slot of any word whose canonical symbol
    // matches is the answer; the first word of a canonical symbol is kept.
    void gather() {
        const Cell* words = cells_of(words_node(ctx_));
        const int32_t n = word_count(ctx_);
        gathered_ = true;
        if (n <= kListed) {
            listed_ = n;
            for (int32_t i = 0; i < n; i++) {
                const SymId c = resolve_(words[i].w2);
                list_[i] = Listed{c, static_cast<int32_t>(words[i].w3)};
                bits_[(c % kBits) / 64] |= uint64_t{1} << (c % 64);
            }
            return;
        }
        uint32_t size = 32;
        int32_t bits = 5;
        while (size < 2u * static_cast<uint32_t>(n)) {
            size <<= 1;
            bits++;
        }
        mask_ = size - 1;
        shift_ = 32 - bits;
        hashed_.assign(size, Listed{0, -1});
        // A context of many words fills the filter: every symbol then passes it.
        if (n > kFiltered) std::fill(std::begin(bits_), std::end(bits_), ~uint64_t{0});
        for (int32_t i = 0; i < n; i++) {
            const SymId c = resolve_(words[i].w2);
            bits_[(c % kBits) / 64] |= uint64_t{1} << (c % 64);
            uint32_t at = spread(c);
            while (hashed_[at].symbol != 0 && hashed_[at].symbol != c) at = (at + 1) & mask_;
            if (hashed_[at].symbol == 0) hashed_[at] = Listed{c, static_cast<int32_t>(words[i].w3)};
        }
    }

    struct Listed {
        SymId symbol;
        int32_t slot;
    };
    NodeId ctx_;
    int32_t budget_;
    symbol::Resolver resolve_;  // (binding allocates no series)
    bool gathered_ = false;
    int32_t listed_ = -1;  // the words listed, or -1 when the hash stands for them
    Listed list_[kListed];
    uint64_t bits_[kBits / 64] = {};  // a bit per gathered symbol, modulo kBits
    std::vector<Listed> hashed_;
    uint32_t mask_ = 0;
    int32_t shift_ = 0;
};

// Binding a block twice leaves it as binding it once, so a block that holds itself may be
// bound a few times over before the cycle stack is searched: the blocks of the first levels,
// the most a bind meets, are pushed there but not looked for.
constexpr int32_t kLevelsUnsearched = 8;

// One block's cells, and the blocks in them, each entered once, at `level` below the bound
// block. With `kSelf`, a word! spelled exactly `self` is bound with no index.
template <bool kSelf>
void bind_series(NodeId node, int32_t head, BindLookup& lookup, int32_t level) {
    if (level >= kLevelsUnsearched && cycles::find(node)) return;
    cycles::push(node);
    const NodeId ctx = lookup.context();
    // Binding allocates nothing: the cells stay where they are.
    const Cell* cells = block::raw_cells(node);
    Cell* written = nullptr;
    for (int32_t i = std::max(head, 0), n = cell_count(node); i < n; i++) {
        const Cell& item = cells[i];
        const BindAs as = kBind.as[item.header & cell::kTypeMask];
        if (as == BindAs::Skip) continue;
        if (as == BindAs::Nested) {
            bind_series<kSelf>(item.w2, cell::head(&item), lookup, level + 1);
            continue;
        }
        int32_t index;
        if (kSelf && item.w2 == words::sym::self && cell::is(&item, TypeId::Word)) index = -1;
        else if ((index = lookup.find(item.w2)) < 0) continue;
        if (item.w1 == ctx && item.w3 == static_cast<uint32_t>(index)) continue;
        // The watch is told at the first write: binding runs no code, so that one notice
        // stands for the block's later writes too.
        if (!written) written = block::write_cells(node);
        written[i].w1 = ctx;
        written[i].w3 = static_cast<uint32_t>(index);
    }
    cycles::pop();
}

}  // namespace

// An object's word records that its value was written.
void mark_changed(NodeId ctx, int32_t index) {
    const Cell* const c = cell_of(ctx);
    if (static_cast<Kind>((c->header & kKindMask) >> kKindShift) != Kind::Object || index < 0) return;
    const NodeId words = words_of(c);
    if (index < cell_count(words)) cells_of(words)[index].header |= cell::kCompiledSet;
}

// ---- The record ----

void grow_values(NodeId ctx, int32_t count) {
    const NodeId values = cell_of(ctx)->w2;
    if (values_on_stack(ctx) || values == 0) return;
    const int32_t missing = count - cell_count(values);
    if (missing <= 0) return;
    SeriesBuf* b = memory::buf(values);
    if (b->tail + static_cast<size_t>(missing) * sizeof(Cell) > b->size) {
        const Cell block = block_over(values);  // grown as any block grows at its tail
        while (cell_count(values) < count) block::alloc_tail(&block);
        return;
    }
    watch::series_written(values);
    Cell* cells = reinterpret_cast<Cell*>(b->tail_ptr());
    for (int32_t k = 0; k < missing; k++) cells[k].header = static_cast<uint32_t>(TypeId::Unset);
    b->tail += static_cast<size_t>(missing) * sizeof(Cell);
}

int32_t word_count(NodeId ctx) { return cell_count(words_node(ctx)); }
Cell* word_at(NodeId ctx, int32_t index) { return cells_of(words_node(ctx)) + index; }

// ---- Making ----

NodeId make(int32_t slots, bool on_stack, bool self, NodeId source, Kind kind) {
    int32_t size = std::max(slots, 1);
    // The table, or the word block itself while the words are few enough to search.
    NodeId words_table;
    bool scanned;
    uint32_t variants = 0;
    if (source) {
        scanned = !has_table(source);
        variants = cell_of(source)->header & kVariantWords;
        Cell words = block_over(copy_cells(words_node(source)));
        words_table = scanned ? cell::node(&words) : hashtable::copy(table_of(source), &words);
    } else {
        scanned = size <= kScannedWords;
        words_table = scanned ? memory::alloc_cells(static_cast<size_t>(size))
                              : hashtable::make(size, nullptr, hashtable::Kind::Symbols, 2);
    }
    NodeId values = 0;
    if (!on_stack) values = memory::alloc_cells_unset(static_cast<size_t>(size));  // length 0
    NodeId ctx = memory::alloc_cells(2);
    uint32_t header = static_cast<uint32_t>(TypeId::Context) |
                      (static_cast<uint32_t>(kind) << kKindShift) |
                      (on_stack ? kValuesOnStack : 0) | (self ? kHasSelf : 0) |
                      (scanned ? kWordsScanned : 0) | variants;
    SeriesBuf* b = memory::buf(ctx);
    Cell* cells = reinterpret_cast<Cell*>(b->offset_ptr());
    cells[0] = Cell{header, words_table, values, 0};
    cells[1] = Cell{static_cast<uint32_t>(TypeId::Unset), 0, 0, 0};
    b->tail = b->offset + 2 * sizeof(Cell);
    if (source) rebind_words(ctx);
    return ctx;
}

NodeId make_from_spec(const Cell* spec, bool on_stack, bool self, Kind kind) {
    Cell from = *spec;
    NodeId node = cell::node(&from);
    int32_t head = std::clamp(cell::head(&from), 0, cell_count(node));
    auto names_word = [](const Cell* c) {
        TypeId t = cell::type_of(c);
        return t == TypeId::Word || t == TypeId::GetWord || t == TypeId::LitWord ||
               t == TypeId::Refinement;
    };
    int32_t names = 0;
    for (int32_t i = head; i < cell_count(node); i++) names += names_word(cells_of(node) + i);
    NodeId ctx = make(names, on_stack, self, 0, kind);
    // The context is fresh: a name is new unless an earlier one of the spec is spelled alike in
    // any letter case, which a spec of a few names tells without looking in the context.
    constexpr int32_t kFew = 32;
    SymId met[kFew];
    int32_t count = 0;
    for (int32_t i = head; i < cell_count(node); i++) {
        Cell item = cells_of(node)[i];
        if (!names_word(&item)) continue;
        if (names > kFew) {
            int32_t slot;
            find_word_ex(ctx, item.w2, true, &slot);
            continue;
        }
        const SymId canonical = symbol::resolve(item.w2);
        if (std::find(met, met + count, canonical) != met + count) continue;
        met[count++] = canonical;
        append_word(ctx, item.w2, -1);
    }
    grow_values(ctx, word_count(ctx));
    return ctx;
}

NodeId clone(Cell* holder, Kind kind) {
    NodeId source = holder->w1;
    NodeId ctx = make(word_count(source), values_on_stack(source),
                      (cell_of(source)->header & kHasSelf) != 0, source, kind);
    holder->w1 = ctx;
    return ctx;
}

NodeId global() { return g_global; }

void speculate_on(NodeId ctx) {
    cell_of(ctx)->header |= kSpeculated;
    watch::watch_series(cell_of(ctx)->w2);
    watch::move();  // units built before read the context as any other
}

void make_global() {
    g_global = make(kGlobalSlots, false, false, 0, Kind::Global);
    adopt_global();
}

void adopt_global() {
    g_global_node = g_global;
    g_global_values = cell_of(g_global)->w2;
}

// ---- Finding and adding words ----

int32_t find_word(NodeId ctx, SymId sym, bool case_insensitive) {
    const Cell* word = find_cell(ctx, sym, case_insensitive);
    return word ? static_cast<int32_t>(word->w3) : -1;
}

int32_t find_word_ex(NodeId ctx, SymId sym, bool case_insensitive, int32_t* out) {
    int32_t slot = find_word(ctx, sym, case_insensitive);
    if (slot >= 0) {
        *out = slot;
        return slot;
    }
    *out = append_word(ctx, sym, case_insensitive ? -1 : find_word(ctx, sym, true));
    return -1;
}

int32_t find_or_add(NodeId ctx, const Cell* word) {
    int32_t slot;
    find_word_ex(ctx, word->w2, true, &slot);
    grow_values(ctx, word_count(ctx));
    return slot;
}

void put_word(NodeId ctx, const Cell* word, const Cell* value) {
    Cell named = *word;
    Cell v = *value;
    int32_t slot = find_or_add(ctx, &named);
    *slot_for_write(ctx, slot, &named) = v;
    mark_changed(ctx, slot);
}

void append_absent(NodeId ctx, const Cell* word, const Cell* value) {
    if (find_word(ctx, word->w2, true) >= 0) return;
    put_word(ctx, word, value);
}

bool collect_set_words(NodeId ctx, const Cell* block) {
    Cell from = *block;
    NodeId node = cell::node(&from);
    int32_t before = word_count(ctx);
    const int32_t head = std::clamp(cell::head(&from), 0, cell_count(node));
    // A context about to outgrow its scanned words gets its table at once, sized for them all.
    if (!has_table(ctx)) {
        int32_t set_words = 0;
        for (int32_t i = head; i < cell_count(node); i++) set_words += cell::is(cells_of(node) + i, TypeId::SetWord);
        if (before + set_words > kScannedWords) index_words(ctx, before + set_words);
    }
    for (int32_t i = head; i < cell_count(node); i++) {
        Cell item = cells_of(node)[i];
        int32_t slot;
        if (cell::is(&item, TypeId::SetWord)) find_word_ex(ctx, item.w2, true, &slot);
    }
    grow_values(ctx, word_count(ctx));
    return word_count(ctx) > before;
}

Cell* add_word(SymId sym, bool case_insensitive, bool variant) {
    NodeId g = g_global;
    const Cell* found = find_cell(g, sym, case_insensitive);
    // A word of another spelling will not do for a caller that wants its own: that spelling is
    // found exactly or appended (sharing the slot), so repeated calls leave nothing behind.
    int32_t shared = -1;
    if (found && case_insensitive && variant && found->w2 != sym) {
        shared = static_cast<int32_t>(found->w3);
        found = find_cell(g, sym, false);
    }
    if (found) return const_cast<Cell*>(found);
    // A case-insensitive find has told which slot, if any, a new spelling shares.
    if (case_insensitive) append_word(g, sym, shared);
    else append_word(g, sym);
    grow_values(g, word_count(g));
    return word_at(g, word_count(g) - 1);
}

int32_t append_global(SymId sym) {
    const int32_t slot = append_word(g_global, sym, -1);
    grow_values(g_global, word_count(g_global));
    return slot;
}

// ---- Reading and writing values ----

const Cell* get(const Cell* word, NodeId ctx) {
    auto index = static_cast<int32_t>(word->w3);
    if (ctx == 0) fire(Err::NoValue, word);
    if (index < 0) {
        if (words::sym::self != 0 && word->w2 == words::sym::self) return owner(ctx);
        fire(Err::NoValue, word);
    }
    if (cell_of(ctx)->w2 == 0) fire(Err::NotInContext, word);
    if (!values_on_stack(ctx) && index >= cell_count(cell_of(ctx)->w2)) return unset::shared();
    return values_at(ctx, index);
}

const Cell* set_in(Cell* word, const Cell* value, NodeId ctx, bool notify) {
    Cell v = *value;
    Cell named = *word;
    if (ctx == 0) fire(Err::NotDefined, &named);
    auto index = static_cast<int32_t>(named.w3);
    if (index < 0) {
        index = find_word(ctx, named.w2, false);
        if (index < 0) {
            // The new slot is known before appending, so the word is written while its
            // address is still good.
            int32_t shared = find_word(ctx, named.w2, true);
            index = shared >= 0 ? shared : word_count(ctx);
            word->w3 = static_cast<uint32_t>(index);
            append_word(ctx, named.w2, shared);
        } else {
            word->w3 = static_cast<uint32_t>(index);
        }
        named.w3 = static_cast<uint32_t>(index);
    }
    Cell* slot = slot_for_write(ctx, index, &named);
    if (kind(ctx) == Kind::Object) {
        mark_changed(ctx, index);
        if (notify && owner(ctx)->w3 != 0) {
            const Cell object = *owner(ctx);
            stack::Mark mark;
            const Cell* old = stack::push(slot);  // the old value stays reachable
            *slot = v;
            hooks::g_objects.changed(&object, &named, old, &v);
            mark.restore();
            return slot_for_write(ctx, index, &named);
        }
    }
    *slot = v;
    return slot;
}

const Cell* value_slot(SymId sym, const Cell* holder) {
    NodeId ctx = holder->w1;
    if (values_on_stack(ctx)) ctx = g_global;
    int32_t index = find_word(ctx, sym, true);
    if (index < 0) return nullptr;
    if (index >= cell_count(cell_of(ctx)->w2)) return unset::shared();
    return values_at(ctx, index);
}

const Cell* global_slot(SymId sym) {
    Cell holder{static_cast<uint32_t>(TypeId::Context), g_global, 0, 0};
    return value_slot(sym, &holder);
}

void set_global(SymId sym, const Cell* value) {
    Cell v = *value;
    int32_t slot;
    find_word_ex(g_global, sym, true, &slot);
    grow_values(g_global, word_count(g_global));
    *write_at(g_global, slot) = v;
}

void set_from_top(NodeId ctx, int32_t index) {
    Cell word = local_word(ctx, index);
    Cell* slot = slot_for_write(ctx, index, &word);
    *slot = *stack::top();
    mark_changed(ctx, index);
}

void set_from_top_keep_old(NodeId ctx, int32_t index) {
    Cell word = local_word(ctx, index);
    Cell fresh = *stack::top();
    Cell old = *slot_for_write(ctx, index, &word);
    stack::push(&old);
    *slot_for_write(ctx, index, &word) = fresh;
    mark_changed(ctx, index);
}

const Cell* set_from_result(NodeId ctx, int32_t index) {
    Cell word = local_word(ctx, index);
    Cell* slot = slot_for_write(ctx, index, &word);
    *slot = *stack::arg(0);
    mark_changed(ctx, index);
    return slot;
}

void set_int(Cell* word, int32_t value) {
    Cell number{static_cast<uint32_t>(TypeId::Integer), 0, static_cast<uint32_t>(value), 0};
    set_in(word, &number, word->w1, true);
}

// ---- Binding ----

int32_t bind_word(NodeId ctx, Cell* word) {
    int32_t index = find_word(ctx, word->w2, true);
    if (index < 0) return -1;
    word->w1 = ctx;
    word->w3 = static_cast<uint32_t>(index);
    return index;
}

Cell* bind_block(Cell* block, NodeId ctx, bool self) {
    cycles::Guard guard;
    BindLookup lookup(ctx);
    if (self && words::sym::self != 0) bind_series<true>(cell::node(block), cell::head(block), lookup, 0);
    else bind_series<false>(cell::node(block), cell::head(block), lookup, 0);
    return block;
}

namespace {
// The word table (and through it the word block) and, unless a call holds them on the argument
// stack, the values. Any context! cell is marked this way, a copy kept elsewhere included. The
// cells of a word block without a table are not walked: each word refers to this context alone.
void mark(const Cell* value) {
    if (value->header & kWordsScanned) collector::mark_bytes(value->w1);
    else collector::mark_table(value->w1);
    if (!(value->header & kValuesOnStack)) collector::mark_series(value->w2);
}
}  // namespace

constexpr TypeRecord kRecord{
    .id = TypeId::Context,
    .parent = TypeId::Invalid,
    .name = "context!",
    .mark = mark,
};

void init() { registry::register_type(kRecord); }

}  // namespace nuv::context
