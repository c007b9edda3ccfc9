// Face-window operations whose modules are still to come: each raises internal not-done, or
// does the least its callers need (a base window paints nothing of its own yet). A module that
// builds one removes it from here.
#include "gui/backend/faces.h"

#include "runtime/errors.h"

namespace nuv::gui::backend {

namespace win = host::win;

// ---- facets.cpp
void update_view(const Cell*) { fire(Err::NotDone); }
void update_views(const Cell*) { fire(Err::NotDone); }
void update_facet(const Cell*, const Cell*, const Cell*, SymId, const Cell*, int32_t, int32_t) { fire(Err::NotDone); }
void show_window(HWND) { fire(Err::NotDone); }
void update_face_rate(HWND, const Cell*) {}
void update_face_text(HWND, const Cell*, SymId) {}
void update_face_selected(HWND, const Cell*, SymId) {}

// ---- base_window.cpp
LRESULT base_window_procedure(HWND window, uint32_t message, intptr_t wParam, intptr_t lParam) {
    return win::DefWindowProc(window, message, wParam, lParam);
}
LRESULT base_internal_window_procedure(HWND window, uint32_t message, intptr_t wParam, intptr_t lParam) {
    return win::DefWindowProc(window, message, wParam, lParam);
}
void init_base_window(HWND, HWND, const Cell*, bool, uint32_t) {}
void update_layered_face(HWND window, const Cell*) { win::InvalidateRect(window, nullptr, true); }
void set_ime_position(HWND, int32_t, int32_t) {}
bool color_transparent(const Cell*) { return false; }
bool window_colour_transparent(const Cell*) { return false; }

}  // namespace nuv::gui::backend
