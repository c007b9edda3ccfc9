// The `system` object as the runtime reads it: the positions of the fields it reads, which never
// change, and the readers the datatypes, the evaluator and the platform call. Each reader finds
// its object by field position and answers 0 (or none, or nullptr) when the word `system` or a
// field holds something else; none allocates. Before the object exists, the error catalogue and
// the error prototype are those runtime/system.cpp builds and hands over here.
#pragma once
#include <cstdint>

#include "runtime/cell.h"

namespace nuv::system_object {

// Field positions.
enum SystemField : int32_t {
    kWords = 2,
    kCatalog = 4,
    kState = 5,
    kCodecs = 7,
    kSchemes = 8,
    kLocale = 10,
    kOptions = 11,
    kScript = 12,
    kStandard = 13,
    kLexer = 14,
    kSystemFields = 19,
};
enum CatalogField : int32_t { kErrors = 4, kCatalogFields = 5 };
enum StateField : int32_t {
    kInterpreted = 0,
    kStackTrace = 2,
    kSourceFiles = 3,
    kCallbacks = 4,
    kStateGC = 5,
    kStateFields = 6,
};
enum LexerField : int32_t { kExitStates = 2 };
enum CallbacksField : int32_t { kCallbackBits = 6, kCallbacksFields = 7 };
enum OptionsField : int32_t { kOptionsMoneyDigits = 13, kOptionsFloat = 16, kOptionsFields = 17 };
enum FloatField : int32_t { kFloatOnChange = 2 };
enum LocaleField : int32_t { kMonths = 4, kDays = 5, kLocaleCurrencies = 6, kLocaleFields = 7 };
enum CurrenciesField : int32_t { kCurrenciesList = 0 };
enum StandardField : int32_t {
    kStandardPort = 1,
    kStandardError = 2,
    kStandardUrlParts = 4,
    kStandardFields = 6,
};

// The class of the global words' object (system/words).
inline constexpr uint32_t kGlobalClass = 0xFFFFFFFFu;

// What each lexer exit state produces, in state order: system/lexer/exit-states is made from it.
inline constexpr int32_t kExitStateCount = 34;
extern const char* const kExitStateNames[kExitStateCount];
// The types the lexer reports for the structural exit states 0-12: what items 0-12 of
// system/lexer/exit-states name when it is a block of 34 words, else its own table's (a name
// that is no datatype gives TypeId::Invalid). No allocation.
inline constexpr int32_t kLexerExitItems = 13;
void lexer_exit_types(TypeId* types);

// The catalogue object and the error prototype that errors are made from while the system
// object does not hold its own (root cells; nullptr when the runtime has none).
void hand_over(const Cell* catalogue, const Cell* error_prototype);

// The system object (none! before init).
const Cell* get();
// The value in field #index of the object, or nullptr when it is no object or has no such
// field.
const Cell* field(const Cell* object, int32_t index);
// The value in field #inner of the object in field #outer of the system object, or nullptr.
const Cell* at(int32_t outer, int32_t inner);
// The context of system/catalog/errors, or of the handed-over catalogue while system, its
// catalog or their errors is no object; and of category #index of it, 0 when missing.
NodeId catalog_errors();
NodeId category(int32_t index);
// A copy of system/standard/error (none! when missing).
Cell standard_error();
// A copy of the prototype at `which` of system/standard (none! when it is no object).
Cell standard(StandardField which);
// The map! system/codecs, or nullptr when the system object holds none.
const Cell* codecs();
// A copy of system/schemes (none! when it is no block!).
Cell schemes();
// system/state/stack-trace when it is an integer!, else 0; a copy of system/state/source-files
// (none! when it is not a block!).
int32_t stack_trace();
Cell source_files();
// system/locale/currencies/list when it is a block!, else nullptr.
const Cell* currency_list();
// system/options/money-digits when it is an integer!, else `otherwise`.
int32_t money_digits(int32_t otherwise);
// system/state/callbacks/bits when it is an integer!, else 0: the kinds of runtime callback a
// trace run reports (one bit per kind, as hooks::Callback numbers them).
uint32_t callback_bits();
// system/locale/months (none! when system/locale is no object).
const Cell* locale_months_or_none();
// The methods of the system object that call the runtime's internal routines:
// system/state/interpreted? and system/options/float/on-change*, each nullptr when it is no
// function!.
const Cell* interpreted_method();
const Cell* float_guard();

}  // namespace nuv::system_object
