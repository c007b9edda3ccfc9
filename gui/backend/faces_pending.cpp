// Face-window operations whose modules are still to come: each raises internal not-done, or
// does the least its callers need (a base window paints nothing of its own yet). A module that
// builds one removes it from here.
#include "gui/backend/faces.h"

#include "runtime/datatypes/none.h"
#include "runtime/errors.h"

namespace nuv::gui::backend {

namespace win = host::win;

// ---- face_windows.cpp
HWND make_view(const Cell*, HWND) { fire(Err::NotDone); }
void destroy_view(const Cell*, bool) { fire(Err::NotDone); }
void destroy_face(const Cell*, bool) { fire(Err::NotDone); }
void set_button_check(HWND, const Cell*, bool) {}
void store_face_in_window(HWND, const Cell*) {}
HWND main_window() { return 0; }

// ---- face_utils.cpp
bool get_text_size(const Cell*, const Cell*, float*, float*) { fire(Err::NotDone); }
void set_text_selection(HWND, const Cell*) {}
void update_area_scroll_bars(HWND, const std::u16string*) {}
void grow_text_limit(HWND, int32_t) {}
void set_field_hint(HWND, const Cell*) {}
void set_area_tab_stops(HWND, const Cell*) {}
void set_face_cursor(HWND, const Cell*) {}
void create_face_caret(HWND, const Cell*) {}
int32_t data_position(const Cell*, int32_t) { return 0; }
double scroller_fraction(const Cell*) { return -1; }
void update_scroller(const Cell*, int32_t) { fire(Err::NotDone); }

// ---- facets.cpp
void update_view(const Cell*) { fire(Err::NotDone); }
void update_views(const Cell*) { fire(Err::NotDone); }
void update_facet(const Cell*, const Cell*, const Cell*, SymId, const Cell*, int32_t, int32_t) { fire(Err::NotDone); }
void show_window(HWND) { fire(Err::NotDone); }
void update_face_rate(HWND, const Cell*) {}
void update_face_text(HWND, const Cell*, SymId) {}
void update_face_selected(HWND, const Cell*, SymId) {}

// ---- widget_state.cpp
void read_button_check(HWND) {}
void read_slider_position(HWND) {}
void read_scroller_position(HWND, const win::SCROLLINFO&) {}
void read_area_selection(HWND, const Cell*) {}
void convert_line_offsets(const Cell*, int32_t*, int32_t*, int32_t) {}
HWND window_selected_face_handle(HWND) { return 0; }
void focus_selected_face(HWND) {}
void get_text_alt(const Cell*, int32_t) {}
void release_window_resources(HWND) {}
void release_down_capture() {}

// ---- capture.cpp
void face_to_image(const Cell*, Cell* out) { none::set(out); }
void message_box(const char*, const char*) {}

}  // namespace nuv::gui::backend
