// A text the library's writers build outside the collected heap: units of one width, 1, 2 or 4
// bytes, widened when a code point needs more, then appended to a string! at once, so that the
// string grows once to the size it needs rather than doubling step by step.
#pragma once
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "runtime/cell.h"
#include "runtime/datatypes/string.h"
#include "runtime/unicode.h"

namespace nuv::library {

class TextBuffer {
  public:
    uint32_t unit() const { return unit_; }
    size_t count() const { return size_ >> shift_; }
    const uint8_t* data() const { return bytes_.data(); }
    bool empty() const { return size_ == 0; }
    void clear() {
        size_ = 0;
        unit_ = 1;
        shift_ = 0;
    }

    void put(char32_t c) {
        if (c > 0xFF && unicode::unit_for(c) > unit_) widen(unicode::unit_for(c));
        string::put_char(room(unit_), unit_, c);
        size_ += unit_;
    }
    // Code points 0-255, one a byte.
    void put_latin1(const uint8_t* p, size_t n) {
        uint8_t* at = room(n << shift_);
        if (unit_ == 1) {
            std::memcpy(at, p, n);
        } else {
            for (size_t i = 0; i < n; i++) string::put_char(at + (i << shift_), unit_, p[i]);
        }
        size_ += n << shift_;
    }
    void put(const char* text) { put_latin1(reinterpret_cast<const uint8_t*>(text), std::strlen(text)); }
    // n units of `unit` bytes from p.
    void put_units(const uint8_t* p, size_t n, uint32_t unit) {
        if (unit == 1) {
            put_latin1(p, n);
            return;
        }
        for (size_t i = 0; i < n; i++) put(string::get_char(p + i * unit, unit));
    }

    // Appends the text to the string's tail, growing and widening it once, and empties the
    // buffer. Allocates.
    void append_to(const Cell* text) {
        if (empty()) return;
        const NodeId node = cell::node(text);
        memory::SeriesBuf* b = memory::buf(node);
        const uint32_t unit = std::max(b->unit(), unit_);
        const size_t bytes = (b->used() / b->unit() + count()) * unit;
        if (b->size - b->offset < bytes + unit) b = memory::expand_series(node, bytes + unit);
        if (b->unit() < unit) b = unicode::widen(node, unit);
        uint8_t* at = b->tail_ptr();
        if (unit_ == unit) {
            std::memcpy(at, data(), size_);
        } else {
            for (size_t i = 0; i < count(); i++)
                string::put_char(at + i * unit, unit, string::get_char(data() + (i << shift_), unit_));
        }
        b->tail += count() * unit;
        clear();
    }

  private:
    // Room for n more bytes; answers where they go.
    uint8_t* room(size_t n) {
        if (size_ + n > bytes_.size()) bytes_.resize(std::max(2 * bytes_.size(), size_ + n + 256));
        return bytes_.data() + size_;
    }

    void widen(uint32_t unit) {
        std::vector<uint8_t> wider(std::max(bytes_.size(), count() * unit + 256));
        for (size_t i = 0; i < count(); i++)
            string::put_char(wider.data() + i * unit, unit, string::get_char(data() + (i << shift_), unit_));
        size_ = count() * unit;
        bytes_ = std::move(wider);
        unit_ = unit;
        shift_ = string::unit_shift(unit);
    }

    std::vector<uint8_t> bytes_;
    size_t size_ = 0;
    uint32_t unit_ = 1;
    int shift_ = 0;
};

}  // namespace nuv::library
