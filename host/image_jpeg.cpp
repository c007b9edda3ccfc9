// JPEG through libjpeg-turbo, decoded straight to BGRA (CMYK by its inverted Adobe form) and
// encoded at quality 90 without alpha. The library's error exit jumps back into the function
// that set it, whose frame holds nothing with a destructor.
#include <cstdio>  // jpeglib.h needs FILE
#include <csetjmp>

#include <jpeglib.h>

#include "host/dynamic.h"
#include "host/image_formats.h"

namespace nuv::host::images::detail {

namespace {

// libjpeg is loaded at the first JPEG, not at start-up: only its header is used here, for the
// entries' types. jpeg_create_compress and jpeg_create_decompress are spelled out.
struct Library {
    // One pointer per libjpeg entry, each typed by decltype from the header's declaration.
    decltype(&::jpeg_std_error) std_error;
    decltype(&::jpeg_CreateDecompress) CreateDecompress;
    decltype(&::jpeg_destroy_decompress) destroy_decompress;
    decltype(&::jpeg_mem_src) mem_src;
    decltype(&::jpeg_read_header) read_header;
    decltype(&::jpeg_start_decompress) start_decompress;
    decltype(&::jpeg_read_scanlines) read_scanlines;
    decltype(&::jpeg_CreateCompress) CreateCompress;
    decltype(&::jpeg_destroy_compress) destroy_compress;
    decltype(&::jpeg_mem_dest) mem_dest;
    decltype(&::jpeg_set_defaults) set_defaults;
    decltype(&::jpeg_set_quality) set_quality;
    decltype(&::jpeg_start_compress) start_compress;
    decltype(&::jpeg_write_scanlines) write_scanlines;
    decltype(&::jpeg_finish_compress) finish_compress;
};
// Filled by loaded(); the public functions check it before using any entry.
Library g_jpeg{};
FirstUse g_loading;

bool loaded() {
    return g_loading.ready([] {
        Library& l = g_jpeg;
        return load_library(
            "libjpeg.so.62", Entry{"jpeg_std_error", &l.std_error},
            Entry{"jpeg_CreateDecompress", &l.CreateDecompress},
            Entry{"jpeg_destroy_decompress", &l.destroy_decompress}, Entry{"jpeg_mem_src", &l.mem_src},
            Entry{"jpeg_read_header", &l.read_header}, Entry{"jpeg_start_decompress", &l.start_decompress},
            Entry{"jpeg_read_scanlines", &l.read_scanlines}, Entry{"jpeg_CreateCompress", &l.CreateCompress},
            Entry{"jpeg_destroy_compress", &l.destroy_compress}, Entry{"jpeg_mem_dest", &l.mem_dest},
            Entry{"jpeg_set_defaults", &l.set_defaults}, Entry{"jpeg_set_quality", &l.set_quality},
            Entry{"jpeg_start_compress", &l.start_compress}, Entry{"jpeg_write_scanlines", &l.write_scanlines},
            Entry{"jpeg_finish_compress", &l.finish_compress});
    });
}

// manager is the first member, so the err pointer libjpeg hands to fail converts back to the whole
// ErrorExit.
struct ErrorExit {
    jpeg_error_mgr manager;
    jmp_buf jump;
};

// libjpeg requires error_exit never to return. This jumps to the setjmp of the function that
// installed it.
void fail(j_common_ptr info) { std::longjmp(reinterpret_cast<ErrorExit*>(info->err)->jump, 1); }
// Warnings and trace messages are dropped unprinted.
void quiet(j_common_ptr, int) {}

void quiet_errors(ErrorExit* exit) {
    // std_error fills in every default first, and then only the two handlers are replaced.
    g_jpeg.std_error(&exit->manager);
    exit->manager.error_exit = fail;
    exit->manager.emit_message = quiet;
}

// Inverted CMYK (as Adobe writes it) in place to BGRA.
void cmyk_to_bgra(uint8_t* p, size_t pixels) {
    for (size_t i = 0; i < pixels; i++, p += 4) {
        // In the inverted form a stored 255 means no ink, so scaling by k / 255 gives the colour.
        // Example: c 255, m 128, y 255, k 255 gives B 255, G 128, R 255.
        const unsigned c = p[0], m = p[1], y = p[2], k = p[3];
        p[0] = static_cast<uint8_t>(y * k / 255);
        p[1] = static_cast<uint8_t>(m * k / 255);
        p[2] = static_cast<uint8_t>(c * k / 255);
        p[3] = 255;
    }
}

}  // namespace

Status decode_jpeg(const uint8_t* bytes, size_t size, Pixels* out, int64_t max_pixels) {
    if (!loaded()) return Status::Bad;
    jpeg_decompress_struct info;
    ErrorExit exit;
    info.err = &exit.manager;
    quiet_errors(&exit);
    // volatile so that the jump handler sees the last stored value, not one cached in a register.
    uint8_t* volatile data = nullptr;
    volatile Status status = Status::Bad;
    // setjmp answers 0 when first called and nonzero after a jump. The handler releases the
    // decompressor and any pixels.
    if (setjmp(exit.jump)) {
        g_jpeg.destroy_decompress(&info);
        std::free(data);
        return status;
    }
    g_jpeg.CreateDecompress(&info, JPEG_LIB_VERSION, sizeof info);
    g_jpeg.mem_src(&info, bytes, static_cast<unsigned long>(size));
    g_jpeg.read_header(&info, TRUE);
    // The size comes from the header alone and is checked before any pixel memory is taken.
    status = check_size(info.image_width, info.image_height, max_pixels);
    // The jump path handles cleanup here too, and returns check_size's status.
    if (status != Status::Ok) std::longjmp(exit.jump, 1);
    // Reset so that any later library error reports Bad.
    status = Status::Bad;
    const bool cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
    // CMYK and YCCK are read as four CMYK bytes and converted afterwards. Everything else decodes
    // directly to BGRA.
    info.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGRA;
    g_jpeg.start_decompress(&info);
    const size_t width = info.output_width, height = info.output_height;
    // Guards that each pixel is 4 bytes and the output is not scaled, so the buffer sized from
    // width and height fits.
    if (info.output_components != 4 || width != info.image_width || height != info.image_height)
        std::longjmp(exit.jump, 1);
    data = alloc_pixels(int64_t(width), int64_t(height));
    if (!data) {
        status = Status::NoMemory;
        std::longjmp(exit.jump, 1);
    }
    while (info.output_scanline < height) {
        // One row per call, written at its place in the buffer.
        JSAMPROW row = data + size_t{info.output_scanline} * width * 4;
        if (g_jpeg.read_scanlines(&info, &row, 1) != 1) std::longjmp(exit.jump, 1);
    }
    if (cmyk) cmyk_to_bgra(data, width * height);
    // The decompressor is released on success too, and data's ownership passes to out.
    g_jpeg.destroy_decompress(&info);
    *out = Pixels{static_cast<int32_t>(width), static_cast<int32_t>(height), data};
    return Status::Ok;
}

bool encode_jpeg(const uint8_t* bgra, int32_t width, int32_t height, Sink* sink) {
    if (!loaded()) return false;
    jpeg_compress_struct info;
    ErrorExit exit;
    info.err = &exit.manager;
    quiet_errors(&exit);
    // The library's output buffer; its address escapes, so it lives in memory across the jump.
    unsigned char* target = nullptr;
    unsigned long length = 0;
    if (setjmp(exit.jump)) {
        g_jpeg.destroy_compress(&info);
        std::free(target);
        return false;
    }
    g_jpeg.CreateCompress(&info, JPEG_LIB_VERSION, sizeof info);
    // mem_dest allocates target itself; target and length are final only after finish_compress.
    g_jpeg.mem_dest(&info, &target, &length);
    info.image_width = static_cast<JDIMENSION>(width);
    info.image_height = static_cast<JDIMENSION>(height);
    // Four bytes per input pixel; with the BGRA layout the fourth byte is not encoded.
    info.input_components = 4;
    info.in_color_space = JCS_EXT_BGRA;
    g_jpeg.set_defaults(&info);
    // TRUE keeps the quantisation tables within baseline limits.
    g_jpeg.set_quality(&info, 90, TRUE);
    // TRUE writes a complete set of tables.
    g_jpeg.start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        // The cast only fits libjpeg's row type; the rows are read, never written.
        JSAMPROW row = const_cast<uint8_t*>(bgra) + size_t{info.next_scanline} * size_t(width) * 4;
        g_jpeg.write_scanlines(&info, &row, 1);
    }
    g_jpeg.finish_compress(&info);
    // Written only after finish_compress, when the whole stream is in target.
    const bool ok = sink->write(target, length);
    g_jpeg.destroy_compress(&info);
    std::free(target);
    return ok;
}

}  // namespace nuv::host::images::detail
