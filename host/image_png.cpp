// PNG through libpng's classic interface: no gamma transform, 16-bit samples cut to 8 bits,
// palette, grey and tRNS expanded to BGRA. libpng's error exit jumps back into the function
// that set it, whose frame holds nothing with a destructor.
#include <png.h>

#include <csetjmp>

#include "host/dynamic.h"
#include "host/image_formats.h"

namespace nuv::host::images::detail {

namespace {

// libpng (and zlib under it) is loaded at the first PNG, not at start-up: only its header is
// used here, for the entries' types. The error exit is the library's png_jmpbuf, spelled out.
struct Library {
    // One pointer per libpng entry, each typed by decltype from the header's declaration.
    decltype(&::png_create_read_struct) create_read_struct;
    decltype(&::png_create_write_struct) create_write_struct;
    decltype(&::png_create_info_struct) create_info_struct;
    decltype(&::png_destroy_read_struct) destroy_read_struct;
    decltype(&::png_destroy_write_struct) destroy_write_struct;
    decltype(&::png_set_longjmp_fn) set_longjmp_fn;
    decltype(&::png_longjmp) longjmp_to;
    decltype(&::png_error) error;
    decltype(&::png_get_io_ptr) get_io_ptr;
    decltype(&::png_set_read_fn) set_read_fn;
    decltype(&::png_set_write_fn) set_write_fn;
    decltype(&::png_read_info) read_info;
    decltype(&::png_get_IHDR) get_IHDR;
    decltype(&::png_set_palette_to_rgb) set_palette_to_rgb;
    decltype(&::png_set_expand_gray_1_2_4_to_8) set_expand_gray_1_2_4_to_8;
    decltype(&::png_get_valid) get_valid;
    decltype(&::png_set_tRNS_to_alpha) set_tRNS_to_alpha;
    decltype(&::png_set_strip_16) set_strip_16;
    decltype(&::png_set_gray_to_rgb) set_gray_to_rgb;
    decltype(&::png_set_filler) set_filler;
    decltype(&::png_set_bgr) set_bgr;
    decltype(&::png_set_interlace_handling) set_interlace_handling;
    decltype(&::png_read_update_info) read_update_info;
    decltype(&::png_get_rowbytes) get_rowbytes;
    decltype(&::png_read_image) read_image;
    decltype(&::png_set_IHDR) set_IHDR;
    decltype(&::png_write_info) write_info;
    decltype(&::png_write_row) write_row;
    decltype(&::png_write_end) write_end;
};
// Filled by loaded(); both public functions check it before calling any entry.
Library g_png{};
FirstUse g_loading;

bool loaded() {
    return g_loading.ready([] {
        Library& l = g_png;
        return load_library(
            "libpng16.so.16", Entry{"png_create_read_struct", &l.create_read_struct},
            Entry{"png_create_write_struct", &l.create_write_struct},
            Entry{"png_create_info_struct", &l.create_info_struct},
            Entry{"png_destroy_read_struct", &l.destroy_read_struct},
            Entry{"png_destroy_write_struct", &l.destroy_write_struct},
            Entry{"png_set_longjmp_fn", &l.set_longjmp_fn}, Entry{"png_longjmp", &l.longjmp_to},
            Entry{"png_error", &l.error}, Entry{"png_get_io_ptr", &l.get_io_ptr},
            Entry{"png_set_read_fn", &l.set_read_fn}, Entry{"png_set_write_fn", &l.set_write_fn},
            Entry{"png_read_info", &l.read_info}, Entry{"png_get_IHDR", &l.get_IHDR},
            Entry{"png_set_palette_to_rgb", &l.set_palette_to_rgb},
            Entry{"png_set_expand_gray_1_2_4_to_8", &l.set_expand_gray_1_2_4_to_8},
            Entry{"png_get_valid", &l.get_valid}, Entry{"png_set_tRNS_to_alpha", &l.set_tRNS_to_alpha},
            Entry{"png_set_strip_16", &l.set_strip_16}, Entry{"png_set_gray_to_rgb", &l.set_gray_to_rgb},
            Entry{"png_set_filler", &l.set_filler}, Entry{"png_set_bgr", &l.set_bgr},
            Entry{"png_set_interlace_handling", &l.set_interlace_handling},
            Entry{"png_read_update_info", &l.read_update_info}, Entry{"png_get_rowbytes", &l.get_rowbytes},
            Entry{"png_read_image", &l.read_image}, Entry{"png_set_IHDR", &l.set_IHDR},
            Entry{"png_write_info", &l.write_info}, Entry{"png_write_row", &l.write_row},
            Entry{"png_write_end", &l.write_end});
    });
}

// Where the library's error exit jumps: png_jmpbuf.
jmp_buf& jump_of(png_structp png) { return *g_png.set_longjmp_fn(png, longjmp, sizeof(jmp_buf)); }

void read_bytes(png_structp png, png_bytep out, size_t n) {
    // A short read raises a libpng error, which goes through fail and jumps out, so truncated data
    // ends as Bad.
    if (static_cast<Source*>(g_png.get_io_ptr(png))->read(out, n) != n) g_png.error(png, "truncated");
}

void write_bytes(png_structp png, png_bytep bytes, size_t n) {
    // A failed write takes the same jump, and encode_png returns false.
    if (!static_cast<Sink*>(g_png.get_io_ptr(png))->write(bytes, n)) g_png.error(png, "no memory");
}

// Nothing is buffered here, so there is nothing to flush.
void flush(png_structp) {}
// libpng requires its error handler not to return. This jumps to the buffer that jump_of set.
void fail(png_structp png, png_const_charp) { g_png.longjmp_to(png, 1); }
// Warnings are dropped.
void quiet(png_structp, png_const_charp) {}

}  // namespace

Status decode_png(const uint8_t* bytes, size_t size, Pixels* out, int64_t max_pixels) {
    if (!loaded()) return Status::Bad;
    // fail and quiet are set at creation, so an error even in read_info jumps back here.
    png_structp png = g_png.create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, fail, quiet);
    if (!png) return Status::NoMemory;
    png_infop info = g_png.create_info_struct(png);
    if (!info) {
        g_png.destroy_read_struct(&png, nullptr, nullptr);
        return Status::NoMemory;
    }
    Source source{bytes, size};
    // volatile so the jump handler frees exactly what was allocated by then.
    uint8_t* volatile data = nullptr;
    png_bytep* volatile rows = nullptr;
    volatile Status status = Status::Bad;
    // Set before any call that can fail. Every later error, including the explicit jumps below,
    // comes back here.
    if (setjmp(jump_of(png))) {
        std::free(rows);
        std::free(data);
        g_png.destroy_read_struct(&png, &info, nullptr);
        return status;
    }
    // libpng now pulls bytes through read_bytes, and source must outlive every read.
    g_png.set_read_fn(png, &source, read_bytes);
    g_png.read_info(png, info);
    png_uint_32 width = 0, height = 0;
    int depth = 0, colour = 0;
    g_png.get_IHDR(png, info, &width, &height, &depth, &colour, nullptr, nullptr, nullptr);
    // Checked from the header before any transform or allocation.
    status = check_size(width, height, max_pixels);
    // Jumping keeps check_size's status for the handler.
    if (status != Status::Ok) g_png.longjmp_to(png, 1);
    status = Status::Bad;
    // These calls only register transforms; libpng applies them while reading. Example: a 16-bit
    // grey image becomes 8-bit, then RGB, then gets a filler byte, so each pixel is 4 bytes.
    if (colour == PNG_COLOR_TYPE_PALETTE) g_png.set_palette_to_rgb(png);
    if (colour == PNG_COLOR_TYPE_GRAY && depth < 8) g_png.set_expand_gray_1_2_4_to_8(png);
    if (g_png.get_valid(png, info, PNG_INFO_tRNS)) g_png.set_tRNS_to_alpha(png);
    if (depth == 16) g_png.set_strip_16(png);
    if (colour == PNG_COLOR_TYPE_GRAY || colour == PNG_COLOR_TYPE_GRAY_ALPHA) g_png.set_gray_to_rgb(png);
    // The filler is added only to images without alpha; an existing alpha channel is kept as it
    // is.
    g_png.set_filler(png, 0xFF, PNG_FILLER_AFTER);
    // Swaps red and blue, giving BGRA order.
    g_png.set_bgr(png);
    // Lets read_image assemble every interlace pass into whole rows.
    g_png.set_interlace_handling(png);
    g_png.read_update_info(png, info);
    // Checks that the transforms produced 4 bytes per pixel; for example, a width of 100 must give
    // 400 bytes per row.
    if (g_png.get_rowbytes(png, info) != size_t{width} * 4) g_png.longjmp_to(png, 1);
    data = alloc_pixels(width, height);
    rows = static_cast<png_bytep*>(std::malloc(sizeof(png_bytep) * height));
    if (!data || !rows) {
        status = Status::NoMemory;
        g_png.longjmp_to(png, 1);
    }
    // Each row pointer aims into the single pixel buffer, top row first.
    for (png_uint_32 y = 0; y < height; y++) rows[y] = data + size_t{y} * width * 4;
    // All rows are read in one call; any error jumps to the handler, which frees both buffers.
    g_png.read_image(png, rows);
    std::free(rows);
    g_png.destroy_read_struct(&png, &info, nullptr);
    *out = Pixels{static_cast<int32_t>(width), static_cast<int32_t>(height), data};
    return Status::Ok;
}

bool encode_png(const uint8_t* bgra, int32_t width, int32_t height, Sink* sink) {
    if (!loaded()) return false;
    png_structp png = g_png.create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, fail, quiet);
    if (!png) return false;
    png_infop info = g_png.create_info_struct(png);
    // A missing info struct and a later jump share one cleanup; setjmp runs only when info exists.
    if (!info || setjmp(jump_of(png))) {
        g_png.destroy_write_struct(&png, &info);
        return false;
    }
    g_png.set_write_fn(png, sink, write_bytes, flush);
    // 8 bits per sample, RGBA, non-interlaced.
    g_png.set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                   PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                   PNG_FILTER_TYPE_DEFAULT);
    g_png.write_info(png, info);
    // Makes libpng take the caller's rows as B, G, R, A and still write RGBA to the file.
    g_png.set_bgr(png);
    // Each row is width × 4 bytes, top row first.
    for (int32_t y = 0; y < height; y++) g_png.write_row(png, bgra + size_t(y) * size_t(width) * 4);
    // nullptr: no end-of-image chunks beyond what info already wrote.
    g_png.write_end(png, nullptr);
    g_png.destroy_write_struct(&png, &info);
    // Reached only without error; any failed write jumps to the cleanup above, which returns
    // false.
    return true;
}

}  // namespace nuv::host::images::detail
