// The draw dialect's keywords, interned in their table order.
#include "gui/draw/words.h"

#include "runtime/interning.h"

namespace nuv::gui::draw::words {

namespace {
constexpr const char* kSpellings[] = {NUV_DRAW_WORDS(NUV_SPELLING)};
}  // namespace

void init() {
    interning::intern(kSpellings, g_symbols, interning::folded_symbol);
    ++g_generation;
}

}  // namespace nuv::gui::draw::words
