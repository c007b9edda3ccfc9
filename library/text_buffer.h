// A text the library's writers build outside the collected heap: units of one width, 1, 2 or 4
// bytes, widened when a code point needs more, then appended to a string! at once, so that one
// flush grows the string at most once. A string that takes many flushes grows to at least twice
// its room each time, so the copies stay linear in its length. The buffer grows by realloc,
// which moves a large one by remapping its pages rather than copying them.
#pragma once
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "runtime/cell.h"
#include "runtime/datatypes/string.h"
#include "runtime/errors.h"
#include "runtime/unicode.h"

namespace nuv::library {

class TextBuffer {
  public:
    TextBuffer() = default;
    TextBuffer(const TextBuffer&) = delete;
    TextBuffer& operator=(const TextBuffer&) = delete;
    ~TextBuffer() { std::free(bytes_); }

    uint32_t unit() const { return unit_; }
    size_t count() const { return size_ >> shift_; }
    const uint8_t* data() const { return bytes_; }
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
    void put_latin1(const uint8_t* p, size_t n) { put_fitting(p, n, 1); }
    void put(const char* text) { put_latin1(reinterpret_cast<const uint8_t*>(text), std::strlen(text)); }
    // n units of `unit` bytes from p.
    void put_units(const uint8_t* p, size_t n, uint32_t unit) {
        size_t i = 0;
        // A unit wider than the buffer's may hold narrow code points alone: each is put as it
        // comes until one widens the buffer enough.
        for (; i < n && unit > unit_; i++) put(string::get_char(p + i * unit, unit));
        put_fitting(p + i * unit, n - i, unit);
    }

    // Appends the text to the string's tail, growing and widening it at most once, and empties
    // the buffer. Allocates.
    void append_to(const Cell* text) {
        if (empty()) return;
        const NodeId node = cell::node(text);
        memory::SeriesBuf* b = memory::buf(node);
        const uint32_t unit = std::max(b->unit(), unit_);
        const size_t bytes = (b->used() / b->unit() + count()) * unit;
        const size_t room = b->size - b->offset;
        if (room < bytes + unit) b = memory::expand_series(node, std::max(bytes + unit, 2 * room));
        if (b->unit() < unit) b = unicode::widen(node, unit);
        unicode::widen_units(b->tail_ptr(), unit, data(), unit_, count());
        b->tail += count() * unit;
        clear();
    }

  private:
    // n units of `unit` bytes, no wider than the buffer's.
    void put_fitting(const uint8_t* p, size_t n, uint32_t unit) {
        unicode::widen_units(room(n << shift_), unit_, p, unit, n);
        size_ += n << shift_;
    }

    // Room for n more bytes; answers where they go.
    uint8_t* room(size_t n) {
        if (size_ + n > capacity_) grow(size_ + n);
        return bytes_ + size_;
    }

    void grow(size_t needed) {
        const size_t capacity = std::max(2 * capacity_, needed + 256);
        void* moved = std::realloc(bytes_, capacity);
        if (!moved) fire(Err::NoMemory);
        bytes_ = static_cast<uint8_t*>(moved);
        capacity_ = capacity;
    }

    // The units widen in place, from the last back.
    void widen(uint32_t unit) {
        const size_t n = count();
        if (n * unit > capacity_) grow(n * unit);
        unicode::widen_units(bytes_, unit, bytes_, unit_, n);
        size_ = n * unit;
        unit_ = unit;
        shift_ = string::unit_shift(unit);
    }

    uint8_t* bytes_ = nullptr;
    size_t capacity_ = 0;
    size_t size_ = 0;
    uint32_t unit_ = 1;
    int shift_ = 0;
};

}  // namespace nuv::library
