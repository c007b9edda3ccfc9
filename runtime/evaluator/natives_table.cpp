// The natives table, filled from the rows of each module that gives natives: the evaluator's at
// init, a higher layer's when that layer starts up.
#include "runtime/evaluator/natives_table.h"

#include "runtime/datatypes/block.h"
#include "runtime/errors.h"
#include "runtime/evaluator/boot_definitions.h"
#include "runtime/evaluator/natives_bind.h"
#include "runtime/evaluator/natives_control.h"
#include "runtime/evaluator/natives_core.h"
#include "runtime/evaluator/natives_eval.h"
#include "runtime/evaluator/natives_logic.h"
#include "runtime/evaluator/natives_loops.h"
#include "runtime/evaluator/natives_math.h"
#include "runtime/evaluator/natives_system.h"
#include "runtime/evaluator/natives_text.h"
#include "runtime/evaluator/parse.h"
#include "runtime/roots.h"

namespace nuv::natives {

namespace {

// The evaluator's modules that give natives, each by its rows.
constexpr std::span<const Row> (*kModules[])() = {
    natives_core::rows,  natives_loops::rows,  natives_control::rows, natives_eval::rows,
    natives_logic::rows, natives_bind::rows,   natives_text::rows,    natives_math::rows,
    natives_system::rows, parse::rows,
};

// Entry points by slot: a native with id n sits at index n - 1, so id 5 is at g_table[4]; install
// can replace one.
Entry g_table[kTableSlots];
const Row* g_rows[kTableSlots];  // the row of each registered slot, by index - 1
// Rows registered so far; a row registered again is not counted twice.
int32_t g_count = 0;
Cell* g_scratch = nullptr;

}  // namespace

// Empties every slot before registering the evaluator's modules, so a second init starts from an
// empty table.
void init() {
    for (int32_t i = 0; i < kTableSlots; i++) {
        g_table[i] = nullptr;
        g_rows[i] = nullptr;
    }
    g_count = 0;
    // The scratch block is made under the root, which keeps it reachable across collections.
    g_scratch = block::make_in(roots::root(), 32);
    for (const auto rows : kModules) register_rows(rows());
}

// Each row fills the slot of its id; another row already holding that slot is fatal.
void register_rows(std::span<const Row> rows) {
    for (const Row& row : rows) {
        const auto at = static_cast<int32_t>(row.id) - 1;
        if (g_rows[at] == &row) continue;  // the layer started again
        if (g_rows[at]) fatal("two natives take one index", 1);
        g_rows[at] = &row;
        g_table[at] = row.entry;
        g_count++;
    }
}

// Swaps the entry of a registered slot and returns the one it held, so the caller can restore it
// or call through to it.
Entry install(NativeId id, Entry entry) {
    const auto at = static_cast<int32_t>(id) - 1;
    if (!g_rows[at]) fatal("no such native slot", 1);
    const Entry before = g_table[at];
    g_table[at] = entry;
    return before;
}

int32_t count() { return g_count; }
// Indexes are 1-based; 0 or anything above kNativeCount answers nullptr.
Entry entry(int32_t index) { return index >= 1 && index <= kNativeCount ? g_table[index - 1] : nullptr; }
Cell* scratch() { return g_scratch; }

// An unregistered slot gives the empty name.
const char* native_word(NativeId id) {
    const Row* row = g_rows[static_cast<int32_t>(id) - 1];
    return row ? row->word : "";
}

// Index i of the result holds native i + 1, and any index still without a row is fatal, so every
// module giving natives must be registered before this is called.
std::vector<boot_definitions::Definition> definitions() {
    std::vector<boot_definitions::Definition> rows;
    for (int32_t index = 1; index <= kNativeCount; index++) {
        const Row* row = g_rows[index - 1];
        if (!row) fatal(("native " + std::to_string(index) + " has no row").c_str(), 1);
        rows.push_back({row->word, row->spec, index});
    }
    return rows;
}

}  // namespace nuv::natives
