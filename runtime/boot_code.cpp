// Marking boot code and binding its calls to the library object.
#include "runtime/boot_code.h"

#include <algorithm>
#include <array>
#include <vector>

#include "runtime/datatypes/block.h"
#include "runtime/datatypes/context.h"
#include "runtime/datatypes/function.h"
#include "runtime/datatypes/native.h"
#include "runtime/datatypes/none.h"
#include "runtime/datatypes/object.h"
#include "runtime/datatypes/series.h"
#include "runtime/datatypes/symbol.h"
#include "runtime/datatypes/word.h"
#include "runtime/stack.h"
#include "runtime/watch.h"

namespace nuv::boot_code {

namespace {

using T = TypeId;

NodeId g_library = 0;

// The values a walk goes into: blocks and their kin, function bodies, object values; by type.
constexpr std::array<bool, kTypeSlots> kEnters = [] {
    std::array<bool, kTypeSlots> in{};
    for (int32_t i = 0; i < kTypeSlots; i++) {
        const auto t = static_cast<T>(i);
        in[i] = series::is_any_block(t) || t == T::Function || object::has_object_layout(t);
    }
    return in;
}();
bool enters(T t) { return kEnters[type_index(t)]; }

// The nodes a walk has met: one bit per node id, grown as higher ids come.
class NodeSet {
public:
    // Whether the node was met before; it is met from now on.
    bool met(NodeId node) {
        const size_t word = node >> 6;
        if (word >= bits_.size()) bits_.resize(word + word / 2 + 1, 0);
        const uint64_t bit = uint64_t{1} << (node & 63);
        const bool was = (bits_[word] & bit) != 0;
        bits_[word] |= bit;
        return was;
    }

private:
    std::vector<uint64_t> bits_;
};

// Pushes the block's cells that are values a walk enters.
void push_entered(NodeId node, std::vector<Cell>& work) {
    const Cell* cells = block::raw_cells(node);
    for (int32_t k = 0, n = block::count(node); k < n; k++)
        if (enters(cell::type_of(&cells[k]))) work.push_back(cells[k]);
}

// One walk over values, each block and context entered once (`seen(node, is_context)` answers
// whether it was met before and records it). `block(node, work)` gets each block entered and
// pushes onto `work` its cells that are values a walk enters (push_entered), after any change
// it makes to them, in the same pass. The global context is never entered: a walk that meets
// `system/words` does not go through every global again.
template <class Seen, class Block>
void walk(std::vector<Cell>& work, Seen&& seen, Block&& block) {
    while (!work.empty()) {
        const Cell c = work.back();
        work.pop_back();
        const T t = cell::type_of(&c);
        if (series::is_any_block(t)) {
            const NodeId node = cell::node(&c);
            if (node == 0 || seen(node, false)) continue;
            block(node, work);
        } else if (t == T::Function) {
            if (function::info_node(&c) == 0) continue;
            const Cell body = function::body_of(&c);
            if (cell::is(&body, T::Block)) work.push_back(body);
        } else if (object::has_object_layout(t)) {
            const NodeId ctx = object::context_of(&c);
            if (ctx == 0 || ctx == context::global() || context::values_on_stack(ctx) ||
                seen(ctx, true))
                continue;
            const NodeId values = context::cell_of(ctx)->w2;
            if (values == 0) continue;
            const Cell* cells = block::raw_cells(values);
            for (int32_t k = 0, n = block::count(values); k < n; k++)
                if (enters(cell::type_of(&cells[k]))) work.push_back(cells[k]);
        }
    }
}

}  // namespace

void mark(const Cell* value) {
    std::vector<Cell> work{*value};
    NodeSet contexts;
    walk(
        work,
        [&](NodeId node, bool is_context) {
            if (is_context) return contexts.met(node);
            if (is_marked(node)) return true;
            memory::series_set_flags(node, memory::kBootCode);
            return false;
        },
        push_entered);
}

namespace {

bool g_taking = false;

// The words mark_bodies reads code by, as case-folded symbols.
struct CodeWords {
    SymId func, function, has, does, context, object, make, object_type;
};
// Found once for the units' run while taking is on (every unit's code is read by them).
CodeWords g_run_words{};

CodeWords code_words() {
    auto sym = [](const char* name) { return symbol::resolve(symbol::make_cstr(name)); };
    return {sym("func"),    sym("function"), sym("has"),  sym("does"),
            sym("context"), sym("object"),   sym("make"), sym("object!")};
}

SymId word_symbol(const Cell* c) {
    return cell::is(c, T::Word) ? symbol::resolve(word::symbol_of(c)) : 0;
}

void flag_bodies(NodeId code, const CodeWords& w) {
    const int32_t n = block::count(code);
    auto block_at = [&](int32_t i) {
        const Cell* c = block::raw_cells(code) + i;
        return i < n && cell::is(c, T::Block) && cell::node(c) != 0 ? cell::node(c) : NodeId{0};
    };
    for (int32_t i = 0; i < n; i++) {
        const SymId s = word_symbol(block::raw_cells(code) + i);
        if (s == 0) continue;
        NodeId body = 0;
        NodeId spec = 0;
        if ((s == w.func || s == w.function || s == w.has) && block_at(i + 1)) body = block_at(i + 2);
        else if (s == w.does) body = block_at(i + 1);
        else if (s == w.context || s == w.object) spec = block_at(i + 1);
        else if (s == w.make && i + 1 < n && word_symbol(block::raw_cells(code) + i + 1) == w.object_type)
            spec = block_at(i + 2);
        if (body) memory::series_set_flags(body, memory::kBootBody);
        if (spec && spec != code) flag_bodies(spec, w);
    }
}

}  // namespace

void mark_bodies(const Cell* code) {
    if (!cell::is(code, T::Block) || cell::node(code) == 0) return;
    flag_bodies(cell::node(code), g_taking ? g_run_words : code_words());
}

void set_taking(bool on) {
    g_taking = on;
    if (on) g_run_words = code_words();
}

bool taking() { return g_taking; }

bool take_body(NodeId body) {
    uint32_t& flags = memory::buf(body)->flags;
    if (!g_taking || !(flags & memory::kBootBody)) return false;
    flags &= ~memory::kBootBody;
    return true;
}

void seal() {
    const NodeId global = context::global();
    if (global == 0) return;
    const int32_t count = std::min(context::word_count(global), block::count(context::g_global_values));
    int32_t callables = 0;
    for (int32_t i = 0; i < count; i++)
        callables += native::is_any_function(cell::type_of(context::values_at(global, i)));
    stack::Mark mark;
    Cell* library = object::make_empty(stack::push(none::shared()), callables);
    std::vector<int32_t> slot_of(static_cast<size_t>(count), -1);
    for (int32_t i = 0; i < count; i++) {
        const Cell value = *context::values_at(global, i);
        if (!native::is_any_function(cell::type_of(&value))) continue;
        const SymId sym = word::symbol_of(context::word_at(global, i));
        slot_of[static_cast<size_t>(i)] = object::add_field(library, sym, &value);
    }
    const NodeId lib = object::context_of(library);
    word::keep(library);
    mark.restore();
    g_library = lib;
    // Compiled units speculate on the library's callables.
    context::speculate_on(lib);

    // No allocation from here on: the cells read stay where they are. The walk starts from one
    // global at a time, so its stack holds one value's blocks, not every global at once.
    NodeSet seen;
    auto met = [&](NodeId node, bool) { return seen.met(node); };
    auto bind_calls = [&](NodeId node, std::vector<Cell>& onward) {
        if (!is_marked(node)) return push_entered(node, onward);
        const Cell* cells = block::raw_cells(node);
        Cell* written = nullptr;  // the watch is told at the first write, which stands for all
        for (int32_t k = 0, n = block::count(node); k < n; k++) {
            const Cell& w = cells[k];
            const T t = cell::type_of(&w);
            if (t == T::Word || t == T::GetWord) {
                if (w.w1 != global || w.w3 >= static_cast<uint32_t>(count)) continue;
                const int32_t slot = slot_of[w.w3];
                if (slot < 0) continue;
                if (!written) written = block::write_cells(node);
                written[k].w1 = lib;
                written[k].w3 = static_cast<uint32_t>(slot);
            } else if (enters(t)) {
                onward.push_back(w);
            }
        }
    };
    std::vector<Cell> work;
    for (int32_t i = 0; i < count; i++) {
        work.push_back(*context::values_at(global, i));
        walk(work, met, bind_calls);
    }
}

NodeId library() { return g_library; }

void adopt_library(NodeId lib) {
    g_library = lib;
    context::speculate_on(lib);
}

}  // namespace nuv::boot_code
