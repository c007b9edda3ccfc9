// The camera face over the host's capture devices. The producer thread of an open device hands
// every frame to frame_sink, which copies it only when the GUI thread has asked for one (the
// state word) or when the preview has taken the last one (the preview's word), and tells the
// window by a posted message: the producer never waits, and each window has at most one such
// message waiting. Releasing joins the producer before the buffers it writes are freed.
#include "gui/backend/camera.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "gui/backend/dispatch.h"
#include "gui/backend/faces.h"
#include "gui/backend/names.h"
#include "gui/backend/view_object.h"
#include "gui/backend/window_proc.h"
#include "host/camera/camera.h"
#include "host/gfx/bitmap.h"
#include "host/win/cairo_lib.h"
#include "runtime/collector.h"
#include "runtime/datatypes/block.h"
#include "runtime/datatypes/float.h"
#include "runtime/datatypes/image.h"
#include "runtime/datatypes/none.h"
#include "runtime/datatypes/object.h"
#include "runtime/datatypes/string.h"
#include "runtime/datatypes/symbol.h"
#include "runtime/datatypes/word.h"
#include "runtime/errors.h"
#include "runtime/output.h"

namespace nuv::gui::backend::camera {

namespace {

namespace win = host::win;
namespace cam = host::camera;
using T = TypeId;

constexpr std::u16string_view kPreviewClass = u"NuvCameraVideo";
// A snapshot waits this many steps of 10 ms for its frame.
constexpr int32_t kSnapshotSteps = 300;
constexpr std::string_view kNoHardware = "No video capture hardware\n";
constexpr std::string_view kCannotPreview = "This device cannot preview!\n";

struct Record {
    std::vector<std::string> names;  // at most cam::kMaxDevices
    cam::Device* device = nullptr;
    std::unique_ptr<Grabber> grabber;  // with the device
    HWND video = 0;                    // the preview, with the device
    std::unique_ptr<host::gfx::Bitmap> picture;  // what the preview shows
};

Record* record_of(HWND window) {
    const win::WindowExtra* extra = win::GetWindowExtra(window);
    // A window that closes without its close event has -1 there.
    return extra && extra->companion > 0 ? reinterpret_cast<Record*>(extra->companion) : nullptr;
}

void print(std::string_view line) { output::write_text(line.data(), line.size()); }

// The frame in the buffer as a new image, rows from the top as the device gives them.
void frame_to_image(const Grabber& grabber, Cell* out) {
    image::make_filled(out, grabber.width, grabber.height, 0);
    if (image::Record* record = image::record_of(out)) std::memcpy(record->data, grabber.pixels.get(), grabber.bytes());
}

// The face's own `ratio` word, else the `ratio:` of its options; null without either.
Cell* ratio_cell(const Cell* face) {
    const int32_t index = object::find_word(face, &names::w::ratio);
    if (index >= 0) return view_object::at(face, index);
    const SymId key = symbol::resolve(word::symbol_of(&names::w::ratio));
    return const_cast<Cell*>(face_option(face::value(face, kFacetOptions), key));
}

void release_video(Record* record) {
    if (record->video) win::DestroyWindow(record->video);
    record->video = 0;
    record->picture.reset();
}

// The device stops (its producer joined) before the buffers it wrote go.
void release_graph(Record* record) {
    cam::close(record->device);
    record->device = nullptr;
    record->grabber.reset();
}

// Width / height of the camera's open device; 0 without one. Each camera keeps its own, so a
// window's preview never takes the shape of another camera's frames.
double aspect_ratio(const Record* record) {
    const Grabber* grabber = record->grabber.get();
    return grabber && grabber->height > 0 ? static_cast<double>(grabber->width) / grabber->height : 0;
}

void place_video(const Record* record, int32_t width, int32_t height) {
    const win::RECT at = fit_video(aspect_ratio(record), width, height);
    win::SetWindowPos(record->video, 0, at.left, at.top, at.width(), at.height(),
                      win::SWP_NOZORDER | win::SWP_NOACTIVATE);
}

// ---- The preview

// A waiting frame becomes the picture; the producer may then write the next.
void take_preview_frame(HWND video) {
    const Record* record = record_of(win::GetParent(video));
    if (!record || record->video != video || !record->grabber || !record->picture) return;
    Grabber& grabber = *record->grabber;
    if (grabber.preview_state.load(std::memory_order_acquire) != kReady) return;
    host::gfx::Bitmap& picture = *record->picture;
    const size_t row = static_cast<size_t>(grabber.width) * 4;
    for (int32_t y = 0; y < grabber.height; ++y)
        std::memcpy(picture.data() + static_cast<size_t>(y) * picture.stride(), grabber.preview_pixels.get() + y * row, row);
    picture.mark_dirty();
    grabber.preview_state.store(kIdle, std::memory_order_release);
    win::InvalidateRect(video, nullptr, false);
}

// The picture stretched over the preview.
void paint_preview(HWND video) {
    win::PAINTSTRUCT paint;
    cairo_t* cr = win::BeginPaint(video, &paint);
    if (!cr) return;
    const Record* record = record_of(win::GetParent(video));
    win::RECT client;
    win::GetClientRect(video, &client);
    if (record && record->picture && client.width() > 0 && client.height() > 0) {
        const win::CairoLib* c = win::cairo_lib();
        const host::gfx::Bitmap& picture = *record->picture;
        c->save(cr);
        const cairo_matrix_t scale{static_cast<double>(client.width()) / picture.width(), 0, 0,
                                   static_cast<double>(client.height()) / picture.height(), 0, 0};
        c->transform(cr, &scale);
        c->set_source_surface(cr, picture.surface(), 0, 0);
        c->paint(cr);
        c->restore(cr);
    }
    win::EndPaint(video, &paint);
}

LRESULT preview_procedure(HWND video, uint32_t message, intptr_t wParam, intptr_t lParam) {
    switch (message) {
    case kFrameReady:
        take_preview_frame(video);
        return 0;
    case win::WM_PAINT:
        paint_preview(video);
        return 0;
    case win::WM_ERASEBKGND:
        return 1;
    case win::WM_NCHITTEST:
        return win::HTTRANSPARENT;  // presses go to the face's window
    default:
        return win::DefWindowProc(video, message, wParam, lParam);
    }
}

HWND make_preview(HWND window) {
    win::WNDCLASS known;
    if (!win::GetClassInfo(kPreviewClass, &known)) {
        win::WNDCLASS cls;
        cls.proc = preview_procedure;
        cls.name = kPreviewClass;
        win::RegisterClass(cls);
    }
    return win::CreateWindowEx(0, kPreviewClass, u"", win::WS_CHILD | win::WS_CLIPSIBLINGS | win::WS_VISIBLE, 0, 0,
                               0, 0, window, 0, nullptr);
}

}  // namespace

// ---- The frame record

std::unique_ptr<Grabber> make_grabber(int32_t width, int32_t height, HWND window) {
    auto grabber = std::make_unique<Grabber>();
    grabber->width = width;
    grabber->height = height;
    grabber->window = window;
    grabber->pixels = std::make_unique<uint8_t[]>(grabber->bytes());
    grabber->preview_pixels = std::make_unique<uint8_t[]>(grabber->bytes());
    return grabber;
}

void frame_sink(void* user, const uint8_t* pixels, size_t bytes) {
    Grabber* grabber = static_cast<Grabber*>(user);
    const size_t size = std::min(bytes, grabber->bytes());
    uint32_t expected = kWanted;
    if (grabber->state.compare_exchange_strong(expected, kCopying, std::memory_order_acquire)) {
        std::memcpy(grabber->pixels.get(), pixels, size);
        grabber->state.store(kReady, std::memory_order_release);
        std::atomic_thread_fence(std::memory_order_seq_cst);
        win::PostMessage(grabber->window, kFrameReady, 0, 0);
    }
    expected = kIdle;
    if (grabber->preview &&
        grabber->preview_state.compare_exchange_strong(expected, kCopying, std::memory_order_acquire)) {
        std::memcpy(grabber->preview_pixels.get(), pixels, size);
        grabber->preview_state.store(kReady, std::memory_order_release);
        win::PostMessage(grabber->preview, kFrameReady, 0, 0);
    }
}

void ask(Grabber* grabber) {
    // Never over a copy under way: the producer's store of kReady must be what follows it.
    uint32_t seen = grabber->state.load(std::memory_order_acquire);
    while (seen == kCopying || !grabber->state.compare_exchange_weak(seen, kWanted, std::memory_order_acq_rel)) {
        if (seen == kCopying) std::this_thread::yield();
        seen = grabber->state.load(std::memory_order_acquire);
    }
    std::atomic_thread_fence(std::memory_order_seq_cst);
}

bool give_up(Grabber* grabber) {
    uint32_t expected = kWanted;
    // A copy already begun is finished, never cut short: it takes microseconds.
    if (!grabber->state.compare_exchange_strong(expected, kIdle, std::memory_order_acq_rel))
        while (grabber->state.load(std::memory_order_acquire) == kCopying) std::this_thread::yield();
    return grabber->state.load(std::memory_order_acquire) == kReady;
}

// ---- The face's operations

void create(HWND window, const Cell* face_value) {
    const Cell face = *face_value;
    const collector::Root keep(&face);
    std::vector<std::string> names = cam::devices();
    const Cell* selected = face::value(&face, kFacetSelected);
    if (names.empty()) {
        print(kNoHardware);
        // No device is in range: a device asked for raises as a later `selected` would.
        if (cell::is(selected, T::Integer)) select(window, int64_t{cell::get_int(selected)} - 1);
        return;
    }
    names.resize(std::min(names.size(), cam::kMaxDevices));
    Cell data{};
    block::make_at(&data, static_cast<int32_t>(names.size()));
    {
        const collector::Root keep_data(&data);
        for (const std::string& name : names)
            string::load_at(reinterpret_cast<const uint8_t*>(name.data()), name.size(), &data, string::kUtf8);
        if (Cell* slot = face::slot(&face, kFacetData)) *slot = data;
    }
    auto* record = new Record;
    record->names = std::move(names);
    if (win::WindowExtra* extra = win::GetWindowExtra(window)) extra->companion = reinterpret_cast<intptr_t>(record);
    selected = face::value(&face, kFacetSelected);
    if (!cell::is(selected, T::Integer)) return;
    if (!select(window, int64_t{cell::get_int(selected)} - 1)) return;
    if (Cell* ratio = ratio_cell(&face); ratio && cell::is(ratio, T::Float)) floating::set(ratio, aspect_ratio(record));
    run(window, true);
}

bool select(HWND window, int64_t index) {
    Record* record = record_of(window);
    const int64_t count = record ? static_cast<int64_t>(record->names.size()) : 0;
    if (index < 0 || index >= count) fire_int(Err::CannotOpen, static_cast<int32_t>(index + 1));
    release_video(record);
    release_graph(record);
    record->device = cam::open(static_cast<size_t>(index));
    if (!record->device) {
        print(kCannotPreview);
        return false;
    }
    const int32_t width = cam::width(record->device), height = cam::height(record->device);
    record->grabber = make_grabber(width, height, window);
    record->picture = host::gfx::Bitmap::create(width, height);
    record->video = make_preview(window);
    record->grabber->preview = record->video;
    win::RECT client;
    win::GetClientRect(window, &client);
    place_video(record, client.width(), client.height());
    return true;
}

void run(HWND window, bool running) {
    Record* record = record_of(window);
    if (!record || !record->device) return;
    if (running && cam::start(record->device, frame_sink, record->grabber.get())) return;
    cam::stop(record->device);
}

void snapshot(HWND window, Cell* out) {
    none::set(out);
    const Record* record = record_of(window);
    if (!record || !record->grabber) return;
    Grabber& grabber = *record->grabber;
    ask(&grabber);
    for (int32_t step = 0; step < kSnapshotSteps && grabber.state.load(std::memory_order_acquire) != kReady; ++step)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (give_up(&grabber)) frame_to_image(grabber, out);
    grabber.state.store(kIdle, std::memory_order_release);
    std::atomic_thread_fence(std::memory_order_seq_cst);
}

void frame_ready(HWND window) {
    const Record* record = record_of(window);
    if (!record || !record->grabber) return;
    Grabber& grabber = *record->grabber;
    if (grabber.state.load(std::memory_order_acquire) != kReady) return;
    const Cell* face = face::of_window(window);
    if (face && cell::is(face::value(face, kFacetImage), T::None)) {
        const Cell held = *face;
        const collector::Root keep(&held);
        Cell image{};
        frame_to_image(grabber, &image);
        if (Cell* slot = face::slot(&held, kFacetImage)) *slot = image;
    }
    grabber.state.store(kIdle, std::memory_order_release);
    std::atomic_thread_fence(std::memory_order_seq_cst);
}

win::RECT fit_video(double ratio, int32_t width, int32_t height) {
    const double r = ratio, w = width, h = height;
    double left = 0, top = 0, fit_w = w, fit_h = h;
    if (r > 0 && h * r >= w) {
        fit_h = w / r;
        top = (h - fit_h) / 2;
    } else if (r > 0) {
        fit_w = h * r;
        left = (w - fit_w) / 2;
    }
    const auto round = [](double v) { return static_cast<int32_t>(v + floating::kBelowHalf); };
    const int32_t x = round(left), y = round(top);
    return win::RECT{x, y, x + round(fit_w), y + round(fit_h)};
}

void resize(HWND window, int32_t width, int32_t height) {
    const Record* record = record_of(window);
    if (record && record->video) place_video(record, width, height);
}

void release(HWND window) {
    if (Record* record = record_of(window)) {
        release_video(record);
        release_graph(record);
    }
}

void destroy(HWND window) {
    Record* record = record_of(window);
    if (!record) return;
    release_video(record);
    release_graph(record);
    if (win::WindowExtra* extra = win::GetWindowExtra(window)) extra->companion = 0;
    delete record;
}


HWND preview_window(HWND window) {
    const Record* record = record_of(window);
    return record ? record->video : 0;
}

LRESULT camera_window_procedure(HWND window, uint32_t message, intptr_t wParam, intptr_t lParam) {
    if (message == win::WM_DESTROY) destroy(window);
    else if (message == kFrameReady) frame_ready(window);
    return win::DefWindowProc(window, message, wParam, lParam);
}

}  // namespace nuv::gui::backend::camera
