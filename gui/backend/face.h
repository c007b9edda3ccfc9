// The face and the other view objects the backend reads by field position: face!, the fields a
// rich-text face adds after face!'s, font!, para!, scroller! and system/view/platform. Each
// object's fields are listed once here, in the order its prototype in gui/view declares them;
// the enumerators, the change bits and the field counts are made from those lists, and a test
// compares each list with the words of the booted prototype. Also the bits of a face's `flags`
// words and of a face window's flag word, and the readers of a face's fields, its type, its
// window and the face of a window. GUI thread; no reader allocates.
#pragma once
#include <cstdint>

#include "host/win/window.h"
#include "runtime/actions.h"
#include "runtime/cell.h"

namespace nuv::gui::backend {

// X(position, Enumerator, word), in the prototype's order from position 0.
#define NUV_FACE_FIELDS(X)                                                                          \
    X(0, Type, "type") X(1, Offset, "offset") X(2, Size, "size") X(3, Text, "text")                 \
    X(4, Image, "image") X(5, Color, "color") X(6, Menu, "menu") X(7, Data, "data")                 \
    X(8, Enabled, "enabled?") X(9, Visible, "visible?") X(10, Selected, "selected")                 \
    X(11, Flags, "flags") X(12, Options, "options") X(13, Parent, "parent") X(14, Pane, "pane")      \
    X(15, State, "state") X(16, Rate, "rate") X(17, Edge, "edge") X(18, Para, "para")               \
    X(19, Font, "font") X(20, Actors, "actors") X(21, Extra, "extra") X(22, Draw, "draw")           \
    X(23, OnChange, "on-change*") X(24, OnDeepChange, "on-deep-change*")
// The fields a rich-text face has after face!'s.
#define NUV_RICH_TEXT_FIELDS(X) X(25, Tabs, "tabs") X(26, LineSpacing, "line-spacing") X(27, Handles, "handles")
#define NUV_FONT_FIELDS(X)                                                                          \
    X(0, Name, "name") X(1, Size, "size") X(2, Style, "style") X(3, Angle, "angle")                 \
    X(4, Color, "color") X(5, AntiAlias, "anti-alias?") X(6, Shadow, "shadow") X(7, State, "state") \
    X(8, Parent, "parent") X(9, OnChange, "on-change*") X(10, OnDeepChange, "on-deep-change*")
#define NUV_PARA_FIELDS(X)                                                                          \
    X(0, Origin, "origin") X(1, Padding, "padding") X(2, Scroll, "scroll") X(3, Align, "align")     \
    X(4, VAlign, "v-align") X(5, Wrap, "wrap?") X(6, Parent, "parent") X(7, OnChange, "on-change*")
#define NUV_SCROLLER_FIELDS(X)                                                                      \
    X(0, Position, "position") X(1, PageSize, "page-size") X(2, MinSize, "min-size")                \
    X(3, MaxSize, "max-size") X(4, Visible, "visible?") X(5, Vertical, "vertical?")                 \
    X(6, Parent, "parent") X(7, OnChange, "on-change*")
// system/view/platform: the backend's routines (named as their fields) and the view's own.
#define NUV_PLATFORM_FIELDS(X)                                                                      \
    X(0, MouseEvent, "mouse-event?") X(1, MakeNullHandle, "make-null-handle")                       \
    X(2, FetchAllScreens, "fetch-all-screens") X(3, GetCurrentScreen, "get-current-screen")         \
    X(4, AllWindowsClosed, "all-windows-closed?") X(5, RefreshScreens, "refresh-screens")           \
    X(6, GetScreenSize, "get-screen-size") X(7, SizeText, "size-text")                              \
    X(8, OnChangeFacet, "on-change-facet") X(9, UpdateText, "update-text")                          \
    X(10, UpdateFont, "update-font") X(11, UpdatePara, "update-para")                               \
    X(12, DestroyView, "destroy-view") X(13, DetachImage, "detach-image")                           \
    X(14, UpdateView, "update-view") X(15, RefreshWindow, "refresh-window") X(16, Redraw, "redraw") \
    X(17, ShowWindow, "show-window") X(18, MakeView, "make-view") X(19, DrawImage, "draw-image")    \
    X(20, DrawFace, "draw-face") X(21, DoEventLoop, "do-event-loop")                                \
    X(22, ExitEventLoop, "exit-event-loop") X(23, RequestFont, "request-font")                      \
    X(24, RequestFile, "request-file") X(25, RequestDir, "request-dir")                             \
    X(26, TextBoxMetrics, "text-box-metrics") X(27, UpdateScroller, "update-scroller")              \
    X(28, SetDarkMode, "set-dark-mode") X(29, SupportDarkMode, "support-dark-mode?")                \
    X(30, ToggleGPU, "toggle-GPU") X(31, Init, "init") X(32, Version, "version")                    \
    X(33, Build, "build") X(34, Product, "product")

#define NUV_FIELD_ENUM(prefix, position, name, word) prefix##name = position,
#define NUV_FACE_ENUM(position, name, word) NUV_FIELD_ENUM(kFacet, position, name, word)
#define NUV_FONT_ENUM(position, name, word) NUV_FIELD_ENUM(kFont, position, name, word)
#define NUV_PARA_ENUM(position, name, word) NUV_FIELD_ENUM(kPara, position, name, word)
#define NUV_SCROLLER_ENUM(position, name, word) NUV_FIELD_ENUM(kScroller, position, name, word)
#define NUV_PLATFORM_ENUM(position, name, word) NUV_FIELD_ENUM(kPlatform, position, name, word)
#define NUV_FIELD_COUNT(position, name, word) +1

enum FaceFacet : int32_t { NUV_FACE_FIELDS(NUV_FACE_ENUM) NUV_RICH_TEXT_FIELDS(NUV_FACE_ENUM) };
inline constexpr int32_t kFaceFields = 0 NUV_FACE_FIELDS(NUV_FIELD_COUNT);
inline constexpr int32_t kRichTextFields = kFaceFields NUV_RICH_TEXT_FIELDS(NUV_FIELD_COUNT);
enum FontField : int32_t { NUV_FONT_FIELDS(NUV_FONT_ENUM) };
inline constexpr int32_t kFontFields = 0 NUV_FONT_FIELDS(NUV_FIELD_COUNT);
// An object the backend takes for a font has at least the fields up to `parent`.
inline constexpr int32_t kFontSlots = kFontParent + 1;
enum ParaField : int32_t { NUV_PARA_FIELDS(NUV_PARA_ENUM) };
inline constexpr int32_t kParaFields = 0 NUV_PARA_FIELDS(NUV_FIELD_COUNT);
enum ScrollerField : int32_t { NUV_SCROLLER_FIELDS(NUV_SCROLLER_ENUM) };
inline constexpr int32_t kScrollerFields = 0 NUV_SCROLLER_FIELDS(NUV_FIELD_COUNT);
enum PlatformField : int32_t { NUV_PLATFORM_FIELDS(NUV_PLATFORM_ENUM) };
inline constexpr int32_t kPlatformFields = 0 NUV_PLATFORM_FIELDS(NUV_FIELD_COUNT);
#undef NUV_FIELD_ENUM
#undef NUV_FACE_ENUM
#undef NUV_FONT_ENUM
#undef NUV_PARA_ENUM
#undef NUV_SCROLLER_ENUM
#undef NUV_PLATFORM_ENUM
#undef NUV_FIELD_COUNT

// The changed-facet bits of a face's `state`: bit 2^k marks face field k, as the face's change
// handler sets them.
#define NUV_FACE_CHANGE_BIT(position, name, word) kChange##name = 1u << position,
enum ChangeBit : uint32_t { NUV_FACE_FIELDS(NUV_FACE_CHANGE_BIT) };
#undef NUV_FACE_CHANGE_BIT

// A field's position and word, as the lists give them.
struct FieldWord {
    int32_t position;
    const char* word;
};
#define NUV_FIELD_WORD(position, name, word) {position, word},
inline constexpr FieldWord kFaceWords[] = {NUV_FACE_FIELDS(NUV_FIELD_WORD)};
inline constexpr FieldWord kRichTextWords[] = {NUV_RICH_TEXT_FIELDS(NUV_FIELD_WORD)};
inline constexpr FieldWord kFontWords[] = {NUV_FONT_FIELDS(NUV_FIELD_WORD)};
inline constexpr FieldWord kParaWords[] = {NUV_PARA_FIELDS(NUV_FIELD_WORD)};
inline constexpr FieldWord kScrollerWords[] = {NUV_SCROLLER_FIELDS(NUV_FIELD_WORD)};
inline constexpr FieldWord kPlatformWords[] = {NUV_PLATFORM_FIELDS(NUV_FIELD_WORD)};
#undef NUV_FIELD_WORD

// Each list counts its positions from the first without a gap.
template <size_t N>
constexpr bool in_order(const FieldWord (&list)[N], int32_t first) {
    for (size_t i = 0; i < N; i++)
        if (list[i].position != first + static_cast<int32_t>(i)) return false;
    return true;
}
static_assert(in_order(kFaceWords, 0) && in_order(kRichTextWords, kFaceFields) && in_order(kFontWords, 0) &&
              in_order(kParaWords, 0) && in_order(kScrollerWords, 0) && in_order(kPlatformWords, 0));

// The bits of a face's `flags` words.
enum FaceFlag : uint32_t {
    kFaceAllOver = 0x00000001,
    kFaceFocusable = 0x00000002,
    kFaceTriState = 0x00020000,
    kFaceScrollable = 0x00040000,
    kFacePassword = 0x00080000,
    kFaceNoSync = 0x00100000,
    kFaceFullscreen = 0x00200000,
    kFacePopup = 0x01000000,
    kFaceModal = 0x02000000,
    kFaceResize = 0x04000000,
    kFaceNoButtons = 0x08000000,
    kFaceNoMax = 0x10000000,
    kFaceNoMin = 0x20000000,
    kFaceNoTitle = 0x40000000,
    kFaceNoBorder = 0x80000000,
};

// The bits of a face window's WindowExtra::flag_word.
enum WindowFlag : uint32_t {
    kFlagClipRegion = 0x1,
    kFlagHasCaret = 0x2,
    kFlagRichText = 0x4,
    kFlagTextInput = 0x8,
    kFlagSizeIsPair = 0x10,
};

}  // namespace nuv::gui::backend

// Reading a face (or a font, para or scroller: any object in a list's order) by field.
namespace nuv::gui::backend::face {

// Field #index of the object, for a read or a write that follows at once; nullptr when `object`
// is null, no object or too small to have it. Valid until the next allocation.
Cell* slot(const Cell* object, int32_t index);
// The same to read: none where slot answers nullptr.
const Cell* value(const Cell* object, int32_t index);
// The symbol of a face's `type` word (canonical), 0 when it has none.
SymId type(const Cell* face);
// A face's window: the handle! first in its `state` block, else 0.
host::win::HWND window(const Cell* face);
// The face linked to a window (held in the resource slot its extra names), or null.
const Cell* of_window(host::win::HWND window);

}  // namespace nuv::gui::backend::face
