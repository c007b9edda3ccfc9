// The NUVBIN layout the writers and the reader share: the header, the marker bytes of the
// compact form, the header-word bits of the standard form, and the primitives of their fields.
// Only the nuvbin sources include it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "runtime/cell.h"
#include "runtime/datatypes/money.h"

namespace nuv::nuvbin {

using T = TypeId;

constexpr uint8_t kMagic[6] = {'N', 'U', 'V', 'B', 'I', 'N'};
constexpr size_t kHeaderBytes = 8;  // magic, version, flags
constexpr uint8_t kFlagCompact = 1, kFlagPacked = 2, kFlagSymbols = 4;
constexpr uint8_t kNewLineByte = 0xC0, kSharedByte = 0xC1, kTrueByte = 0xC2, kFalseByte = 0xC3,
                  kDefinitionByte = 0xC4, kReferenceByte = 0xFF;
constexpr uint8_t kSmallInteger = 0x80;  // 0x80 + n for integer! 0..63
constexpr uint8_t kFlagF = 0x40;
constexpr uint32_t kMaxPath = 65536;
// Header-word bits of the standard form.
constexpr uint32_t kStdShared = 1u << 19, kStdGlobal = 1u << 25, kStdNewLine = 1u << 31;
constexpr uint32_t kStdMoneySign = 1u << 22, kStdComplemented = 1u << 23, kStdHandlers = 1u << 24;
constexpr uint32_t kStdSourceShift = 16;  // an op!'s underlying type
// Context flags as the compact form holds them; the standard header keeps them higher up.
constexpr uint8_t kContextKind = 3, kContextOnStack = 4, kContextSelf = 8, kContextValues = 16;
// The fields of an error! a document holds: arg1, arg2, arg3, near, where, stack.
constexpr int32_t kErrorFields = 6;
constexpr int32_t kNoClass = -1;  // the class of a decoded object: it shares no layout
constexpr uint32_t kStdReference = 255;

constexpr bool is_block_kind(T t) {
    return t == T::Block || t == T::Paren || t == T::Path || t == T::LitPath ||
           t == T::SetPath || t == T::GetPath;
}
constexpr bool is_text_kind(T t) {
    return t == T::String || t == T::File || t == T::Url || t == T::Tag || t == T::Email ||
           t == T::Ref;
}
// Types no document holds: writing one or reading its id raises no-codec.
inline bool is_refused(T t) {
    return t == T::Routine || t == T::Triple || t == T::Handle || t == T::Port || t == T::Event;
}

inline uint32_t zigzag(int32_t n) {
    return (static_cast<uint32_t>(n) << 1) ^ static_cast<uint32_t>(n >> 31);
}
inline int32_t unzigzag(uint32_t u) { return static_cast<int32_t>((u >> 1) ^ (0u - (u & 1))); }

inline void put_varint(std::vector<uint8_t>* out, size_t u) {
    while (u >= 0x80) {
        out->push_back(static_cast<uint8_t>(u | 0x80));
        u >>= 7;
    }
    out->push_back(static_cast<uint8_t>(u));
}
inline void put_u32(std::vector<uint8_t>* out, size_t u) {
    for (int i = 0; i < 4; i++) out->push_back(static_cast<uint8_t>(u >> (8 * i)));
}

// Values whose whole payload lives in the cell, written field by field in the documented
// layouts (never as our memory holds them).
inline bool is_immediate(T t) {
    return t == T::Datatype || t == T::Typeset || t == T::Tuple || t == T::Date ||
           t == T::Time || t == T::Money || t == T::Point2D || t == T::Point3D;
}

// The 12 payload bytes of a money! value: the currency index, then the 11 bytes of packed
// digits, most significant first.
constexpr size_t kMoneyBytes = 12;
inline void money_bytes(const Cell* v, uint8_t* out) {
    out[0] = static_cast<uint8_t>(money::currency_of(v));
    std::memcpy(out + 1, reinterpret_cast<const uint8_t*>(v) + 5, kMoneyBytes - 1);
}
// The 12 bytes of a typeset!'s bitmap: type t is bit 0x80 >> (t mod 8) of byte t div 8.
constexpr size_t kTypesetBytes = 12;
inline void typeset_bytes(const Cell* v, uint8_t* out) {
    std::memcpy(out, &v->w1, kTypesetBytes);
}
// The three little-endian words of a 12-byte payload.
inline void payload_words(const uint8_t* bytes, uint32_t* words) {
    for (int w = 0; w < 3; w++) {
        words[w] = 0;
        for (int i = 0; i < 4; i++) words[w] |= static_cast<uint32_t>(bytes[4 * w + i]) << (8 * i);
    }
}

// A block! over the node, at its head.
inline Cell block_of(NodeId node) { return Cell{static_cast<uint32_t>(T::Block), 0, node, 0}; }

}  // namespace nuv::nuvbin
