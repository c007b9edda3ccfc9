// Pictures of windows checked against reference PNG files under tests/snapshots/. A picture
// matches when it has the reference's size and at most 0.5% of its pixels differ from the
// reference's by more than 24 in a channel: room for a renderer's rounding, none for a moved or
// missing part. A picture that does not match is written beside the test log (ctest's
// Testing/Temporary), with a difference image that shows the differing pixels red over the
// reference faded; NUV_TEST_UPDATE_SNAPSHOTS=1 rewrites the references instead, to be looked at
// before they are committed. Pixels are kept as image! keeps them and PNG files hold them: four
// bytes each, blue, green, red, alpha, rows from the top.
#pragma once
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "host/images.h"
#include "runtime/datatypes/context.h"
#include "runtime/datatypes/image.h"
#include "runtime/datatypes/symbol.h"
#include "tests/unit/build_paths.h"
#include "tests/unit/eval_support.h"

namespace nuv::test {

struct Picture {
    int32_t width = 0, height = 0;
    std::vector<uint8_t> bgra;

    bool empty() const { return width <= 0 || height <= 0; }
    // 0xAARRGGBB; 0 outside the picture.
    uint32_t at(int32_t x, int32_t y) const {
        if (x < 0 || y < 0 || x >= width || y >= height) return 0;
        const uint8_t* p = &bgra[(static_cast<size_t>(y) * width + x) * 4];
        return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
    }
    void set(int32_t x, int32_t y, uint32_t argb) {
        uint8_t* p = &bgra[(static_cast<size_t>(y) * width + x) * 4];
        for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(argb >> (8 * i));
    }
};

// The picture `to image!` gives of what `face` evaluates to (a shown face: its window as drawn);
// empty when it gives no image.
inline Picture picture_of(const std::string& face) {
    Picture out;
    if (eval_text("snapshot-picture: to image! " + face + " image? :snapshot-picture") != "true") return out;
    const Cell value = *context::global_slot(symbol::make_cstr("snapshot-picture"));
    if (const image::Record* record = image::record_of(&value)) {
        out.width = record->width;
        out.height = record->height;
        out.bgra.assign(record->data, record->data + image::count(record) * 4);
    }
    eval_text("snapshot-picture: none");
    return out;
}

// Empty when the file cannot be read or is no image.
inline Picture read_png(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    Picture out;
    host::images::Pixels pixels;
    if (bytes.empty() || host::images::decode(bytes.data(), bytes.size(), &pixels) != host::images::Status::Ok)
        return out;
    out.width = pixels.width;
    out.height = pixels.height;
    out.bgra.assign(pixels.data, pixels.data + static_cast<size_t>(pixels.width) * pixels.height * 4);
    std::free(pixels.data);
    return out;
}

// Written whole to a file beside the target, then renamed over it: the plain and the stressed run
// of a test may write the same file at once.
inline bool write_png(const Picture& picture, const std::string& path) {
    if (picture.empty()) return false;
    host::images::Bytes png;
    if (!host::images::encode(host::images::Format::Png, picture.bgra.data(), picture.width, picture.height, &png))
        return false;
    std::error_code ignored;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ignored);
    const std::string part = path + "." + std::to_string(::getpid()) + ".part";
    bool ok = false;
    if (FILE* file = std::fopen(part.c_str(), "wb")) {
        ok = std::fwrite(png.data, 1, png.size, file) == png.size;
        ok = std::fclose(file) == 0 && ok;
    }
    std::free(png.data);
    if (ok) ok = std::rename(part.c_str(), path.c_str()) == 0;
    if (!ok) std::remove(part.c_str());
    return ok;
}

inline constexpr int kSnapshotChannelTolerance = 24;

// Pixels of the larger extent that differ by more than the tolerance in a channel; a pixel that
// only one of the two pictures has differs.
struct Compared {
    int64_t differing = 0;
    int64_t total = 0;
    bool same_size = false;
    // At most 0.5% of the pixels differ.
    bool close_enough() const { return same_size && differing * 200 <= total; }
};

inline bool pixels_differ(uint32_t a, uint32_t b) {
    for (int shift = 0; shift < 32; shift += 8) {
        const int d = static_cast<int>(a >> shift & 0xFF) - static_cast<int>(b >> shift & 0xFF);
        if (d > kSnapshotChannelTolerance || d < -kSnapshotChannelTolerance) return true;
    }
    return false;
}

inline bool inside(const Picture& p, int32_t x, int32_t y) { return x < p.width && y < p.height; }

inline Compared compare(const Picture& shot, const Picture& reference) {
    Compared c;
    c.same_size = shot.width == reference.width && shot.height == reference.height;
    const int32_t width = std::max(shot.width, reference.width), height = std::max(shot.height, reference.height);
    c.total = int64_t{width} * height;
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
            c.differing += !inside(shot, x, y) || !inside(reference, x, y) ||
                           pixels_differ(shot.at(x, y), reference.at(x, y));
    return c;
}

// Over the larger extent: each differing pixel opaque red, the others the reference's faded to
// a quarter of their contrast over white, so the changes stand out where they are.
inline Picture difference(const Picture& shot, const Picture& reference) {
    Picture out;
    out.width = std::max(shot.width, reference.width);
    out.height = std::max(shot.height, reference.height);
    out.bgra.assign(static_cast<size_t>(out.width) * out.height * 4, 0);
    for (int32_t y = 0; y < out.height; ++y)
        for (int32_t x = 0; x < out.width; ++x) {
            const uint32_t r = reference.at(x, y);
            if (!inside(shot, x, y) || !inside(reference, x, y) || pixels_differ(shot.at(x, y), r)) {
                out.set(x, y, 0xFFFF0000);
                continue;
            }
            uint32_t faded = 0xFF000000;
            for (int shift = 0; shift < 24; shift += 8) faded |= (255 - (255 - (r >> shift & 0xFF)) / 4) << shift;
            out.set(x, y, faded);
        }
    return out;
}

// Where references are read and failures written.
struct SnapshotPlaces {
    std::string references = std::string(NUV_SOURCE_DIR) + "/tests/snapshots";
    std::string log = NUV_TEST_LOG_DIR;
};

// Whether `shot` matches the reference `name`.png. On a mismatch (or with no reference) the shot
// is written to the log folder as `name`.png and the difference as `name`.diff.png (".stress"
// before ".png" under NUV_GC_STRESS=1, whose run goes beside the plain one). Under
// NUV_TEST_UPDATE_SNAPSHOTS=1 the shot becomes the reference and matches.
inline ::testing::AssertionResult matches_reference(const Picture& shot, const std::string& name,
                                                    const SnapshotPlaces& places = {}) {
    if (shot.empty()) return ::testing::AssertionFailure() << name << ": there is no picture to compare";
    const std::string reference_path = places.references + "/" + name + ".png";
    const char* update = std::getenv("NUV_TEST_UPDATE_SNAPSHOTS");
    if (update && std::string_view(update) == "1") {
        if (!write_png(shot, reference_path))
            return ::testing::AssertionFailure() << name << ": the reference " << reference_path << " cannot be written";
        std::fprintf(stderr, "%s: reference rewritten; look at it before committing it\n", reference_path.c_str());
        return ::testing::AssertionSuccess();
    }
    const char* stress = std::getenv("NUV_GC_STRESS");
    const std::string stem =
        places.log + "/" + name + (stress && std::string_view(stress) == "1" ? ".stress" : "");
    const Picture reference = read_png(reference_path);
    if (reference.empty()) {
        write_png(shot, stem + ".png");
        return ::testing::AssertionFailure()
               << name << ": no reference " << reference_path << " (NUV_TEST_UPDATE_SNAPSHOTS=1 writes it); snapshot "
               << stem << ".png";
    }
    const Compared c = compare(shot, reference);
    if (c.close_enough()) return ::testing::AssertionSuccess();
    write_png(shot, stem + ".png");
    write_png(difference(shot, reference), stem + ".diff.png");
    ::testing::AssertionResult failed = ::testing::AssertionFailure();
    failed << name << ": ";
    if (!c.same_size)
        failed << "the snapshot is " << shot.width << "x" << shot.height << ", the reference " << reference.width
               << "x" << reference.height << "; ";
    return failed << c.differing << " of " << c.total << " pixels differ by more than "
                  << kSnapshotChannelTolerance << " in a channel (at most 0.5% may); snapshot " << stem
                  << ".png, difference " << stem << ".diff.png";
}

}  // namespace nuv::test
