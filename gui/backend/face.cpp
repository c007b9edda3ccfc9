// Reading faces and the other view objects by field position.
#include "gui/backend/face.h"

#include "gui/backend/view_object.h"
#include "runtime/datatypes/block.h"
#include "runtime/datatypes/handle.h"
#include "runtime/datatypes/none.h"
#include "runtime/datatypes/object.h"
#include "runtime/datatypes/symbol.h"
#include "runtime/datatypes/word.h"
#include "runtime/resource_slots.h"

namespace nuv::gui::backend::face {

using T = TypeId;

// Answers nullptr for a null pointer, for anything that is not an object, and for an index at or
// past the object's word count. An object shorter than a full field list can therefore still be
// read up to the fields it has.
Cell* slot(const Cell* object, int32_t index) {
    return object && cell::is(object, T::Object) && index < object::word_count(object)
               ? view_object::at(object, index)
               : nullptr;
}

// Puts the shared none in place of nullptr, so callers can type-test the result directly without a
// null check.
const Cell* value(const Cell* object, int32_t index) {
    const Cell* field = slot(object, index);
    return field ? field : none::shared();
}

SymId type(const Cell* face) {
    const Cell* word = value(face, kFacetType);
    // Any word type counts, not just a plain word. Its symbol is resolved to the canonical one
    // before it is answered.
    return word::is_any_word_type(cell::type_of(word)) ? symbol::resolve(word::symbol_of(word)) : 0;
}

host::win::HWND window(const Cell* face) {
    const Cell* state = value(face, kFacetState);
    if (!cell::is(state, T::Block)) return 0;
    // The block's head position, not position 0 of its node, decides which cell is first.
    const NodeId node = cell::node(state);
    const int32_t at = cell::head(state);
    // A `state` block whose head is at or past its end has no first cell, so the face has no
    // window.
    if (at >= block::count(node)) return 0;
    const Cell first = block::at(node, at);
    return cell::is(&first, T::Handle) ? static_cast<host::win::HWND>(handle::value_of(&first)) : 0;
}

const Cell* of_window(host::win::HWND window) {
    const host::win::WindowExtra* extra = window ? host::win::GetWindowExtra(window) : nullptr;
    // The window's extra names a resource slot, and the face is read from that slot. A missing
    // extra or a missing window gives null.
    const Cell* face = extra ? resource_slots::at(static_cast<int32_t>(extra->face_slot)) : nullptr;
    return face && cell::is(face, T::Object) ? face : nullptr;
}

}  // namespace nuv::gui::backend::face
