// Building the system object and the error catalogue at start-up. The catalogue comes from the
// error list of errors.h: one category object per category (`code`, `type`, then its ids in
// code order), each id's message template made into a string! or a block! of strings and words.
#include "runtime/system.h"

#include <cstring>
#include <string>
#include <iterator>

#include "runtime/datatypes/block.h"
#include "runtime/datatypes/context.h"
#include "runtime/datatypes/error.h"
#include "runtime/datatypes/integer.h"
#include "runtime/datatypes/object.h"
#include "runtime/datatypes/string.h"
#include "runtime/datatypes/symbol.h"
#include "runtime/datatypes/system_fields.h"
#include "runtime/datatypes/word.h"
#include "runtime/errors.h"
#include "runtime/ownership.h"
#include "runtime/stack.h"

namespace nuv::system_object {

namespace {

using T = TypeId;

// ---- The catalogue table ----

// One item of a message as errors.h writes it (see NUV_ERROR_IDS).
struct Part {
    enum Kind : uint8_t { Text, Block, GetArg, WordArg, End } kind;
    uint8_t arg;
    const char* text;
    constexpr Part(const char* t) : kind(Text), arg(0), text(t) {}
    constexpr Part(Kind k, uint8_t a) : kind(k), arg(a), text(nullptr) {}
};
constexpr Part Blk{Part::Block, 0};
constexpr Part Arg1{Part::GetArg, 1};
constexpr Part Arg2{Part::GetArg, 2};
constexpr Part Arg3{Part::GetArg, 3};
constexpr Part Word1{Part::WordArg, 1};
constexpr Part Word2{Part::WordArg, 2};
constexpr Part kEnd{Part::End, 0};

// Every message, each closed by kEnd, in id order.
#define NUV_CATALOG_PARTS(code, cat, name, word, ...) __VA_ARGS__, kEnd,
constexpr Part kParts[] = {NUV_ERROR_IDS(NUV_CATALOG_PARTS)};
#undef NUV_CATALOG_PARTS

struct IdEntry {
    int32_t code;
    const char* word;
};
#define NUV_CATALOG_ID(code, cat, name, word, ...) {code, word},
constexpr IdEntry kIds[] = {NUV_ERROR_IDS(NUV_CATALOG_ID)};
#undef NUV_CATALOG_ID

struct CategoryEntry {
    const char* word;
    const char* title;
};
#define NUV_CATALOG_CATEGORY(index, name, word, title) {word, title},
constexpr CategoryEntry kCategories[] = {NUV_ERROR_CATEGORIES(NUV_CATALOG_CATEGORY)};
#undef NUV_CATALOG_CATEGORY
constexpr int32_t kCategoryCount = static_cast<int32_t>(std::size(kCategories));
static_assert(kCategoryCount == 10);
static_assert(std::size(kIds) == 140);

// An id's field in its category object is its code's position in the category plus 2, so the
// codes of a category must run from category x 100 without a gap; every message is a text, a
// lone Word1 or a block of items.
consteval bool catalogue_is_sound() {
    int32_t expected = 0;
    for (const IdEntry& e : kIds) {
        if (e.code / 100 >= kCategoryCount) return false;
        if (e.code % 100 != 0 && e.code != expected) return false;
        expected = e.code + 1;
    }
    size_t ids = 0;
    for (size_t i = 0; i < std::size(kParts); i++) {
        const bool first = i == 0 || kParts[i - 1].kind == Part::End;
        if (!first || kParts[i].kind == Part::End) continue;
        ids++;
        size_t n = 0;
        while (kParts[i + n].kind != Part::End) n++;
        const Part::Kind k = kParts[i].kind;
        if (k != Part::Block && n != 1) return false;
        if (k == Part::GetArg || (k == Part::WordArg && kParts[i].arg != 1)) return false;
        for (size_t j = 1; j < n; j++)
            if (kParts[i + j].kind == Part::Block) return false;
    }
    return ids == std::size(kIds);
}
static_assert(catalogue_is_sound());

// ---- The lists the system object takes from the runtime's own tables ----

constexpr const char* kCurrencyCodes[] = {
#include "runtime/datatypes/currency_table.inc"
};

// The fields of the error prototype, which every error! copies.
constexpr const char* kErrorFields[] = {"code", "type", "id", "arg1", "arg2", "arg3", "near",
                                        "where", "stack", "files"};
static_assert(std::size(kErrorFields) == error::kFieldCount);

// Root-block cells once init has run: the catalogue and the error prototype, which errors are
// made from before the system object exists.
Cell* g_catalogue = nullptr;
Cell* g_error_prototype = nullptr;
Cell g_none{static_cast<uint32_t>(T::None), 0, 0, 0};

// ---- Building (values are kept on the argument stack until they are stored) ----

// A new object of a new class with the fields, all none, pushed.
Cell* push_object(const char* const* names, size_t count) {
    Cell* object = object::make_empty(stack::reserve(), static_cast<int32_t>(count));
    for (size_t i = 0; i < count; i++) object::add_field(object, names[i], &g_none);
    object->w2 = static_cast<uint32_t>(object::new_class());
    object::finalize(object, object::context_of(object));
    return object;
}

template <size_t N>
Cell* push_object(const char* const (&names)[N]) {
    return push_object(names, N);
}

void set_field(Cell* object, int32_t index, const Cell* value) {
    *context::write_at(object::context_of(object), index) = *value;
}

Cell* push_text(const char* text) {
    Cell* s = string::make_at(stack::reserve(), std::strlen(text));
    string::append_cstr(s, text);
    return s;
}

Cell arg_word(const Part& part) {
    const char* names[] = {"", "arg1", "arg2", "arg3"};
    const TypeId t = part.kind == Part::GetArg ? T::GetWord : T::Word;
    return Cell{static_cast<uint32_t>(t), 0, symbol::make_cstr(names[part.arg]), word::kNoIndex};
}

// The message whose items start at kParts[at], pushed; `at` moves past its kEnd.
Cell* push_message(size_t& at) {
    const Part& first = kParts[at];
    if (first.kind == Part::Text) {
        at += 2;
        return push_text(first.text);
    }
    if (first.kind == Part::WordArg) {
        at += 2;
        const Cell word = arg_word(first);
        return stack::push(&word);
    }
    size_t n = 0;
    while (kParts[at + 1 + n].kind != Part::End) n++;
    Cell* block = block::push_new(static_cast<int32_t>(n));
    for (size_t i = 0; i < n; i++) {
        const Part& item = kParts[at + 1 + i];
        stack::Mark mark;
        const Cell value = item.kind == Part::Text ? *push_text(item.text) : arg_word(item);
        mark.restore();
        block::append_cell(block, &value);
    }
    at += n + 2;
    return block;
}

Cell* push_catalogue() {
    Cell* catalogue = object::make_empty(stack::reserve(), kCategoryCount);
    size_t id = 0;
    size_t part = 0;
    for (int32_t c = 0; c < kCategoryCount; c++) {
        stack::Mark mark;
        size_t ids = 0;
        while (id + ids < std::size(kIds) && kIds[id + ids].code / 100 == c) ids++;
        Cell* category = object::make_empty(stack::reserve(), static_cast<int32_t>(ids + 2));
        Cell code;
        integer::set(&code, c * 100);
        object::add_field(category, "code", &code);
        object::add_field(category, "type", push_text(kCategories[c].title));
        for (; ids > 0; ids--, id++) object::add_field(category, kIds[id].word, push_message(part));
        category->w2 = static_cast<uint32_t>(object::new_class());
        object::finalize(category, object::context_of(category));
        object::add_field(catalogue, kCategories[c].word, category);
        mark.restore();
    }
    catalogue->w2 = static_cast<uint32_t>(object::new_class());
    object::finalize(catalogue, object::context_of(catalogue));
    return catalogue;
}

}  // namespace

void init(const Cell* catalogue) {
    if (g_catalogue) return;
    stack::Mark mark;
    g_catalogue = catalogue ? const_cast<Cell*>(catalogue) : word::keep(push_catalogue());
    g_error_prototype = word::keep(push_object(kErrorFields));
    hand_over(g_catalogue, g_error_prototype);
    mark.restore();
    set_error_maker(error::make_raised, word::keep(&g_none));
}

std::string list_report(const RaisedError& error) {
    size_t id = 0, at = 0;
    while (id < std::size(kIds) && kIds[id].code != err_code(error.id)) {
        while (kParts[at].kind != Part::End) at++;
        at++;
        id++;
    }
    std::string out = "*** ";
    out += kCategories[err_code(error.id) / 100].title;
    out += ": ";
    if (id == std::size(kIds)) return out + err_word(error.id);
    const auto arg = [&error](int n) -> std::string {
        if (n > error.argc) return "none";
        const Cell& value = error.args[n - 1];
        if (cell::is(&value, T::Integer)) return std::to_string(cell::get_int(&value));
        if (cell::is(&value, T::Datatype)) return type_name(static_cast<TypeId>(value.w1));
        if (word::is_any_word_type(cell::type_of(&value))) return symbol::utf8_name(value.w2);
        return type_name(cell::type_of(&value));
    };
    if (kParts[at].kind == Part::Block) at++;
    for (bool first = true; kParts[at].kind != Part::End; at++, first = false) {
        if (!first) out += ' ';
        out += kParts[at].kind == Part::Text ? kParts[at].text : arg(kParts[at].arg);
    }
    return out;
}

const Cell* catalogue() { return g_catalogue; }
const Cell* error_prototype() { return g_error_prototype; }

void adopt(Cell* catalogue, Cell* error_prototype) {
    g_catalogue = catalogue;
    g_error_prototype = error_prototype;
    hand_over(g_catalogue, g_error_prototype);
}

void forget() {
    g_catalogue = nullptr;
    g_error_prototype = nullptr;
    hand_over(nullptr, nullptr);
    set_error_maker(nullptr, nullptr);
}

void fill_tables() {
    const Cell* system = get();
    if (!cell::is(system, T::Object)) fire(Err::NotDone);
    stack::Mark mark;
    Cell* held = stack::push(system);
    const auto object_at = [&](int32_t outer, int32_t inner) -> Cell* {
        const Cell* object = field(held, outer);
        if (inner >= 0) object = field(object, inner);
        if (!object || !cell::is(object, T::Object)) fire(Err::NotDone);
        return stack::push(object);
    };
    set_field(object_at(kCatalog, -1), kErrors, g_catalogue);
    set_field(object_at(kStandard, -1), kStandardError, g_error_prototype);

    Cell* currencies = object_at(kLocale, kLocaleCurrencies);
    Cell* list = block::push_new(static_cast<int32_t>(std::size(kCurrencyCodes)));
    for (const char* code : kCurrencyCodes) {
        Cell word;
        word::make_at(symbol::make_cstr(code), &word);
        block::append_cell(list, &word);
    }
    set_field(currencies, kCurrenciesList, list);
    if (object::record_of(currencies) != 0) {
        const Cell word = *object::word_at(object::context_of(currencies), kCurrenciesList);
        ownership::bind(list, currencies, &word);
    }

    Cell* lexer = object_at(kLexer, -1);
    Cell* states = block::push_new(kExitStateCount);
    for (const char* name : kExitStateNames) {
        Cell word;
        word::make_at(symbol::make_cstr(name), &word);
        block::append_cell(states, &word);
    }
    set_field(lexer, kExitStates, states);

    // The global context seen as an object, stored as its own owner too, so that `context?` of
    // a global word answers it.
    const Cell words{static_cast<uint32_t>(T::Object), context::global(), kGlobalClass, 0};
    *context::owner(context::global()) = words;
    set_field(held, kWords, &words);
    mark.restore();
}

const Cell* collector_object() {
    const Cell* gc = at(kState, kStateGC);
    return gc && cell::is(gc, T::Object) ? gc : nullptr;
}

}  // namespace nuv::system_object
