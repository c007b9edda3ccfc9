// Interning the GUI's names in their fixed order.
#include "gui/backend/names.h"

#include <iterator>

#include "runtime/interning.h"

namespace nuv::gui::names {

namespace {

// Spellings in the order NUV_GUI_SYMBOLS and NUV_GUI_WORDS list them, so an index's position is
// its text's position; the asserts stop the build when a table's length differs from its count.
constexpr const char* kSymbolTexts[] = {NUV_GUI_SYMBOLS(NUV_SPELLING)};
constexpr const char* kWordTexts[] = {NUV_GUI_WORDS(NUV_SPELLING)};
static_assert(std::size(kSymbolTexts) == kSymbolCount);
static_assert(std::size(kWordTexts) == kWordCount);

}  // namespace

const char* symbol_text(SymIndex i) { return kSymbolTexts[static_cast<int>(i)]; }
const char* word_text(WordIndex i) { return kWordTexts[static_cast<int>(i)]; }

void init() {
    // Each table is interned in its own order into g_symbols or g_words, so a name's index there
    // matches its text here.
    interning::intern(kSymbolTexts, g_symbols, symbol::make_cstr);
    interning::intern(kWordTexts, g_words, interning::global_word);
}

}  // namespace nuv::gui::names
