// Unicode codecs and text-buffer widening. The UTF-8 automaton's tables are built at compile
// time from the byte classes and states of the well-formed UTF-8 grammar (RFC 3629), in the
// layout of the classic 364-byte table: 256 byte classes, then 9 states x 12 classes.
#include "runtime/unicode.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "runtime/datatypes/string.h"
#include "runtime/errors.h"

namespace nuv::unicode {

using memory::SeriesBuf;

namespace {

// ---- The UTF-8 automaton ----

// Byte classes: what a byte may be in a well-formed sequence.
enum ByteClass : uint8_t {
    kAscii = 0,
    kCont80 = 1,    // 80..8F
    kLead2 = 2,     // C2..DF
    kLead3 = 3,     // E1..EC, EE..EF
    kLeadED = 4,    // ED: second byte 80..9F (no surrogates)
    kLeadF4 = 5,    // F4: second byte 80..8F (nothing above 10FFFF)
    kLead4 = 6,     // F1..F3
    kContA0 = 7,    // A0..BF
    kInvalid = 8,   // C0, C1, F5..FF
    kCont90 = 9,    // 90..9F
    kLeadE0 = 10,   // E0: second byte A0..BF (no overlong forms)
    kLeadF0 = 11,   // F0: second byte 90..BF (no overlong forms)
};
// Twelve classes make one row of transitions per state; the class enum runs from 0 to 11, so a
// class is a column within a row.
constexpr int kClasses = 12;

// States are multiples of the class count so that state + class indexes the transitions.
enum State : uint8_t {
    kAccept = 0,
    // kReject is the second row, and transition sends every class from it back to kReject through
    // its default case, so a rejected sequence stays rejected.
    kReject = 12,
    kNeed1 = 24,        // one continuation byte to go
    kNeed2 = 36,        // two to go
    kNeed2AfterE0 = 48,
    kNeed2AfterED = 60,
    kNeed3AfterF0 = 72,
    kNeed3 = 84,
    kNeed3AfterF4 = 96,
};
constexpr int kStates = 9;

// The tests run from low bytes to high, so each needs only an upper bound; E0, ED, F0 and F4 are
// picked out before the range around them. Example: 0xED passes the tests for 0xE0 and below, then
// is caught as kLeadED before `b < 0xF0` could call it kLead3.
consteval uint8_t class_of(int b) {
    if (b < 0x80) return kAscii;
    if (b < 0x90) return kCont80;
    if (b < 0xA0) return kCont90;
    if (b < 0xC0) return kContA0;
    if (b < 0xC2) return kInvalid;
    if (b < 0xE0) return kLead2;
    if (b == 0xE0) return kLeadE0;
    if (b == 0xED) return kLeadED;
    if (b < 0xF0) return kLead3;
    if (b == 0xF0) return kLeadF0;
    if (b < 0xF4) return kLead4;
    if (b == 0xF4) return kLeadF4;
    return kInvalid;
}

// Gives the state after reading a byte of class cls in state; any byte a state does not allow
// leads to kReject. The lead-specific states narrow only the second byte, then hand over to the
// plain countdown kNeed3 -> kNeed2 -> kNeed1 -> kAccept.
consteval uint8_t transition(int state, int cls) {
    // cont is any byte 80..BF, whichever of the three continuation classes it falls in.
    const bool cont = cls == kCont80 || cls == kCont90 || cls == kContA0;
    switch (state) {
    case kAccept:
        switch (cls) {
        case kAscii: return kAccept;
        case kLead2: return kNeed1;
        case kLead3: return kNeed2;
        case kLeadE0: return kNeed2AfterE0;
        case kLeadED: return kNeed2AfterED;
        case kLeadF0: return kNeed3AfterF0;
        case kLead4: return kNeed3;
        case kLeadF4: return kNeed3AfterF4;
        default: return kReject;
        }
    case kNeed1: return cont ? kAccept : kReject;
    case kNeed2: return cont ? kNeed1 : kReject;
    case kNeed2AfterE0: return cls == kContA0 ? kNeed1 : kReject;
    case kNeed2AfterED: return cls == kCont80 || cls == kCont90 ? kNeed1 : kReject;
    case kNeed3AfterF0: return cls == kCont90 || cls == kContA0 ? kNeed2 : kReject;
    case kNeed3: return cont ? kNeed2 : kReject;
    case kNeed3AfterF4: return cls == kCont80 ? kNeed2 : kReject;
    default: return kReject;
    }
}

// The row for the s-th state starts at s * kClasses, and the State values are already those
// offsets, so transition is called with s * kClasses and kTransitions[state + class] finds the
// entry.
consteval std::array<uint8_t, 256 + kStates * kClasses> build_utf8_table() {
    std::array<uint8_t, 256 + kStates * kClasses> t{};
    for (int b = 0; b < 256; b++) t[b] = class_of(b);
    for (int s = 0; s < kStates; s++)
        for (int c = 0; c < kClasses; c++) t[256 + s * kClasses + c] = transition(s * kClasses, c);
    return t;
}
// The consteval helpers fill the table at compile time, so nothing runs at start-up to build it.
constexpr auto kUtf8Table = build_utf8_table();
static_assert(kUtf8Table.size() == 364);
// kUtf8Table[byte] gives a byte's class; kTransitions[state + class] gives the next state.
constexpr const uint8_t* kTransitions = kUtf8Table.data() + 256;

// Windows-1251: bytes 0xC0..0xFF are U+0410..U+044F in order; bytes 0x80..0xBF follow the
// published mapping, with the byte it leaves unassigned (0x98) kept as U+0098.
constexpr char16_t kCp1251High[64] = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021,
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F,
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x0098, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F,
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7,
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7,
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,
};

// Rounds up to a multiple of 16: 0 -> 0, 1 -> 16, 16 -> 16, 17 -> 32.
constexpr size_t round16(size_t n) { return (n + 15) & ~size_t{15}; }

// Text units are only 1, 2 or 4 bytes wide; any other width reaches this, which does not return.
[[noreturn]] void check_unit_fatal() { fatal("invalid text unit", 101); }

// Writes cp as one unit of the given width: low byte first for 2 bytes, the host's byte order for
// 4. A unit narrower than cp keeps only its low bits, which is why the loaders widen before they
// write.
inline void put_unit(uint8_t* p, uint32_t unit, char32_t cp) {
    switch (unit) {
    case 1: p[0] = static_cast<uint8_t>(cp); break;
    case 2:
        p[0] = static_cast<uint8_t>(cp);
        p[1] = static_cast<uint8_t>(cp >> 8);
        break;
    case 4: {
        uint32_t v = cp;
        std::memcpy(p, &v, 4);
        break;
    }
    default: check_unit_fatal();
    }
}

// Where a loader reads its bytes: external memory, or a range of a series re-read through its
// node after every allocation.
struct PtrSource {
    const uint8_t* p;
    // Memory outside the series heap does not move, so the pointer is kept as given.
    const uint8_t* get() const { return p; }
};
struct SeriesSource {
    NodeId node;
    size_t start;
    // Recomputed on every call because an allocation can move the buffer; start counts bytes past
    // the buffer's offset.
    const uint8_t* get() const { return memory::buf(node)->offset_ptr() + start; }
};

// Makes room for one more unit at byte position `w`: grows a full buffer by `growth` bytes.
SeriesBuf* reserve_unit(NodeId node, SeriesBuf* b, size_t w, size_t growth) {
    uint32_t unit = b->unit();
    // With room for one more unit, the buffer comes back unchanged.
    if (w + unit <= b->size) return b;
    // tail marks what has been written, so the expansion keeps those bytes and the caller can read
    // its write position back from tail.
    b->tail = w;
    // Growth is at least 16 bytes. Example: size 32, growth 5 -> round16(32 + 16) = 48.
    if (growth < 16) growth = 16;
    return memory::expand_series(node, round16(b->size + growth));
}

// Gives a buffer that a loader will fill from its offset room for `units` units of `unit`.
SeriesBuf* prepare_dest(NodeId node, size_t units, uint32_t unit) {
    SeriesBuf* b = memory::own_buffer(node);
    b->tail = b->offset;  // the old content is replaced
    // Room is checked against both the buffer's present unit and the unit the loader will write.
    // If either falls short, the buffer grows to units times the wider one, rounded. Example: 10
    // units, buffer unit 1, loader unit 2: 20 bytes are needed, so it grows to 32.
    if ((b->size - b->offset) < units * b->unit() || (b->size - b->offset) < units * unit)
        b = memory::expand_series(node, round16(units * (unit > b->unit() ? unit : b->unit())));
    return b;
}

// One sequence at p (available > 0 bytes): its code point and length, or U+FFFD for the
// longest start of a sequence that is malformed or cut by the end (at least one byte), so that
// the byte which broke it begins the next.
char32_t decode_char_lenient(const uint8_t* p, size_t available, size_t* length) {
    uint32_t cls = kUtf8Table[p[0]];
    // The mask keeps just the payload bits of the lead byte. Example: C3 is kLead2, 0xFF >> 2 =
    // 0x3F, giving 0x03. E0 and F0 are classes 10 and 11, so the mask is 0, since their payload
    // bits are zero.
    uint32_t code = (0xFFu >> cls) & p[0];
    uint32_t state = kTransitions[cls];
    size_t k = 1;
    // Stops on accept, on reject, or at the end of input. A byte that would reject is not
    // consumed, so it starts the next character. A lead the table rejects outright leaves k at 1.
    while (state != kAccept && state != kReject && k < available) {
        uint32_t next = kTransitions[state + kUtf8Table[p[k]]];
        if (next == kReject) break;
        code = (code << 6) | (p[k] & 0x3F);
        state = next;
        k++;
    }
    *length = k;
    // Example: C3 A9 accepts with code (3 << 6) | 0x29 = 0xE9 and length 2; E2 82 at the end of
    // input gives U+FFFD with length 2.
    return state == kAccept ? static_cast<char32_t>(code) : kReplacement;
}

// The bytes a new buffer takes for the `length` UTF-8 bytes at p: a unit for each byte that
// starts a sequence, as wide as the widest lead byte calls for, so that a well-formed text loads
// without the buffer growing, or moving as it widens (text that is not may still need more).
size_t utf8_room(const uint8_t* p, size_t length) {
    size_t continuations = 0;
    uint8_t widest = 0;
    const auto take = [&](uint8_t c) {
        continuations += (c & 0xC0) == 0x80;
        widest = std::max(widest, c);
    };
    size_t i = 0;
    // A word of eight bytes with no high bit set is all ASCII: it adds no continuation and cannot
    // raise widest to the 0xC4 that matters, so it is skipped whole.
    for (; i + 8 <= length; i += 8) {
        uint64_t x;
        std::memcpy(&x, p + i, sizeof x);
        if (x & 0x8080808080808080) {
            for (size_t k = 0; k < 8; k++) take(p[i + k]);
        }
    }
    for (; i < length; i++) take(p[i]);
    // A lead of F0 or above starts a code point above FFFF, so 4-byte units; C4 or above starts
    // one above FF, so 2-byte units (C2 and C3 reach only U+00FF). Example: 61 C3 A9 has one
    // continuation and widest C3, so unit 1 and 2 bytes; E2 82 AC gives 1 * 2 = 2 bytes.
    const size_t unit = widest >= 0xF0 ? 4 : widest >= 0xC4 ? 2 : 1;
    return (length - continuations) * unit;
}

// The end of the run of ASCII bytes from i (with `line_breaks`, of those other than CR), taken
// eight bytes at a time.
size_t ascii_run_end(const uint8_t* s, size_t i, size_t length, bool line_breaks) {
    constexpr uint64_t kOnes = 0x0101010101010101, kHigh = 0x8080808080808080;
    for (; i + 8 <= length; i += 8) {
        uint64_t x;
        std::memcpy(&x, s + i, sizeof x);
        uint64_t stop = x & kHigh;
        if (line_breaks) {
            // cr has a zero byte wherever x held CR. (cr - kOnes) & ~cr & kHigh is the zero-byte
            // test, which sets a high bit when any byte is zero, so a CR stops the run as a
            // non-ASCII byte does.
            const uint64_t cr = x ^ (kOnes * '\r');
            stop |= (cr - kOnes) & ~cr & kHigh;
        }
        // The word holding a stop byte is left at i; the byte loop then finds the exact position.
        if (stop) break;
    }
    while (i < length && s[i] < 0x80 && !(s[i] == '\r' && line_breaks)) i++;
    return i;
}

// With `lenient` nothing raises and nothing remains: a bad or cut sequence loads as U+FFFD.
template <class Source>
NodeId load_utf8_from(Source src, size_t length, NodeId dest, size_t* remainder,
                      bool line_breaks, bool lenient = false) {
    SeriesBuf* b;
    if (!dest) {
        // A new destination gets the room utf8_room gives, at least 1, for 1-byte units; it widens
        // as wider code points come.
        dest = memory::alloc_series(std::max<size_t>(utf8_room(src.get(), length), 1), 1, 0);
        b = memory::buf(dest);
    } else {
        // An existing destination is emptied and made ready for length units of 1 byte.
        b = prepare_dest(dest, length, 1);
    }
    uint32_t unit = b->unit();
    if (unit != 1 && unit != 2 && unit != 4) check_unit_fatal();
    // The remainder stays 0 unless a correct sequence is cut off at the end.
    if (remainder) *remainder = 0;
    size_t w = b->offset;  // write position, bytes from the data start
    const uint8_t* s = src.get();
    size_t i = 0;
    // A leading byte-order mark, EF BB BF, is skipped and never loaded.
    if (length >= 3 && s[0] == 0xEF && s[1] == 0xBB && s[2] == 0xBF) i = 3;
    while (i < length) {
        char32_t cp = s[i];
        size_t seq = 1;
        if (cp < 0x80 && !(cp == '\r' && line_breaks)) {
            // A run of ASCII: no decoding, no widening; one room check for the run.
            const size_t run = ascii_run_end(s, i + 1, length, line_breaks);
            const size_t n = run - i;
            if (w + n * unit > b->size) {
                // Growth is a quarter of the source length for 2-byte units and the whole length
                // otherwise, but never less than the run needs.
                const size_t growth = unit == 2 ? length / 4 : length;
                b->tail = w;
                b = memory::expand_series(dest, round16(b->size + std::max(growth, n * unit)));
                // The write position and the source pointer are both read again: the expansion may
                // move the destination and, for a series source, the source bytes as well.
                w = b->tail;
                s = src.get();
            }
            // Each ASCII byte of the run becomes one unit of the buffer's present width.
            widen_units(b->data() + w, unit, s + i, 1, n);
            w += n * unit;
            i = run;
            continue;
        }
        if (cp >= 0x80 && lenient) {
            cp = decode_char_lenient(s + i, length - i, &seq);
        } else if (cp >= 0x80) {
            // seq goes in as the bytes available and comes back as the sequence's length.
            seq = length - i;
            int32_t got = utf8_decode_char_checked(s + i, &seq);
            // A negative result is a correct sequence cut off by the end: its bytes are left as
            // the remainder for a later call, and loading stops. A malformed sequence raises
            // inside utf8_decode_char_checked instead.
            if (got < 0) {
                if (remainder) *remainder = length - i;
                break;
            }
            cp = static_cast<char32_t>(got);
        } else if (cp == '\r' && line_breaks) {
            if (i + 1 < length && s[i + 1] == '\n') {
                i++;
                continue;
            }
            cp = '\n';
        }
        i += seq;
        // Only a code point above FF can need a wider unit; when unit_for asks for more than the
        // buffer has, the buffer is widened before the write.
        if (cp > 0xFF && unit_for(cp) > unit) {
            b->tail = w;
            b = widen(dest, unit_for(cp));
            unit = b->unit();
            w = b->tail;
            s = src.get();
        }
        if (w + unit > b->size) {
            b = reserve_unit(dest, b, w, unit == 2 ? length / 4 : length);
            w = b->tail;
            s = src.get();
        }
        put_unit(b->data() + w, unit, cp);
        w += unit;
    }
    // tail ends at the last unit written, so any room past it is not part of the text.
    b->tail = w;
    return dest;
}

}  // namespace

// ---- UTF-8 ----

// Raises access invalid-utf8 with a binary! of the (up to 4) bytes from p.
void fire_invalid_utf8(const uint8_t* p, size_t available) {
    uint8_t bytes[4];
    // At most 4 bytes are shown, fewer when the input ends sooner.
    size_t n = available < 4 ? available : 4;
    std::memcpy(bytes, p, n);  // p may lie in a buffer that the allocation below moves
    NodeId node = memory::alloc_bytes(n);
    SeriesBuf* b = memory::buf(node);
    std::memcpy(b->data(), bytes, n);
    b->tail = b->offset + n;
    Cell arg{static_cast<uint32_t>(TypeId::Binary), 0, node, 0};
    fire(Err::InvalidUtf8, &arg);
}

// Decodes one sequence at p, which must be before end. It returns the pointer past the bytes read
// and sets *cp to the code point, or to -1 for a malformed or cut-off sequence. Unlike the lenient
// decoder, the byte that rejects is consumed.
const uint8_t* fast_decode_utf8_char(const uint8_t* p, const uint8_t* end, int32_t* cp) {
    uint32_t byte = *p++;
    uint32_t cls = kUtf8Table[byte];
    uint32_t code = (0xFFu >> cls) & byte;
    uint32_t state = kTransitions[cls];
    while (state != kAccept) {
        if (state == kReject || p == end) {
            *cp = -1;
            return p;
        }
        byte = *p++;
        code = (code << 6) | (byte & 0x3F);
        state = kTransitions[state + kUtf8Table[byte]];
    }
    *cp = static_cast<int32_t>(code);
    return p;
}

// Valid sequences and ASCII are copied byte for byte; each malformed or cut-off piece becomes the
// three bytes of U+FFFD, so the result is always well-formed UTF-8.
std::string lenient_utf8(const uint8_t* p, size_t length) {
    std::string out;
    out.reserve(length);
    const uint8_t* const end = p + length;
    while (p < end) {
        size_t seq = 1;
        // A real U+FFFD in the input also decodes to kReplacement, and it is written as the same
        // three bytes.
        if (*p >= 0x80 && decode_char_lenient(p, end - p, &seq) == kReplacement) {
            out += "\xEF\xBF\xBD";  // U+FFFD
        } else {
            out.append(reinterpret_cast<const char*>(p), seq);
        }
        p += seq;
    }
    return out;
}

// Counts characters: each ASCII byte counts one, and each stop of fast_decode_utf8_char counts
// one, well-formed or not.
size_t utf8_length(const uint8_t* start, const uint8_t* end) {
    size_t n = 0;
    int32_t cp;
    for (const uint8_t* p = start; p < end; n++)
        p = *p < 0x80 ? p + 1 : fast_decode_utf8_char(p, end, &cp);
    return n;
}

bool utf8_well_formed(const uint8_t* start, const uint8_t* end) {
    int32_t cp = 0;
    // The loop stops at the first bad sequence, leaving cp at -1; ASCII never touches cp, so an
    // empty or ASCII-only range is well formed.
    for (const uint8_t* p = start; p < end && cp >= 0;)
        p = *p < 0x80 ? p + 1 : fast_decode_utf8_char(p, end, &cp);
    return cp >= 0;
}

const uint8_t* utf8_skip_chars(const uint8_t* start, const uint8_t* end, size_t n) {
    const uint8_t* p = start;
    int32_t cp;
    // Moves past n characters, or stops at end if there are fewer; malformed bytes advance as
    // fast_decode_utf8_char does.
    for (; n > 0 && p < end; n--) p = *p < 0x80 ? p + 1 : fast_decode_utf8_char(p, end, &cp);
    return p;
}

// The length comes from the lead byte's top bits alone, without checking validity: F0..FF give 4,
// E0..EF 3, C0..DF 2, and ASCII or continuation bytes 0.
int utf8_lead_length(uint8_t lead) {
    if ((lead & 0xF0) == 0xF0) return 4;
    if ((lead & 0xE0) == 0xE0) return 3;
    if ((lead & 0xC0) == 0xC0) return 2;
    return 0;
}

int utf8_encoded_size(char32_t cp) {
    // A code point above kMaxCodePoint raises invalid-char with its value.
    if (cp <= 0x7F) return 1;
    if (cp <= 0x7FF) return 2;
    if (cp <= 0xFFFF) return 3;
    if (cp <= kMaxCodePoint) return 4;
    fire_int(Err::InvalidChar, static_cast<int32_t>(cp));
}

size_t utf8_size_of_units(const uint8_t* start, const uint8_t* end, uint32_t unit) {
    size_t size = 0;
    switch (unit) {
    case 1:
        // A 1-byte unit holds a code point up to FF: 1 UTF-8 byte below 80, otherwise 2. Example:
        // units 61 E9 need 3 bytes.
        for (const uint8_t* p = start; p < end; p++) size += *p < 0x80 ? 1 : 2;
        return size;
    case 2:
    case 4:
        for (const uint8_t* p = start; p < end; p += unit)
            size += utf8_encoded_size(string::get_char(p, unit));
        return size;
    default: check_unit_fatal();
    }
}

// Returns the bytes written, 1 to 4, so dest needs room for 4. Example: U+20AC gives 0xE0 | 2 =
// E2, 0x80 | (0x82 & 0x3F) = 82, 0x80 | 0x2C = AC.
int utf8_encode_char(char32_t cp, uint8_t* dest) {
    if (cp <= 0x7F) {
        dest[0] = static_cast<uint8_t>(cp);
        return 1;
    }
    if (cp <= 0x7FF) {
        dest[0] = static_cast<uint8_t>(0xC0 | (cp >> 6));
        dest[1] = static_cast<uint8_t>(0x80 | (cp & 0x3F));
        return 2;
    }
    if (cp <= 0xFFFF) {
        dest[0] = static_cast<uint8_t>(0xE0 | (cp >> 12));
        dest[1] = static_cast<uint8_t>(0x80 | ((cp >> 6) & 0x3F));
        dest[2] = static_cast<uint8_t>(0x80 | (cp & 0x3F));
        return 3;
    }
    if (cp <= kMaxCodePoint) {
        dest[0] = static_cast<uint8_t>(0xF0 | (cp >> 18));
        dest[1] = static_cast<uint8_t>(0x80 | ((cp >> 12) & 0x3F));
        dest[2] = static_cast<uint8_t>(0x80 | ((cp >> 6) & 0x3F));
        dest[3] = static_cast<uint8_t>(0x80 | (cp & 0x3F));
        return 4;
    }
    fire_int(Err::InvalidChar, static_cast<int32_t>(cp));
}

// Encodes into a local array, then copies only as many bytes as room allows, so a character can be
// cut. It returns the bytes copied, or 0 above kMaxCodePoint rather than raising.
int utf8_encode_char_bounded(char32_t cp, uint8_t* dest, size_t room) {
    if (cp > kMaxCodePoint) return 0;
    uint8_t bytes[4];
    int n = utf8_encode_char(cp, bytes);
    int written = 0;
    for (int k = 0; k < n && room > static_cast<size_t>(k); k++) dest[written++] = bytes[k];
    return written;
}

// *length brings in the bytes available and takes out the sequence's length. A malformed sequence
// raises invalid-utf8 with its bytes. A correct start cut off by the end returns -1, with *length
// set to what the lead byte calls for.
int32_t utf8_decode_char_checked(const uint8_t* p, size_t* length) {
    const size_t available = *length;
    uint32_t byte = p[0];
    if (byte < 0x80) {
        *length = 1;
        return static_cast<int32_t>(byte);
    }
    uint32_t cls = kUtf8Table[byte];
    uint32_t code = (0xFFu >> cls) & byte;
    uint32_t state = kTransitions[cls];
    if (state == kReject) fire_invalid_utf8(p, available);
    size_t k = 1;
    while (state != kAccept) {
        if (k == available) {  // a correct start of a sequence that the input cuts off
            *length = static_cast<size_t>(utf8_lead_length(static_cast<uint8_t>(p[0])));
            return -1;
        }
        byte = p[k++];
        state = kTransitions[state + kUtf8Table[byte]];
        if (state == kReject) fire_invalid_utf8(p, available);
        code = (code << 6) | (byte & 0x3F);
    }
    *length = k;
    return static_cast<int32_t>(code);
}

// ---- Widening ----

SeriesBuf* widen(NodeId node, uint32_t new_unit) {
    SeriesBuf* b = memory::buf(node);
    const uint32_t unit = b->unit();
    if (unit != 1 && unit != 2 && unit != 4) check_unit_fatal();
    if (new_unit != 2 && new_unit != 4) check_unit_fatal();
    // A width no greater than the present one leaves the buffer as it is, so text is never
    // narrowed here.
    if (new_unit <= unit) return b;
    const size_t used = b->used();
    const size_t count = used / unit;
    const size_t needed = count * new_unit + new_unit;  // room for one more unit
    // Example: 10 units widened from 1 to 2 need 22 bytes, grown to 32 when the room after the
    // offset is short.
    if (b->size - b->offset < needed) b = memory::expand_series(node, round16(needed));
    uint8_t* base = b->offset_ptr();
    widen_units(base, new_unit, base, unit, count);  // from the back: no unit is overwritten unread
    b->tail = b->offset + count * new_unit;
    // The unit is written into the bits of kUnitMask only after the copy, so the buffer reads at
    // the new width from here on.
    b->flags = (b->flags & ~memory::kUnitMask) | new_unit;
    return b;
}

// ---- Loading ----

NodeId load_utf8(const uint8_t* src, size_t length, NodeId dest, size_t* remainder,
                 bool line_breaks) {
    return load_utf8_from(PtrSource{src}, length, dest, remainder, line_breaks);
}

NodeId load_utf8_series(NodeId src, size_t start, size_t length, NodeId dest, size_t* remainder,
                        bool line_breaks) {
    return load_utf8_from(SeriesSource{src, start}, length, dest, remainder, line_breaks);
}

NodeId load_utf8_into(const uint8_t* src, size_t length, Cell* text, size_t* remainder) {
    // Loads into the text cell's own series, with no line-break handling.
    return load_utf8(src, length, cell::node(text), remainder, false);
}

NodeId load_utf8_new(const uint8_t* src, size_t length) {
    // A new series with no remainder reported, so a text cut off at the end simply stops before
    // the cut sequence.
    return load_utf8(src, length, 0, nullptr, false);
}

NodeId decode_utf8_lenient(const uint8_t* src, size_t length) {
    // A new series in which every bad sequence becomes U+FFFD; it never raises and leaves no
    // remainder.
    return load_utf8_from(PtrSource{src}, length, 0, nullptr, false, true);
}

// Any surrogate D800..DFFF returns 4 at once, since a pair stands for a code point above FFFF; any
// unit above FF gives 2; otherwise 1.
uint32_t utf16_unit_scan(const char16_t* src, size_t units) {
    uint32_t unit = 1;
    for (size_t i = 0; i < units; i++) {
        uint32_t high = static_cast<uint32_t>(src[i]) >> 8;
        if (high >= 0xD8 && high <= 0xDF) return 4;
        if (high) unit = 2;
    }
    return unit;
}

NodeId load_utf16le(const char16_t* src, size_t units, Cell* dest, bool line_breaks) {
    // With no source, the text is in the destination cell's conversion cache: hold its node.
    const NodeId cache = (src || !dest) ? 0 : dest->w3;
    auto source = [&]() -> const char16_t* {
        // Re-read on each use, as the allocation below may move the cache's buffer.
        return cache ? reinterpret_cast<const char16_t*>(memory::buf(cache)->data()) : src;
    };
    // With neither a source nor a cache, the text loads empty.
    if (!src && !cache) units = 0;
    const uint32_t unit = units ? utf16_unit_scan(source(), units) : 1;
    NodeId node;
    SeriesBuf* b;
    if (!dest) {
        node = memory::alloc_series(units, unit, 0);
        b = memory::buf(node);
    } else {
        node = cell::node(dest);
        b = prepare_dest(node, units, unit);
        // The destination takes the width the scan found before anything is written.
        b->flags = (b->flags & ~memory::kUnitMask) | unit;
    }
    b->flags |= memory::kUtf16Loaded;
    const char16_t* s = source();
    uint8_t* out = b->offset_ptr();
    size_t w = 0;
    for (size_t i = 0; i < units; i++) {
        char32_t cp = s[i];
        // With line_breaks every CR is dropped, not only one before an LF.
        if (cp == '\r' && line_breaks) continue;
        // Pairs are joined only at unit 4, and a high surrogate without a low one after it becomes
        // U+FFFD. Example: D83D DE00 -> ((0x3D << 10) | 0x200) + 0x10000 = 0x1F600.
        if (unit == 4 && cp >= 0xD800 && cp <= 0xDBFF) {
            if (i + 1 < units && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
                cp = (((cp & 0x3FF) << 10) | (s[i + 1] & 0x3FF)) + 0x10000;
                i++;
            } else {
                cp = kReplacement;
            }
        }
        put_unit(out + w, unit, cp);
        w += unit;
    }
    b->tail = b->offset + w;
    return node;
}

char32_t cp1251_to_unicode(uint8_t byte) {
    if (byte < 0x80) return byte;
    // Example: 0xC1 -> 0x410 + 1 = U+0411.
    if (byte >= 0xC0) return 0x410 + (byte - 0xC0);
    return kCp1251High[byte - 0x80];
}

NodeId load_cp1251(const uint8_t* src, size_t length, Cell* dest, bool line_breaks) {
    NodeId node;
    SeriesBuf* b;
    if (!dest) {
        // One byte is one character, so a new series starts with length 1-byte units, at least 1.
        node = memory::alloc_series(length ? length : 1, 1, 0);
        b = memory::buf(node);
    } else {
        node = cell::node(dest);
        b = prepare_dest(node, length, 1);
    }
    uint32_t unit = b->unit();
    if (unit != 1 && unit != 2 && unit != 4) check_unit_fatal();
    size_t w = b->offset;
    for (size_t i = 0; i < length; i++) {
        char32_t cp = cp1251_to_unicode(src[i]);
        if (cp == '\r' && line_breaks) {
            // A CR before an LF is dropped, and the LF is loaded next; a CR on its own becomes LF.
            if (i + 1 < length && src[i + 1] == '\n') continue;
            cp = '\n';
        }
        if (unit_for(cp) > unit) {
            b->tail = w;
            b = widen(node, unit_for(cp));
            unit = b->unit();
            w = b->tail;
        }
        if (w + unit > b->size) {
            b = reserve_unit(node, b, w, unit == 2 ? length / 4 : length);
            w = b->tail;
        }
        put_unit(b->data() + w, unit, cp);
        w += unit;
    }
    b->tail = w;
    return node;
}

// ---- Converting out ----

uint8_t* scratch_buffer_reserve(Cell* text, size_t size) {
    // w3 of the text cell holds the node of its conversion buffer, made on first use and reused
    // afterwards.
    NodeId cache = text->w3;
    if (!cache) {
        cache = memory::alloc_bytes(round16(size ? size : 1));
        text->w3 = cache;  // text is not in a series buffer: it stays where it is
    } else if (memory::buf(cache)->size < size) {
        memory::buf(cache)->tail = memory::buf(cache)->offset;  // nothing to carry over
        memory::expand_series(cache, round16(size));
    }
    SeriesBuf* b = memory::buf(cache);
    // Offset and tail go back to zero, so the caller writes into an empty buffer of at least size
    // bytes.
    b->offset = 0;
    b->tail = 0;
    return b->data();
}

// Encodes up to *length characters, or all of them when *length is negative, into the conversion
// buffer with a zero byte after. *length comes back as the bytes written, not counting the zero.
NodeId string_to_utf8_part(Cell* text, int32_t* length, bool line_breaks) {
    int32_t n = string::length(text);
    if (*length >= 0 && *length < n) n = *length;
    uint32_t unit = string::unit_of(text);
    // The most bytes a character can take: 2 for 1-byte units (an LF written as CR LF is also 2),
    // 3 for 2-byte, 4 for 4-byte; the extra character is the terminator. Example: 5 characters of
    // unit 2 need 3 * 6 = 18 bytes.
    size_t reserve = (unit == 4 ? 4 : unit + 1) * (static_cast<size_t>(n) + 1);
    uint8_t* out = scratch_buffer_reserve(text, reserve);
    const uint8_t* p = string::rs_head(text);  // after the last allocation
    size_t w = 0;
    for (int32_t i = 0; i < n; i++, p += unit) {
        char32_t cp = string::get_char(p, unit);
        if (cp == '\n' && line_breaks) out[w++] = '\r';
        w += static_cast<size_t>(utf8_encode_char(cp, out + w));
    }
    out[w] = 0;
    NodeId cache = text->w3;
    memory::buf(cache)->tail = w;
    *length = static_cast<int32_t>(w);
    return cache;
}

const char* string_to_utf8_ptr(Cell* text, int32_t* length, bool line_breaks) {
    NodeId cache = string_to_utf8_part(text, length, line_breaks);
    return reinterpret_cast<const char*>(memory::buf(cache)->data());
}

const char* string_to_utf8(Cell* text, int32_t* length) {
    return string_to_utf8_ptr(text, length, false);
}

// Writes into caller memory with no bound, so dest must hold the whole encoding and the zero when
// terminate is set; a negative limit takes every character.
size_t string_write_utf8(const Cell* text, uint8_t* dest, int32_t limit, bool terminate) {
    int32_t n = string::length(text);
    if (limit >= 0 && limit < n) n = limit;
    uint32_t unit = string::unit_of(text);
    const uint8_t* p = string::head_ptr(text);
    size_t w = 0;
    for (int32_t i = 0; i < n; i++, p += unit)
        w += static_cast<size_t>(utf8_encode_char(string::get_char(p, unit), dest + w));
    if (terminate) dest[w] = 0;
    return w;
}

size_t string_write_utf8_bounded(const Cell* text, uint8_t* dest, size_t room, int32_t limit,
                                 bool terminate) {
    int32_t n = string::length(text);
    // Here a limit of 0 or less takes every character, and once room is used up the later
    // characters write nothing.
    if (limit > 0 && limit < n) n = limit;
    uint32_t unit = string::unit_of(text);
    const uint8_t* p = string::head_ptr(text);
    size_t w = 0;
    for (int32_t i = 0; i < n; i++, p += unit) {
        int k = utf8_encode_char_bounded(string::get_char(p, unit), dest + w, room);
        w += static_cast<size_t>(k);
        room -= static_cast<size_t>(k);
    }
    if (terminate) dest[w] = 0;
    return w;
}

// Extra bytes beyond two per character: 2 for each LF, room for a CR before it, and 2 for each
// code point above FFFF, its second surrogate.
size_t utf16_extra_size(const uint8_t* start, const uint8_t* end, uint32_t unit) {
    size_t extra = 0;
    for (const uint8_t* p = start; p < end; p += unit) {
        char32_t cp = string::get_char(p, unit);
        if (cp == '\n' || cp > 0xFFFF) extra += 2;
    }
    return extra;
}

const char16_t* string_to_utf16_part(Cell* text, int32_t* count, bool line_breaks) {
    int32_t n = string::length(text);
    if (*count >= 0 && *count < n) n = *count;
    uint32_t unit = string::unit_of(text);
    const uint8_t* head = string::rs_head(text);
    // The bytes the n characters span, found by shifting the count by the unit's shift.
    const size_t used = static_cast<size_t>(n) << string::unit_shift(unit);
    size_t extra = utf16_extra_size(head, head + used, unit);
    // Example: "a\nb" with line breaks needs 6 + 2 + 2 = 10 bytes, exactly the units a, CR, LF, b
    // and the zero.
    uint8_t* bytes = scratch_buffer_reserve(text, 2 * static_cast<size_t>(n) + 2 + extra);
    auto* out = reinterpret_cast<char16_t*>(bytes);
    const uint8_t* p = string::rs_head(text);  // after the last allocation
    size_t w = 0;
    for (int32_t i = 0; i < n; i++, p += unit) {
        char32_t cp = string::get_char(p, unit);
        if (cp == '\n' && line_breaks) out[w++] = u'\r';
        // A code point above kMaxCodePoint makes the whole conversion give nullptr.
        if (cp > kMaxCodePoint) return nullptr;
        w += static_cast<size_t>(utf16_encode_char(cp, out + w));
    }
    out[w] = 0;
    memory::buf(text->w3)->tail = 2 * w;
    *count = static_cast<int32_t>(w);
    return out;
}

// The whole text, with every LF written as CR LF.
const char16_t* string_to_utf16(Cell* text) {
    int32_t count = -1;
    return string_to_utf16_part(text, &count, true);
}

// Each byte becomes one unit, so bytes 80..FF map to U+0080..U+00FF; dest must hold the string's
// length plus one units.
void ascii_to_utf16(const char* text, char16_t* dest) {
    while (*text) *dest++ = static_cast<char16_t>(static_cast<uint8_t>(*text++));
    *dest = 0;
}

// Returns the units written, or 0 above kMaxCodePoint. Example: U+1F600 gives v = 0xF600, then
// D800 + 0x3D = D83D and DC00 + 0x200 = DE00.
int utf16_encode_char(char32_t cp, char16_t* dest) {
    if (cp <= 0xFFFF) {
        dest[0] = static_cast<char16_t>(cp);
        return 1;
    }
    if (cp <= kMaxCodePoint) {
        char32_t v = cp - 0x10000;
        dest[0] = static_cast<char16_t>(0xD800 + (v >> 10));
        dest[1] = static_cast<char16_t>(0xDC00 + (v & 0x3FF));
        return 2;
    }
    return 0;
}

}  // namespace nuv::unicode
