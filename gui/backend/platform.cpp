// The view platform object and its routines.
#include "gui/backend/platform.h"

#include <iterator>
#include <vector>

#include "gui/backend/dpi.h"
#include "gui/backend/faces.h"
#include "gui/backend/fonts.h"
#include "gui/backend/loop.h"
#include "gui/backend/names.h"
#include "gui/backend/startup.h"
#include "gui/backend/view_object.h"
#include "host/win/displays.h"
#include "host/win/window.h"
#include "runtime/boot_code.h"
#include "runtime/datatypes/block.h"
#include "runtime/datatypes/context.h"
#include "runtime/datatypes/datatype.h"
#include "runtime/datatypes/float.h"
#include "runtime/datatypes/handle.h"
#include "runtime/datatypes/logic.h"
#include "runtime/datatypes/none.h"
#include "runtime/datatypes/object.h"
#include "runtime/datatypes/pair.h"
#include "runtime/datatypes/point.h"
#include "runtime/datatypes/symbol.h"
#include "runtime/datatypes/word.h"
#include "runtime/errors.h"
#include "runtime/frames.h"
#include "runtime/hooks.h"
#include "runtime/ownership.h"
#include "runtime/stack.h"
#include "runtime/words.h"

namespace nuv::gui::platform {

namespace {

namespace win = host::win;
using routines::arg_cell;
using routines::kLogicResult;
using routines::kNoResult;
using T = TypeId;

namespace face = backend::face;
using backend::kFacetText;
using backend::kFacetType;

// Routines of the kNoResult form answer through the first argument slot, stack::arg(0), and return
// 0; here that answer is none.
void answer_none() { none::set(stack::arg(0)); }

// The argument of invalid-type is the offending value's datatype, not the value itself; this never
// returns, so callers need no path after it.
[[noreturn]] void fire_type_of(const Cell* value) {
    Cell type{};
    datatype::set(&type, cell::type_of(value));
    fire(Err::InvalidType, &type);
}

// A zero sym never matches any name.
bool is(SymId sym, SymId name) { return sym && sym == symbol::resolve(name); }

// The null handle is a handle of kind Null whose value is 0.
uint64_t make_null_handle(const uint64_t*) {
    handle::make_at(stack::arg(0), 0, handle::Kind::Null);
    return 0;
}

// Set while a start-up restored from a state image makes the screens again.
bool g_restarting = false;

// Whether start-up is running its units, or the units run before any start-up ended (the boot
// image's writer runs them as start-up will), or a restored start-up makes the screens again.
bool starting() { return g_restarting || boot_code::taking() || boot_code::library() == 0; }

// Set once refresh-screens has run after the displays came up.
bool g_refreshed_after_start = false;

// Runs system/view/platform/refresh-screens when it is a function; an error it raises is dropped,
// as the message or routine that asked goes on. Allocates.
void run_refresh_screens() {
    // Nothing runs before the platform object exists, or while its refresh-screens field holds
    // anything but a function.
    const Cell* platform = view_object::platform();
    if (!platform) return;
    const Cell function = *view_object::at(platform, backend::kPlatformRefreshScreens);
    if (!cell::is(&function, T::Function)) return;
    // The mark and the try frame keep a failing refresh-screens from unwinding past here: the
    // error is dropped, the argument stack is cut back to where it stood, and the message or
    // routine that asked carries on.
    const stack::Mark mark;
    frames::Owner frame(&words::w::anon, frames::kTry);
    // A true answer from run is taken as a caught error, and its throw origin is cleared so that
    // the dropped error's origin is not kept.
    if (frame.run([&] { hooks::call_function(&function, hooks::Callback::Call, nullptr, 0); }))
        frames::clear_throw_origin();
    mark.restore();
}

// A routine that needs the displays starts them when they are down. The first such routine to
// run after they came up (whoever started them: the clipboard may) makes the screens match them
// before it answers, unless `refresh` is false: fetch-all-screens, whose caller refreshes, neither
// refreshes nor spends that first time. Allocates.
void need_displays(bool refresh) {
    // The second displays_up test covers a start that did not bring the displays up: then nothing
    // is refreshed and the first time is not spent.
    if (!win::displays_up()) win::start_displays();
    if (!refresh || g_refreshed_after_start || !win::displays_up() || !view_object::platform()) return;
    // The flag is set before the call, so a routine that refresh-screens itself runs
    // (get-screen-size, make-view of a window) finds it set and does not start refresh-screens
    // again inside it.
    g_refreshed_after_start = true;
    run_refresh_screens();
}

// During start-up the displays known without starting video (none when no test displays are
// given), so start-up starts no video.
uint64_t fetch_all_screens(const uint64_t*) {
    struct Screen {
        win::HMONITOR monitor;
        win::RECT bounds;
    };
    // The enumeration callback pushes onto this vector, which reaches it through the intptr_t data
    // argument; answering true goes on to the next display.
    std::vector<Screen> screens;
    const auto add = [](win::HMONITOR monitor, const win::RECT& bounds, intptr_t data) {
        reinterpret_cast<std::vector<Screen>*>(data)->push_back({monitor, bounds});
        return true;
    };
    // During start-up only the listed displays are read, so no video starts; after it the displays
    // are started when down but not refreshed, as the caller of fetch-all-screens refreshes from
    // this answer.
    if (starting()) {
        win::enum_listed_displays(add, reinterpret_cast<intptr_t>(&screens));
    } else {
        need_displays(false);
        win::EnumDisplayMonitors(add, reinterpret_cast<intptr_t>(&screens));
    }
    // The answer holds one 4-item block per display: offset pair, size pair, scale and monitor
    // handle; e.g. bounds left 1920, top 0, right 3840, bottom 1080 at 144 dpi give 1920x0,
    // 1920x1080, 1.5 and the handle.
    Cell* out = stack::arg(0);
    block::make_at(out, static_cast<int32_t>(screens.size()));
    for (const Screen& s : screens) {
        // 96 stays when the call does not write them, giving scale 1.0; only the x dpi sets the
        // scale.
        uint32_t dx = 96, dy = 96;
        win::GetDpiForMonitor(s.monitor, &dx, &dy);
        Cell item[4]{};
        pair::make_at(&item[0], s.bounds.left, s.bounds.top);
        pair::make_at(&item[1], s.bounds.right - s.bounds.left, s.bounds.bottom - s.bounds.top);
        floating::set(&item[2], static_cast<double>(dx) / 96.0);
        handle::make_at(&item[3], static_cast<int32_t>(s.monitor), handle::Kind::Monitor);
        // make_in adds the inner block at the tail of `out`; its cell is copied and the four items
        // are appended through the copy.
        Cell* entry = block::make_in(out, 4);
        const Cell inner = *entry;
        for (const Cell& c : item) block::append_cell(&inner, &c);
    }
    return 0;
}

uint64_t get_current_screen(const uint64_t*) {
    // The displays are started (and the screens refreshed the first time) before the monitor under
    // the mouse pointer is answered as a handle.
    need_displays(true);
    win::POINT at{};
    win::GetCursorPos(&at);
    handle::make_at(stack::arg(0), static_cast<int32_t>(win::MonitorFromPoint(at)), handle::Kind::Monitor);
    return 0;
}

uint64_t get_screen_size(const uint64_t*) {
    need_displays(true);
    // Pixels become 96-per-inch units at the current x dpi, multiplied in 64 bits so the product
    // cannot overflow; e.g. 2560 pixels at 144 dpi give 2560*96/144 = 1706, truncated. Both axes
    // use the x dpi.
    const auto units = [](int pixels) {
        return static_cast<int32_t>(static_cast<int64_t>(pixels) * 96 / static_cast<int64_t>(dpi::g_current.x));
    };
    pair::make_at(stack::arg(0), units(win::GetSystemMetrics(win::SM_CXSCREEN)),
                  units(win::GetSystemMetrics(win::SM_CYSCREEN)));
    return 0;
}

// Arguments arrive last first: for `face value`, args[1] is face and args[0] is value; every
// routine here reads its arguments that way.
uint64_t size_text(const uint64_t* args) {
    const Cell* face = arg_cell(args[1]);
    const Cell* value = arg_cell(args[0]);
    const Cell* text = value;
    // None measures the face's own text; any type other than string raises invalid-type.
    if (cell::is(value, T::None)) text = face::value(face, kFacetText);
    else if (!cell::is(value, T::String)) fire_type_of(value);
    float width = 0, height = 0;
    // When the text cannot be measured, the answer is none rather than a zero size.
    if (!backend::get_text_size(face, text, &width, &height)) {
        answer_none();
        return 0;
    }
    point::set2(stack::arg(0), width, height);
    return 0;
}

uint64_t make_view(const uint64_t* args) {
    const Cell face = *arg_cell(args[1]);
    const auto parent = static_cast<uint32_t>(handle::value_of(arg_cell(args[0])));
    // Only a window face needs the displays before it is made; other faces are made without
    // starting them.
    if (is(face::type(&face), names::sym::window)) need_displays(true);
    const uint32_t window = backend::make_view(&face, parent);
    // The answer is the new window's id as a handle of kind Window.
    handle::make_at(stack::arg(0), static_cast<int32_t>(window), handle::Kind::Window);
    return 0;
}

uint64_t destroy_view(const uint64_t* args) {
    const Cell face = *arg_cell(args[1]);
    // args[0] is empty?, where any nonzero value is true.
    backend::destroy_view(&face, args[0] != 0);
    answer_none();
    return 0;
}

uint64_t update_scroller(const uint64_t* args) {
    const Cell scroller = *arg_cell(args[1]);
    backend::update_scroller(&scroller, routines::arg_int(args[0]));
    answer_none();
    return 0;
}

uint64_t detach_image(const uint64_t* args) {
    // Only the image's ownership binding is dropped; the answer is none.
    ownership::unbind(arg_cell(args[0]));
    answer_none();
    return 0;
}

uint64_t update_view(const uint64_t* args) {
    const Cell* face = arg_cell(args[0]);
    // Every block item from the head on is checked before any view is updated, so a block holding
    // one non-object updates nothing and raises invalid-type with that item's datatype.
    if (cell::is(face, T::Block)) {
        const NodeId node = cell::node(face);
        const int32_t count = block::count(node);
        for (int32_t i = cell::head(face); i < count; i++) {
            const Cell item = block::at(node, i);
            if (!cell::is(&item, T::Object)) fire_type_of(&item);
        }
        // An empty block, its head at or past the tail, answers none without updating anything.
        if (cell::head(face) >= count) {
            answer_none();
            return 0;
        }
    } else if (cell::is(face, T::Object)) {
        // Screen faces are left alone and answer none.
        if (is(face::type(face), names::sym::screen)) {
            answer_none();
            return 0;
        }
    } else {
        fire_type_of(face);
    }
    if (cell::is(face, T::Block)) backend::update_views(face);
    else backend::update_view(face);
    answer_none();
    return 0;
}

// A `new` of none reaches the backend as no value.
uint64_t on_change_facet(const uint64_t* args) {
    // From last to first: args[6] owner, [5] word, [4] value, [3] action, [2] new, [1] index, [0]
    // part; the action word reaches the backend as its resolved symbol.
    const Cell* action = arg_cell(args[3]);
    const Cell* added = arg_cell(args[2]);
    backend::update_facet(arg_cell(args[6]), arg_cell(args[5]), arg_cell(args[4]),
                          symbol::resolve(word::symbol_of(action)), cell::is(added, T::None) ? nullptr : added,
                          routines::arg_int(args[1]), routines::arg_int(args[0]));
    answer_none();
    return 0;
}

uint64_t update_text(const uint64_t* args) {
    backend::get_text_alt(arg_cell(args[0]), -1);
    answer_none();
    return 0;
}

uint64_t show_window(const uint64_t* args) {
    // The handle's value is narrowed to the 32-bit window id.
    backend::show_window(static_cast<uint32_t>(handle::value_of(arg_cell(args[0]))));
    answer_none();
    return 0;
}

// Both run the draw engine (gui/draw/, above this layer) through its hooks; before it registers,
// they raise internal not-done.
uint64_t draw_image(const uint64_t* args) {
    if (!hooks::g_drawing.draw) fire(Err::NotDone);
    hooks::g_drawing.draw(0, arg_cell(args[1]), arg_cell(args[0]), false, false, false);
    answer_none();
    return 0;
}

// Adds to the drawing that the face's window holds open while its `drawing` event runs (nothing
// without one); an error of the commands is dropped, as the paint goes on.
uint64_t draw_face(const uint64_t* args) {
    // A face without a window, or a draw engine with no run_window hook yet, adds nothing and
    // answers none.
    const uint32_t window = face::window(arg_cell(args[1]));
    if (window && hooks::g_drawing.run_window) {
        const Cell commands = *arg_cell(args[0]);
        frames::Owner frame(&words::w::anon, frames::kTry);
        // The argument stack's top is saved and put back after the run, so commands that fail
        // midway leave no arguments pushed; a caught error has its throw origin cleared.
        Cell* const top = stack::g_args.top;
        if (frame.run([&] { hooks::g_drawing.run_window(window, &commands); })) frames::clear_throw_origin();
        stack::g_args.top = top;
    }
    answer_none();
    return 0;
}

// Only rich-text faces are asked; a face whose text is no string! answers none.
uint64_t text_box_metrics(const uint64_t* args) {
    const Cell* face = arg_cell(args[2]);
    // A face of any other type raises face-type with its type facet's value.
    if (!is(face::type(face), names::sym::rich_text)) {
        const Cell type = *face::value(face, kFacetType);
        fire(Err::FaceType, &type);
    }
    if (!cell::is(face::value(face, kFacetText), T::String)) {
        answer_none();
        return 0;
    }
    if (!hooks::g_drawing.text_box_metrics) fire(Err::NotDone);
    Cell result{};
    // args[1] is arg0 and args[0] the integer type; the hook writes into a local cell, which then
    // becomes the answer.
    hooks::g_drawing.text_box_metrics(face, arg_cell(args[1]), routines::arg_int(args[0]), &result);
    *stack::arg(0) = result;
    return 0;
}

uint64_t refresh_window(const uint64_t* args) {
    // Paints the window's pending update region at once, invalidating nothing itself.
    win::UpdateWindow(static_cast<uint32_t>(handle::value_of(arg_cell(args[0]))));
    answer_none();
    return 0;
}

uint64_t redraw(const uint64_t* args) {
    if (const uint32_t hwnd = face::window(arg_cell(args[0]))) {
        // The whole client area (null rect) is invalidated without erasing the background, then
        // UpdateWindow paints it at once rather than at a later WM_PAINT; a face with no window is
        // left alone.
        win::InvalidateRect(hwnd, nullptr, false);
        win::UpdateWindow(hwnd);
    }
    answer_none();
    return 0;
}

uint64_t set_dark_mode(const uint64_t* args) {
    const Cell* face = arg_cell(args[1]);
    // args[0] is dark?; the third argument tells whether the face is a window face.
    gui::set_dark_mode(face::window(face), args[0] != 0, is(face::type(face), names::sym::window));
    answer_none();
    return 0;
}

// Answers through its return value as a kLogicResult routine, 1 for true and 0 for false;
// stack::arg(0) is not written.
uint64_t support_dark_mode(const uint64_t*) { return gui::support_dark_mode() ? 1 : 0; }

uint64_t toggle_gpu(const uint64_t*) {
    // Each call runs create_device and answers none.
    create_device();
    answer_none();
    return 0;
}

uint64_t gui_init(const uint64_t* args) {
    // gui::init receives the platform object being made.
    gui::init(arg_cell(args[0]));
    answer_none();
    return 0;
}

}  // namespace

void refresh_screens() { run_refresh_screens(); }

// The backend's process state comes first; g_restarting then makes starting() true while
// refresh-screens runs, so fetch-all-screens lists the known displays without starting video. As
// run_refresh_screens drops any error, the flag is always cleared again.
void restart() {
    start_backend();
    g_restarting = true;
    run_refresh_screens();
    g_restarting = false;
}

namespace {

// The name of a platform field, as face.h lists it.
constexpr const char* field(backend::PlatformField which) { return backend::kPlatformWords[which].word; }
using enum backend::PlatformField;

// The routines of platform-routines, each named as the platform object's field the view's unit
// takes it into.
constexpr routines::Field kRoutines[] = {
    {field(kPlatformMakeNullHandle), "", make_null_handle, kNoResult},
    {field(kPlatformFetchAllScreens), "", fetch_all_screens, kNoResult},
    {field(kPlatformGetCurrentScreen), "", get_current_screen, kNoResult},
    {field(kPlatformGetScreenSize), R"(id [integer!])", get_screen_size, kNoResult},
    {field(kPlatformSizeText), R"(face [object!] value [any-type!])", size_text, kNoResult},
    {field(kPlatformOnChangeFacet),
     R"(owner [object!] word [any-word!] value [any-type!] action [word!] new [any-type!] index [integer!] )"
     R"(part [integer!])",
     on_change_facet, kNoResult},
    {field(kPlatformUpdateText), R"(face [object!])", update_text, kNoResult},
    {field(kPlatformUpdateFont), R"(font [object!] flags [integer!])", fonts::update_font_routine, kNoResult},
    {field(kPlatformUpdatePara), R"(face [object!] flags [integer!])", fonts::update_para_routine, kNoResult},
    {field(kPlatformDestroyView), R"(face [object!] empty? [logic!])", destroy_view, kNoResult},
    {field(kPlatformDetachImage), R"(img [image!])", detach_image, kNoResult},
    {field(kPlatformUpdateView), R"(face [any-type!])", update_view, kNoResult},
    {field(kPlatformRefreshWindow), R"(h [handle!])", refresh_window, kNoResult},
    {field(kPlatformRedraw), R"(face [object!])", redraw, kNoResult},
    {field(kPlatformShowWindow), R"(id [handle!])", show_window, kNoResult},
    {field(kPlatformMakeView), R"(face [object!] parent [handle!])", make_view, kNoResult},
    {field(kPlatformDrawImage), R"(image [image!] cmds [block!])", draw_image, kNoResult},
    {field(kPlatformDrawFace), R"(face [object!] cmds [block!])", draw_face, kNoResult},
    {field(kPlatformDoEventLoop), R"(no-wait? [logic!])", loop::do_event_loop_routine, kLogicResult},
    {field(kPlatformExitEventLoop), "", loop::exit_event_loop_routine, kNoResult},
    {field(kPlatformRequestFont), R"(font [object!] selected [any-type!] mono? [logic!])", fonts::request_font_routine,
     kNoResult},
    {field(kPlatformRequestFile),
     R"(title [any-type!] name [any-type!] filter [any-type!] save? [logic!] multi? [logic!])",
     backend::request_file_routine, kNoResult},
    {field(kPlatformRequestDir),
     R"(title [any-type!] dir [any-type!] filter [any-type!] keep? [logic!] multi? [logic!])",
     backend::request_dir_routine, kNoResult},
    {field(kPlatformTextBoxMetrics), R"(box [object!] arg0 [any-type!] type [integer!])", text_box_metrics, kNoResult},
    {field(kPlatformUpdateScroller), R"(scroller [object!] flags [integer!])", update_scroller, kNoResult},
    {field(kPlatformSetDarkMode), R"(face [object!] dark? [logic!])", set_dark_mode, kNoResult},
    {field(kPlatformSupportDarkMode), "", support_dark_mode, kLogicResult},
    {field(kPlatformToggleGPU), "", toggle_gpu, kNoResult},
};

}  // namespace

void make() {
    routines::set_global_object("platform-routines", kRoutines, static_cast<int32_t>(std::size(kRoutines)));
    routines::bind("gui-init", R"("Internal Use Only" platform [object!])", gui_init, kNoResult);
    // Cleared so that, after this boot step, the first routine needing the displays refreshes the
    // screens again.
    g_refreshed_after_start = false;
}

}  // namespace nuv::gui::platform
