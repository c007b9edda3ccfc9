// The 62 polymorphic actions: their numbers and the calling convention of each slot.
// Slot functions receive cells on the argument stack (which never moves) and return either a
// result cell, a count, or nothing (the result is left in arguments[0]). An absent optional
// cell is passed as nullptr; counts use -1 for "not given".
#pragma once
#include <cstdint>

#include "runtime/cell.h"

namespace nuv {

using SymId = uint32_t;  // index in the symbol table

// Comparison operation codes passed to the compare slot.
enum class CompareOp : int32_t {
    // The compare slot gets one of these as its op argument. Each number is written out, running 0
    // to 12 with no gap, so a code keeps its value wherever it is passed as the int32_t beneath
    // the enum.
    Equal = 0,
    NotEqual = 1,
    StrictEqual = 2,
    Lesser = 3,
    LesserOrEqual = 4,
    Greater = 5,
    GreaterOrEqual = 6,
    SortCase = 7,       // sort order, case-insensitive
    SortStrict = 8,     // sort order, case-sensitive
    Same = 9,
    WordsCase = 10,     // word! and lit-word! as one kind, case-sensitive
    Words = 11,         // the same, case-insensitive
    FindEqual = 12,     // the equality of find, select and the block operations
};
// This value is -2, an int32_t like the compare slot's answer. Being negative, it can never equal
// one of the CompareOp codes above, which run 0 to 12.
inline constexpr int32_t kNotComparable = -2;

// Arithmetic operation codes shared by every numeric dispatcher (and logic!'s bitwise slots).
enum class ArithOp : int32_t {
    // Codes 0-4 are arithmetic and 5-7 are bitwise, all in one sequence. One dispatcher taking an
    // ArithOp can therefore serve both kinds of slot, and each code names just one operation.
    Add = 0,
    Subtract = 1,
    Multiply = 2,
    Divide = 3,
    Remainder = 4,
    Or = 5,
    And = 6,
    Xor = 7,
};
// Set operation codes the set natives pass to a series' set operation.
enum class SetOp : int32_t {
    // Set codes start at 8, right after ArithOp's Xor = 7, so no SetOp shares a number with any
    // ArithOp. A raw int32_t such as 9 can only be Union, never an arithmetic code.
    Unique = 8,
    Union = 9,
    Intersect = 10,
    Exclude = 11,
    Difference = 12,
};
// This is the largest value an int32_t holds (2^31 - 1). The Form and Mold slots take their budget
// as an int32_t, so no budget passed to them can exceed it.
inline constexpr int32_t kNoLimit = 2147483647;  // form and mold budget without /part

namespace slot {
using Make = Cell* (*)(Cell* proto, Cell* spec, TypeId type);
using Random = Cell* (*)(Cell* value, bool seed, bool secure, bool only);
using Reflect = void (*)(Cell* value, SymId field);
using Form = int32_t (*)(Cell* value, Cell* buffer, Cell* part, int32_t budget);
using Mold = int32_t (*)(Cell* value, Cell* buffer, bool only, bool all, bool flat, Cell* part,
                         int32_t budget, int32_t indent);
using PathAccess = const Cell* (*)(Cell* parent, Cell* element, Cell* value, Cell* path,
                             Cell* grandparent, Cell* element_cell, int32_t position,
                             bool case_, bool get, bool last, bool notify);
using Reserved = void (*)();
using Compare = int32_t (*)(Cell* a, Cell* b, CompareOp op);
using Stack = void (*)();  // reads arguments[0..1], result in arguments[0]
using Unary = void (*)(Cell* value);
using Predicate = bool (*)(Cell* value);
using Round = void (*)(Cell* value, Cell* scale, bool even, bool down, bool half_down,
                       bool floor, bool ceiling, bool half_ceiling);
using Insert = Cell* (*)(Cell* series, Cell* value, int32_t part, bool only, int32_t dup,
                         bool append);
using Change = Cell* (*)(Cell* series, Cell* value, int32_t part, bool only, int32_t dup);
using UnaryResult = Cell* (*)(Cell* value);
using Copy = Cell* (*)(Cell* series, Cell* result, Cell* part, bool deep, Cell* types);
using Find = Cell* (*)(Cell* series, Cell* value, Cell* part, bool only, bool case_, bool same,
                       bool any, Cell* with, Cell* skip, bool last, bool reverse, bool tail,
                       bool match);
using Length = int32_t (*)(Cell* value);
using Move = void (*)(Cell* origin, Cell* target, Cell* part);
using Pick = const Cell* (*)(Cell* series, int32_t index, Cell* index_arg);
using Poke = Cell* (*)(Cell* series, int32_t index, Cell* value, Cell* index_arg);
using Put = Cell* (*)(Cell* target, Cell* key, Cell* value, bool case_);
using Remove = Cell* (*)(Cell* series, Cell* part, Cell* key);
using Reverse = Cell* (*)(Cell* series, Cell* part, Cell* skip);
using Select = const Cell* (*)(Cell* series, Cell* value, Cell* part, bool only, bool case_,
                         bool same, bool any, Cell* with, Cell* skip, bool last, bool reverse);
using Sort = Cell* (*)(Cell* series, bool case_, Cell* skip, Cell* compare, Cell* part, bool all,
                       bool reverse, bool stable);
using Swap = Cell* (*)(Cell* a, Cell* b);
using Take = Cell* (*)(Cell* series, Cell* part, bool deep, bool last);
using Trim = Cell* (*)(Cell* series, bool head, bool tail, bool auto_, bool lines, bool all,
                       Cell* with);
using Open = Cell* (*)(Cell* port, bool new_, bool read, bool write, bool seek, Cell* allow);
using Read = Cell* (*)(Cell* source, Cell* part, Cell* seek, bool binary, bool lines, bool info,
                       Cell* as);
using Rename = Cell* (*)(Cell* from, Cell* to);
using Write = Cell* (*)(Cell* target, Cell* data, bool binary, bool lines, bool info,
                        bool append, Cell* part, Cell* seek, Cell* allow, Cell* as);
}  // namespace slot

// X(number, Enumerator, field, slot type), in action order: the numbers are stated here alone.
// Each action's word, entry and spec are its row in runtime/evaluator/actions_table.cpp.
#define NUV_ACTIONS(X)                                                      \
    X(1, Make, make, slot::Make)                                            \
    X(2, Random, random, slot::Random)                                      \
    X(3, Reflect, reflect, slot::Reflect)                                   \
    X(4, To, to, slot::Make)                                                \
    X(5, Form, form, slot::Form)                                            \
    X(6, Mold, mold, slot::Mold)                                            \
    X(7, PathAccess, path_access, slot::PathAccess)                         \
    X(8, Reserved, reserved, slot::Reserved)                                \
    X(9, Compare, compare, slot::Compare)                                   \
    X(10, Absolute, absolute, slot::Stack)                                  \
    X(11, Add, add, slot::Stack)                                            \
    X(12, Divide, divide, slot::Stack)                                      \
    X(13, Multiply, multiply, slot::Stack)                                  \
    X(14, Negate, negate, slot::Unary)                                      \
    X(15, Power, power, slot::Stack)                                        \
    X(16, Remainder, remainder, slot::Stack)                                \
    X(17, Round, round, slot::Round)                                        \
    X(18, Subtract, subtract, slot::Stack)                                  \
    X(19, EvenQ, even_q, slot::Predicate)                                   \
    X(20, OddQ, odd_q, slot::Predicate)                                     \
    X(21, And, and_, slot::Stack)                                           \
    X(22, Complement, complement, slot::Unary)                              \
    X(23, Or, or_, slot::Stack)                                             \
    X(24, Xor, xor_, slot::Stack)                                           \
    X(25, Append, append, slot::Insert)                                     \
    X(26, At, at, slot::Stack)                                              \
    X(27, Back, back, slot::Stack)                                          \
    X(28, Change, change, slot::Change)                                     \
    X(29, Clear, clear, slot::Unary)                                        \
    X(30, Copy, copy, slot::Copy)                                           \
    X(31, Find, find, slot::Find)                                           \
    X(32, Head, head, slot::Stack)                                          \
    X(33, HeadQ, head_q, slot::Stack)                                       \
    X(34, IndexQ, index_q, slot::Stack)                                     \
    X(35, Insert, insert, slot::Insert)                                     \
    X(36, LengthQ, length_q, slot::Length)                                  \
    X(37, Move, move, slot::Move)                                           \
    X(38, Next, next, slot::Stack)                                          \
    X(39, Pick, pick, slot::Pick)                                           \
    X(40, Poke, poke, slot::Poke)                                           \
    X(41, Put, put, slot::Put)                                              \
    X(42, Remove, remove, slot::Remove)                                     \
    X(43, Reverse, reverse, slot::Reverse)                                  \
    X(44, Select, select, slot::Select)                                     \
    X(45, Sort, sort, slot::Sort)                                           \
    X(46, Skip, skip, slot::Stack)                                          \
    X(47, Swap, swap, slot::Swap)                                           \
    X(48, Tail, tail, slot::Stack)                                          \
    X(49, TailQ, tail_q, slot::Stack)                                       \
    X(50, Take, take, slot::Take)                                           \
    X(51, Trim, trim, slot::Trim)                                           \
    X(52, Create, create, slot::UnaryResult)                                \
    X(53, Close, close, slot::UnaryResult)                                  \
    X(54, Delete, delete_, slot::UnaryResult)                               \
    X(55, Modify, modify, slot::Put)                                        \
    X(56, Open, open, slot::Open)                                           \
    X(57, OpenQ, open_q, slot::UnaryResult)                                 \
    X(58, Query, query, slot::UnaryResult)                                  \
    X(59, Read, read, slot::Read)                                           \
    X(60, Rename, rename, slot::Rename)                                     \
    X(61, Update, update, slot::UnaryResult)                                \
    X(62, Write, write, slot::Write)

// The enum is backed by one byte, which holds the table's numbers 1 to 62. No enumerator is 0, so
// a zeroed ActionId is none of the listed actions.
enum class ActionId : uint8_t {
// Each table row becomes `Enumerator = number,`, so the values come from the row's first column
// alone. For example, the Make row gives Make = 1 and the Write row gives Write = 62.
#define NUV_ACTION_ENUM(n, name, field, type) name = n,
    // The table expands between the enum's braces, and the helper macro is undefined right after.
    // Its name therefore does not reach files that include this header.
    NUV_ACTIONS(NUV_ACTION_ENUM)
#undef NUV_ACTION_ENUM
};

// The table's rows are numbered 1 to 62 in order with no gap, so this count is also the highest
// action number. An ActionId made from n is one of the table's actions when 1 <= n <=
// kActionCount.
inline constexpr int kActionCount = 62;
// Each row expands to `+1` and ignores its columns. `0 NUV_ACTIONS(NUV_ACTION_COUNT)` thus becomes
// `0 +1 +1 ...`, one term per row, summing to 62 here.
#define NUV_ACTION_COUNT(n, name, field, type) +1
// Adding or dropping a row without changing kActionCount stops the build at this assertion. The
// check counts rows only and does not look at the numbers in their first column.
static_assert(0 NUV_ACTIONS(NUV_ACTION_COUNT) == kActionCount);
#undef NUV_ACTION_COUNT

// The reserved number is 8, from the Reserved row, whose slot type slot::Reserved takes no
// arguments and returns nothing.
const char* action_word(ActionId a);  // "" for the reserved number

}  // namespace nuv
