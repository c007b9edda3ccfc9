// Interning the runtime's names in their fixed order.
#include "runtime/words.h"

#include <iterator>

#include "runtime/datatypes/issue.h"
#include "runtime/interning.h"

namespace nuv::words {

namespace {

// The table keeps the order of its macro list, so casting a SymIndex to int picks its spelling.
constexpr const char* kSymbolTexts[] = {NUV_RUNTIME_SYMBOLS(NUV_SPELLING)};
// Four lists joined into one table; WordIndex numbering must follow this same order for word_text
// to hold.
constexpr const char* kWordTexts[] = {NUV_RUNTIME_WORDS(NUV_SPELLING) NUV_NOTICE_WORDS(NUV_SPELLING)
                                          NUV_EVENT_WORDS(NUV_SPELLING) NUV_ERROR_WORDS(NUV_SPELLING)};
constexpr const char* kRefinementTexts[] = {NUV_RUNTIME_REFINEMENTS(NUV_SPELLING)};
// These fail the build when a list gains or loses an entry without its count changing.
static_assert(std::size(kSymbolTexts) == kSymbolCount);
static_assert(std::size(kWordTexts) == kWordCount);
static_assert(std::size(kRefinementTexts) == kRefinementCount);

}  // namespace

// There is no bounds check, so i must be below kSymbolCount.
const char* symbol_text(SymIndex i) { return kSymbolTexts[static_cast<int>(i)]; }
const char* word_text(WordIndex i) { return kWordTexts[static_cast<int>(i)]; }

void init() {
    // Each table is interned through its own maker: symbols, global words, refinements.
    interning::intern(kSymbolTexts, g_symbols, symbol::make_cstr);
    interning::intern(kWordTexts, g_words, interning::global_word);
    g_changed_symbol = w::changed.w2;
    interning::intern(kRefinementTexts, g_refinements, interning::refinement);
    issue::make_at_cstr(&g_issue, "ooo");
}

}  // namespace nuv::words
