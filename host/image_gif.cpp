// GIF through giflib: frame 0 placed on the logical screen (what it leaves uncovered is
// transparent); the transparent index keeps its palette colour at alpha 0. Writing keeps up to
// 256 colours exactly and maps more onto a fixed 6 x 7 x 6 palette; alpha below 128 is the
// transparent index.
#include <gif_lib.h>

#include <algorithm>
#include <unordered_map>
#include <vector>

#include "host/dynamic.h"
#include "host/image_formats.h"

namespace nuv::host::images::detail {

namespace {

// giflib is loaded at the first GIF, not at start-up: only its header is used here, for the
// entries' types.
struct Library {
    // One pointer per giflib entry. decltype gives each one the header's exact signature, so calls
    // through it are type-checked.
    decltype(&::DGifOpen) DGifOpen;
    decltype(&::DGifCloseFile) DGifCloseFile;
    decltype(&::DGifGetRecordType) DGifGetRecordType;
    decltype(&::DGifGetExtension) DGifGetExtension;
    decltype(&::DGifGetExtensionNext) DGifGetExtensionNext;
    decltype(&::DGifGetImageDesc) DGifGetImageDesc;
    decltype(&::DGifGetLine) DGifGetLine;
    decltype(&::EGifOpen) EGifOpen;
    decltype(&::EGifCloseFile) EGifCloseFile;
    decltype(&::EGifSetGifVersion) EGifSetGifVersion;
    decltype(&::EGifPutScreenDesc) EGifPutScreenDesc;
    decltype(&::EGifPutExtension) EGifPutExtension;
    decltype(&::EGifPutImageDesc) EGifPutImageDesc;
    decltype(&::EGifPutLine) EGifPutLine;
    decltype(&::GifMakeMapObject) GifMakeMapObject;
    decltype(&::GifFreeMapObject) GifFreeMapObject;
};
// Empty until loaded() fills it. Both public functions check loaded() first, because everything
// here calls through this table.
Library g_gif{};
FirstUse g_loading;

bool loaded() {
    return g_loading.ready([] {
        Library& l = g_gif;
        return load_library(
            "libgif.so.7", Entry{"DGifOpen", &l.DGifOpen}, Entry{"DGifCloseFile", &l.DGifCloseFile},
            Entry{"DGifGetRecordType", &l.DGifGetRecordType}, Entry{"DGifGetExtension", &l.DGifGetExtension},
            Entry{"DGifGetExtensionNext", &l.DGifGetExtensionNext},
            Entry{"DGifGetImageDesc", &l.DGifGetImageDesc}, Entry{"DGifGetLine", &l.DGifGetLine},
            Entry{"EGifOpen", &l.EGifOpen}, Entry{"EGifCloseFile", &l.EGifCloseFile},
            Entry{"EGifSetGifVersion", &l.EGifSetGifVersion}, Entry{"EGifPutScreenDesc", &l.EGifPutScreenDesc},
            Entry{"EGifPutExtension", &l.EGifPutExtension}, Entry{"EGifPutImageDesc", &l.EGifPutImageDesc},
            Entry{"EGifPutLine", &l.EGifPutLine}, Entry{"GifMakeMapObject", &l.GifMakeMapObject},
            Entry{"GifFreeMapObject", &l.GifFreeMapObject});
    });
}

int read_bytes(GifFileType* gif, GifByteType* out, int n) {
    // A negative count from giflib reads nothing. The count read is handed back so giflib can
    // notice a short read.
    return static_cast<int>(static_cast<Source*>(gif->UserData)->read(out, static_cast<size_t>(std::max(n, 0))));
}

int write_bytes(GifFileType* gif, const GifByteType* bytes, int n) {
    // Answering 0 and not n tells giflib the write failed.
    return static_cast<Sink*>(gif->UserData)->write(bytes, static_cast<size_t>(n)) ? n : 0;
}

// Frame 0's rows into the canvas; its extension blocks before it give the transparent index.
Status read_first_frame(GifFileType* gif, Pixels* out, int64_t max_pixels) {
    // -1 means no transparent index. Each Graphic Control Extension before the image overwrites
    // it, so the last one wins.
    int transparent = -1;
    for (;;) {
        GifRecordType type;
        if (g_gif.DGifGetRecordType(gif, &type) == GIF_ERROR) return Status::Bad;
        // Reaching the end before any image record means there is no frame to show.
        if (type == TERMINATE_RECORD_TYPE) return Status::Bad;
        if (type == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType* block = nullptr;
            if (g_gif.DGifGetExtension(gif, &code, &block) == GIF_ERROR) return Status::Bad;
            // block[0] is the sub-block's length; at least 4 is needed to read block[4]. Bit 0 of
            // block[1] is the transparency flag, and block[4] is the index.
            if (code == GRAPHICS_EXT_FUNC_CODE && block && block[0] >= 4 && (block[1] & 1)) transparent = block[4];
            // The remaining sub-blocks must be consumed so that the next record type is read from
            // the right place.
            while (block)
                if (g_gif.DGifGetExtensionNext(gif, &block) == GIF_ERROR) return Status::Bad;
            continue;
        }
        if (type != IMAGE_DESC_RECORD_TYPE) continue;
        if (g_gif.DGifGetImageDesc(gif) == GIF_ERROR) return Status::Bad;
        const GifImageDesc& frame = gif->Image;
        // A frame's local colour map takes precedence over the global one.
        const ColorMapObject* map = frame.ColorMap ? frame.ColorMap : gif->SColorMap;
        if (!map || frame.Width <= 0 || frame.Height <= 0 || frame.Left < 0 || frame.Top < 0) return Status::Bad;
        // The canvas grows to cover a frame that reaches past the logical screen. Example: a 100 x
        // 50 screen with a frame at Left 90, Width 20 gives a width of 110.
        const int64_t width = std::max<int64_t>(gif->SWidth, int64_t{frame.Left} + frame.Width);
        const int64_t height = std::max<int64_t>(gif->SHeight, int64_t{frame.Top} + frame.Height);
        const Status fits = check_size(width, height, max_pixels);
        if (fits != Status::Ok) return fits;
        uint8_t* data = alloc_pixels(width, height);
        std::vector<GifPixelType> line(static_cast<size_t>(frame.Width));
        if (!data) return Status::NoMemory;
        // Interlaced rows come in four passes.
        constexpr int kStart[] = {0, 4, 2, 1}, kStep[] = {8, 8, 4, 2};
        const int passes = frame.Interlace ? 4 : 1;
        for (int pass = 0; pass < passes; pass++) {
            const int start = frame.Interlace ? kStart[pass] : 0, step = frame.Interlace ? kStep[pass] : 1;
            // Interlaced pass order, for a height of 10: rows 0 and 8, then 4, then 2 and 6, then
            // 1, 3, 5, 7 and 9. Each row lands at its own place whatever order it comes in.
            for (int row = start; row < frame.Height; row += step) {
                if (g_gif.DGifGetLine(gif, line.data(), frame.Width) == GIF_ERROR) {
                    std::free(data);
                    return Status::Bad;
                }
                // Each canvas row is width × 4 bytes, and the frame's pixels start at column Left
                // of row Top + row.
                uint8_t* p = data + ((frame.Top + row) * width + frame.Left) * 4;
                for (int x = 0; x < frame.Width; x++, p += 4) {
                    const int index = line[static_cast<size_t>(x)];
                    if (index >= map->ColorCount) {
                        p[3] = 255;  // black
                        continue;
                    }
                    const GifColorType& c = map->Colors[index];
                    // The canvas is BGRA, so blue goes first.
                    p[0] = c.Blue;
                    p[1] = c.Green;
                    p[2] = c.Red;
                    // The transparent index keeps its palette colour in the first three bytes;
                    // only alpha goes to 0.
                    p[3] = index == transparent ? 0 : 255;
                }
            }
        }
        *out = Pixels{static_cast<int32_t>(width), static_cast<int32_t>(height), data};
        // Any later frames are never read.
        return Status::Ok;
    }
}

// The colour as a 24-bit key, with alpha left out.
uint32_t rgb_of(const uint8_t* p) { return uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | p[0]; }

// Each pixel's palette index, and the palette: exact when the colours (and the transparent
// entry) fit 256, else the fixed palette. Answers the transparent index or -1.
int index_pixels(const uint8_t* bgra, size_t pixels, std::vector<uint8_t>* indices, std::vector<GifColorType>* palette) {
    std::unordered_map<uint32_t, int> seen;
    int transparent = -1;
    bool exact = true;
    for (size_t i = 0; i < pixels && exact; i++) {
        const uint8_t* p = bgra + i * 4;
        const bool clear = p[3] < 128;
        // All clear pixels share one palette entry, made at the first of them.
        if (clear && transparent >= 0) continue;
        const uint32_t key = rgb_of(p);
        // A clear pixel takes a fresh entry even when its colour is already in the palette, so the
        // transparent index never doubles as an opaque colour.
        if (!clear && seen.count(key)) continue;
        // A 257th entry would be needed, so the exact palette is dropped for the fixed one.
        if (palette->size() == 256) {
            exact = false;
            break;
        }
        const int index = static_cast<int>(palette->size());
        palette->push_back(GifColorType{p[2], p[1], p[0]});
        if (clear) transparent = index;
        else seen.emplace(key, index);
    }
    if (!exact) {
        palette->clear();
        // 6 × 7 × 6 = 252 colours. Red and blue step by 51 from 0 to 255. Green steps by 255/6,
        // giving 0, 42, 85, 127, 170, 212 and 255. The entry for (r, g, b) sits at (r × 7 + g) × 6
        // + b.
        for (int r = 0; r < 6; r++)
            for (int g = 0; g < 7; g++)
                for (int b = 0; b < 6; b++)
                    palette->push_back(GifColorType{static_cast<GifByteType>(r * 51), static_cast<GifByteType>(g * 255 / 6),
                                                    static_cast<GifByteType>(b * 51)});
        // The fixed palette always reserves entry 252 for clear pixels, even if none turns out
        // clear.
        transparent = static_cast<int>(palette->size());
        palette->push_back(GifColorType{0, 0, 0});
    }
    bool any_clear = false;
    for (size_t i = 0; i < pixels; i++) {
        const uint8_t* p = bgra + i * 4;
        int index;
        if (p[3] < 128) {
            index = transparent;
            any_clear = true;
        } else if (exact) {
            // exact means the first loop visited every pixel, so every opaque colour is in seen.
            index = seen.at(rgb_of(p));
        } else {
            // Each channel rounds to its nearest step. Example: R 200, G 100, B 30 gives r =
            // 1127/255 = 4, g = 727/255 = 2 and b = 277/255 = 1, so the index is (4 × 7 + 2) × 6 +
            // 1 = 181.
            index = ((p[2] * 5 + 127) / 255 * 7 + (p[1] * 6 + 127) / 255) * 6 + (p[0] * 5 + 127) / 255;
        }
        (*indices)[i] = static_cast<uint8_t>(index);
    }
    // -1 when no pixel is clear, so no control extension is written.
    return any_clear ? transparent : -1;
}

}  // namespace

Status decode_gif(const uint8_t* bytes, size_t size, Pixels* out, int64_t max_pixels) {
    // A missing library is reported the same as bad data.
    if (!loaded()) return Status::Bad;
    Source source{bytes, size};
    int error = 0;
    GifFileType* gif = g_gif.DGifOpen(&source, read_bytes, &error);
    // giflib's open error tells lack of memory apart from bad data.
    if (!gif) return error == D_GIF_ERR_NOT_ENOUGH_MEM ? Status::NoMemory : Status::Bad;
    const Status status = read_first_frame(gif, out, max_pixels);
    // The file is closed whatever the frame read returned; out is set only on Ok.
    g_gif.DGifCloseFile(gif, &error);
    return status;
}

bool encode_gif(const uint8_t* bgra, int32_t width, int32_t height, Sink* sink) {
    if (!loaded()) return false;
    const size_t pixels = size_t(width) * size_t(height);
    std::vector<uint8_t> indices(pixels);
    std::vector<GifColorType> palette;
    const int transparent = index_pixels(bgra, pixels, &indices, &palette);
    // giflib needs a power-of-two map of at least 2 entries. For example, 3 colours become 4, and
    // the 253 of the fixed palette become 256; the padding is black.
    int entries = 2;
    while (entries < static_cast<int>(palette.size())) entries *= 2;
    palette.resize(static_cast<size_t>(entries), GifColorType{0, 0, 0});
    int error = 0;
    GifFileType* gif = g_gif.EGifOpen(sink, write_bytes, &error);
    if (!gif) return false;
    ColorMapObject* map = g_gif.GifMakeMapObject(entries, palette.data());
    bool ok = map != nullptr;
    // true asks for the GIF89 form, which the graphics control extension belongs to.
    g_gif.EGifSetGifVersion(gif, true);
    // Colour resolution 8 and background index 0, with the palette as the global map.
    ok = ok && g_gif.EGifPutScreenDesc(gif, width, height, 8, 0, map) != GIF_ERROR;
    if (ok && transparent >= 0) {
        // Flag byte 1 sets only the transparency bit, with a delay of 0 and then the transparent
        // index.
        const GifByteType control[4] = {1, 0, 0, static_cast<GifByteType>(transparent)};
        ok = g_gif.EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, control) != GIF_ERROR;
    }
    // A single non-interlaced frame covering the whole screen, using the global map.
    ok = ok && g_gif.EGifPutImageDesc(gif, 0, 0, width, height, false, nullptr) != GIF_ERROR;
    for (int32_t y = 0; ok && y < height; y++)
        ok = g_gif.EGifPutLine(gif, indices.data() + size_t(y) * size_t(width), width) != GIF_ERROR;
    // Close is called even after a failure, so that the file is released. Its result counts too,
    // and putting it before ok keeps the && from skipping it.
    ok = g_gif.EGifCloseFile(gif, &error) != GIF_ERROR && ok;
    g_gif.GifFreeMapObject(map);
    return ok;
}

}  // namespace nuv::host::images::detail
