// The natives table: the 107 built-in functions that are not actions, by native index. A
// native! value names its entry by index; the caller leaves the arguments on the argument stack
// (arguments[0] the first and the result slot, refinement arguments included) and the native
// leaves its result in arguments[0].
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "runtime/cell.h"
#include "runtime/datatypes/native.h"
#include "runtime/evaluator/boot_definitions.h"

namespace nuv::natives {

// The entry of a native. With `check` set the native first checks each argument (and each used
// refinement's argument) against its spec's typeset, raising script expect-arg; otherwise the
// caller has. `refinements`: one per refinement of the spec, in order, as for actions: -1 when
// not used, else the stack position of its argument or any non-negative value for a flag.
// Natives that evaluate code reset the argument top to the base first, so the nested
// evaluation's result lands in the same slot.
using Entry = void (*)(bool check, const int32_t* refinements);

// The natives by index, each number stated here once; a native! value names its entry by it.
enum class NativeId : uint8_t {
    If = 1,
    Unless = 2,
    Either = 3,
    Any = 4,
    All = 5,
    While = 6,
    Until = 7,
    Loop = 8,
    Repeat = 9,
    Forever = 10,
    Foreach = 11,
    Forall = 12,
    RemoveEach = 13,
    Func = 14,
    Function = 15,
    Does = 16,
    Has = 17,
    Switch = 18,
    Case = 19,
    Do = 20,
    Get = 21,
    Set = 22,
    Print = 23,
    Prin = 24,
    IsEqual = 25,
    IsNotEqual = 26,
    IsStrictEqual = 27,
    IsLesser = 28,
    IsGreater = 29,
    IsLesserOrEqual = 30,
    IsGreaterOrEqual = 31,
    IsSame = 32,
    Not = 33,
    IsType = 34,
    Reduce = 35,
    Compose = 36,
    Stats = 37,
    Bind = 38,
    In = 39,
    Parse = 40,
    Union = 41,
    Intersect = 42,
    Unique = 43,
    Difference = 44,
    Exclude = 45,
    IsComplement = 46,
    Dehex = 47,
    Enhex = 48,
    IsNegative = 49,
    IsPositive = 50,
    Max = 51,
    Min = 52,
    Shift = 53,
    ToHex = 54,
    Sine = 55,
    Cosine = 56,
    Tangent = 57,
    Arcsine = 58,
    Arccosine = 59,
    Arctangent = 60,
    Arctangent2 = 61,
    IsNan = 62,
    Log2 = 63,
    Log10 = 64,
    LogE = 65,
    Exp = 66,
    SquareRoot = 67,
    Construct = 68,
    IsValue = 69,
    Try = 70,
    Uppercase = 71,
    Lowercase = 72,
    AsPair = 73,
    AsPoint2D = 74,
    AsPoint3D = 75,
    AsMoney = 76,
    Break = 77,
    Continue = 78,
    Exit = 79,
    Return = 80,
    Throw = 81,
    Catch = 82,
    Extend = 83,
    Debase = 84,
    ToLocalFile = 85,
    Wait = 86,
    Checksum = 87,
    Unset = 88,
    NewLine = 89,
    IsNewLine = 90,
    Enbase = 91,
    IsContext = 92,
    SetEnv = 93,
    GetEnv = 94,
    ListEnv = 95,
    Now = 96,
    IsSign = 97,
    As = 98,
    Call = 99,
    IsZero = 100,
    IsSize = 101,
    Browse = 102,
    Compress = 103,
    Decompress = 104,
    Recycle = 105,
    Transcode = 106,
    Apply = 107,
    End,  // one past the last: a new native's enumerator goes before it
};

inline constexpr int32_t kNativeCount = static_cast<int32_t>(NativeId::End) - 1;
inline constexpr int32_t kTableSlots = native::kNativeSlots;
static_assert(kNativeCount < kTableSlots);

// A native as the module that holds its body gives it: the word, the spec block as Nuv text
// (the doc string first, tabs and line breaks as the boot image holds them), the entry and the
// index. Each such module ends with its rows; the table and the natives unit of the boot image
// are made from them.
struct Row {
    const char* word;
    const char* spec;
    Entry entry;
    NativeId id;
};

// Whether each row's index lies in 1 .. kNativeCount and no two rows share one: each module
// checks its rows with it at compile time. That the modules together take every index once,
// the natives unit checks as the build makes the boot image (definitions).
template <size_t N>
consteval bool indexes_fit(const Row (&rows)[N]) {
    bool taken[kNativeCount + 1]{};
    for (const Row& row : rows) {
        const auto index = static_cast<int32_t>(row.id);
        if (index < 1 || index > kNativeCount || taken[index]) return false;
        taken[index] = true;
    }
    return true;
}

// Makes the empty table and the scratch block, then registers the evaluator's natives. Runs once,
// after the actions table and before the boot image is loaded.
void init();
// Puts each row's entry in the slot of its index. A layer above the evaluator registers its own
// natives this way when it starts up, after init. A slot another row holds ends the process.
void register_rows(std::span<const Row> rows);
// Puts a higher layer's entry in the slot of a registered native and answers the entry it
// replaces, so that the layer can extend it.
Entry install(NativeId id, Entry entry);
// Natives registered so far; once every layer has started, kNativeCount.
int32_t count();
// The entry of the 1-based index, nullptr for an index no row has registered.
Entry entry(int32_t index);
// The block of 32 cells, in the root block, that print and prin reduce a block into.
Cell* scratch();
// The word of a registered native, "" for one no row has registered.
const char* native_word(NativeId id);
// The boot definitions of the natives unit (boot_definitions.h), one for each index in order,
// from the registered rows. An index no row has ends the process.
std::vector<boot_definitions::Definition> definitions();

}  // namespace nuv::natives
