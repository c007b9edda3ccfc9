// Reading the `system` object's fields by position, with the catalogue and error prototype that
// the builder hands over for the time before the object exists.
#include "runtime/datatypes/system_fields.h"

#include <cstring>

#include "runtime/datatypes/block.h"
#include "runtime/datatypes/context.h"
#include "runtime/datatypes/integer.h"
#include "runtime/datatypes/object.h"
#include "runtime/datatypes/registry.h"
#include "runtime/datatypes/symbol.h"
#include "runtime/datatypes/word.h"
#include "runtime/words.h"

namespace nuv::system_object {

namespace {

using T = TypeId;

// Root-block cells handed over by the builder (see hand_over).
const Cell* g_catalogue = nullptr;
// The handed-over catalogue is a fallback for catalog_errors whenever system/catalog/errors is no
// object. The prototype is used by standard_error only while the global `system` is no object.
const Cell* g_error_prototype = nullptr;
// A shared none! that readers copy or point at when a field is missing. Pointer readers expose it
// read-only, so callers must not write through the pointer get() or locale_months_or_none()
// returns.
const Cell g_none{static_cast<uint32_t>(T::None), 0, 0, 0};

// The value of the global word `system` when it is an object, else nullptr.
const Cell* system_cell() {
    // Before the global context exists there is no slot to read, so this answers nullptr instead
    // of looking up the word.
    const Cell* value = context::global() ? context::global_slot(words::sym::system) : nullptr;
    return value && cell::is(value, T::Object) ? value : nullptr;
}

const Cell* function_or_null(const Cell* value) { return value && cell::is(value, T::Function) ? value : nullptr; }

}  // namespace

const char* const kExitStateNames[kExitStateCount] = {
    "eof",     "error!",   "block!",  "block!",    "paren!",  "paren!",   "string!", "string!",
    "map!",    "path!",    "datatype!", "comment", "string!", "word!",    "issue!",  "integer!",
    "refinement!", "char!", "file!",  "binary!",   "percent!", "float!",  "float!",  "tuple!",
    "date!",   "pair!",    "time!",   "money!",    "tag!",    "url!",     "email!",  "hex",
    "rawstring", "ref!",
};

void hand_over(const Cell* catalogue, const Cell* error_prototype) {
    g_catalogue = catalogue;
    g_error_prototype = error_prototype;
}

// The index is bounded by both the context's word count and the length of the values block held in
// w2 of the context cell. A context whose block is shorter than its word list gives nullptr past
// the block's end. Negative indexes are not rejected here; category guards them itself.
const Cell* field(const Cell* object, int32_t index) {
    if (!object || !cell::is(object, T::Object)) return nullptr;
    const NodeId ctx = object::context_of(object);
    if (index >= context::word_count(ctx) || index >= block::count(context::cell_of(ctx)->w2))
        return nullptr;
    return context::values_at(ctx, index);
}

// Since field answers nullptr for a null or non-object input, a missing system or missing outer
// field falls through to nullptr without a separate check.
const Cell* at(int32_t outer, int32_t inner) {
    const Cell* object = field(system_cell(), outer);
    if (!object || !cell::is(object, T::Object)) return nullptr;
    return field(object, inner);
}

const Cell* locale_months_or_none() {
    const Cell* months = at(kLocale, kMonths);
    return months ? months : &g_none;
}

const Cell* get() {
    const Cell* system = system_cell();
    return system ? system : &g_none;
}

NodeId catalog_errors() {
    const Cell* errors = at(kCatalog, kErrors);
    // For example, with system built but its catalog/errors still none!, this takes the
    // handed-over catalogue. If that is also absent or no object, the result is 0.
    if (!errors || !cell::is(errors, T::Object)) errors = g_catalogue;
    return errors && cell::is(errors, T::Object) ? object::context_of(errors) : 0;
}

NodeId category(int32_t index) {
    const NodeId errors = catalog_errors();
    if (errors == 0 || index < 0) return 0;
    // A temporary object! cell wrapping the errors context, so field's bounds checks can be reused
    // on a bare context node.
    const Cell holder{static_cast<uint32_t>(T::Object), errors, 0, 0};
    const Cell* value = field(&holder, index);
    return value && cell::is(value, T::Object) ? object::context_of(value) : 0;
}

Cell standard_error() {
    // The handed-over prototype is used only while `system` is missing. Once it exists, a missing
    // standard/error yields none!, not the prototype.
    const Cell* proto = system_cell() ? at(kStandard, kStandardError) : g_error_prototype;
    return proto && cell::is(proto, T::Object) ? *proto : g_none;
}

Cell standard(StandardField which) {
    const Cell* proto = at(kStandard, which);
    return proto && cell::is(proto, T::Object) ? *proto : g_none;
}

const Cell* codecs() {
    const Cell* value = field(system_cell(), kCodecs);
    return value && cell::is(value, T::Map) ? value : nullptr;
}

Cell schemes() {
    const Cell* value = field(system_cell(), kSchemes);
    return value && cell::is(value, T::Block) ? *value : g_none;
}

int32_t stack_trace() {
    const Cell* value = at(kState, kStackTrace);
    return value && cell::is(value, T::Integer) ? integer::get(value) : 0;
}

// On the first call, a built-in table is matched by name against every type_name and kept in
// statics. Each call starts from that table, then replaces it from system/lexer/exit-states when
// that block is valid.
void lexer_exit_types(TypeId* types) {
    static TypeId own[kLexerExitItems];
    static bool made = false;
    if (!made) {
        for (int32_t i = 0; i < kLexerExitItems; i++) {
            own[i] = T::Invalid;
            // Every type is tried, so the last type whose name matches wins. A name that no
            // type_name matches stays Invalid.
            for (int t = 1; t <= kTypeCount; t++)
                if (std::strcmp(type_name(static_cast<T>(t)), kExitStateNames[i]) == 0)
                    own[i] = static_cast<T>(t);
        }
        made = true;
    }
    for (int32_t i = 0; i < kLexerExitItems; i++) types[i] = own[i];
    const Cell* states = at(kLexer, kExitStates);
    // The block must hold exactly 34 items, and all 34 must be words. Any other shape keeps the
    // built-in table, even though only the first 13 items are read.
    if (!states || !cell::is(states, T::Block) || block::rs_length(states) != kExitStateCount) return;
    const Cell* items = block::rs_abs_at(states, cell::head(states));
    for (int32_t i = 0; i < kExitStateCount; i++)
        if (!cell::is(&items[i], T::Word)) return;
    SymId syms[kLexerExitItems];
    for (int32_t i = 0; i < kLexerExitItems; i++) {
        // Both sides are resolved to canonical ids, so a differently cased spelling in the block
        // still matches the registry's word.
        syms[i] = symbol::resolve(word::symbol_of(&items[i]));
        types[i] = T::Invalid;
    }
    for (int t = 1; t <= kTypeCount; t++) {
        const Cell& name = registry::name_entry(static_cast<T>(t)).word;
        if (!cell::is(&name, T::Word)) continue;
        const SymId sym = symbol::resolve(word::symbol_of(&name));
        for (int32_t i = 0; i < kLexerExitItems; i++)
            if (syms[i] == sym) types[i] = static_cast<T>(t);
    }
}

const Cell* currency_list() {
    const Cell* currencies = at(kLocale, kLocaleCurrencies);
    // field accepts nullptr, so a missing currencies object simply yields nullptr here.
    const Cell* list = field(currencies, kCurrenciesList);
    return list && cell::is(list, T::Block) ? list : nullptr;
}

int32_t money_digits(int32_t otherwise) {
    const Cell* value = field(system_cell(), kOptions);
    value = field(value, kOptionsMoneyDigits);
    return value && cell::is(value, T::Integer) ? integer::get(value) : otherwise;
}

uint32_t callback_bits() {
    const Cell* callbacks = at(kState, kCallbacks);
    const Cell* bits = field(callbacks, kCallbackBits);
    // The integer is cast to 32 bits, so -1 gives 0xFFFFFFFF, which turns on every callback kind.
    return bits && cell::is(bits, T::Integer) ? static_cast<uint32_t>(integer::get(bits)) : 0;
}

Cell source_files() {
    const Cell* value = at(kState, kSourceFiles);
    return value && cell::is(value, T::Block) ? *value : g_none;
}

const Cell* interpreted_method() { return function_or_null(at(kState, kInterpreted)); }

// This is a three-level chain, system/options/float/on-change. A break at any level gives nullptr
// through field.
const Cell* float_guard() { return function_or_null(field(at(kOptions, kOptionsFloat), kFloatOnChange)); }

}  // namespace nuv::system_object
