// The lexer as the language and the matchers reach it over series: transcode with its
// refinements, and the first value of a binary, read in windows that grow.
#include "runtime/syntax/lexer.h"

#include <algorithm>

#include "runtime/datatypes/block.h"
#include "runtime/datatypes/none.h"
#include "runtime/errors.h"
#include "runtime/memory.h"
#include "runtime/stack.h"
#include "runtime/syntax/lexer_loaders.h"

namespace nuv::lexer {

namespace {

// What a first_value run learns through its hook: an error was met (the run then ends), and
// whether the run had read to the window's end by then, so that a longer window may read the
// value otherwise. Strings and points that fail have been read to the window's end.
struct Probe {
    bool failed = false;
    bool reached_end = false;
};

bool probe(void* data, EventInfo& info) {
    Probe& p = *static_cast<Probe*>(data);
    if (!p.failed && info.event == Event::Prescan) {
        if (info.end >= info.length) p.reached_end = true;
        return true;
    }
    if (!p.failed) {
        p.failed = true;
        const Step s = scan_token(info.text, info.length, info.start, 0);
        if (s.end >= info.length || info.type == TypeId::String || info.type == TypeId::Point2D)
            p.reached_end = true;
    }
    info.resume = info.length;
    return false;
}

constexpr size_t kFirstWindow = 256;

}  // namespace

FirstValue first_value(const Cell* binary, int32_t length) {
    const int32_t room = std::min(length, source_of(binary).available);
    if (room <= 0) return {TypeId::Invalid, 0};
    memory::SeriesBuf* b = memory::buf_of(binary);
    const Step step = scan_token(b->offset_ptr() + cell::head(binary), static_cast<size_t>(room), 0, 0);
    const Kind kind = static_cast<Kind>(step.state);
    if (kind == Kind::BlockClose || kind == Kind::ParenClose) return {TypeId::Invalid, 0};
    const bool series = kind == Kind::BlockOpen || kind == Kind::MapOpen ||
                        kind == Kind::ParenOpen || kind == Kind::PathOpen;
    const bool long_token = series || kind == Kind::BraceOpen || kind == Kind::RawString;
    size_t window = std::max(step.end + 1, long_token ? kFirstWindow : 0);
    Options options;
    options.mode = series ? Mode::Load : Mode::Scan;
    options.one = true;
    options.hook = probe;
    options.events = static_cast<uint32_t>(Event::Prescan) | static_cast<uint32_t>(Event::Error);
    stack::Mark keep;
    Cell* found = stack::reserve();
    for (;;) {
        window = std::min(window, static_cast<size_t>(room));
        Probe p;
        options.hook_data = &p;
        none::set(found);
        const int32_t used = load_string(found, binary, static_cast<int32_t>(window), options);
        // Any other token is read whole with the byte after it, as the first window holds.
        const bool whole = !long_token || window == static_cast<size_t>(room) ||
                           (p.failed ? !p.reached_end : static_cast<size_t>(used) < window);
        if (!whole) {
            window *= 2;
            continue;
        }
        TypeId type = TypeId::Invalid;
        if (series) type = cell::type_of(found);
        else if (cell::is(found, TypeId::Datatype)) type = static_cast<TypeId>(found->w1);
        keep.restore();
        if (p.failed || used <= 0 || type == TypeId::Error) return {TypeId::Invalid, 0};
        return {type, used};
    }
}

Cell* run_transcode(const Cell* input, const Refinements& refinements, Cell* result) {
    const Cell source = *input;
    const Source src = source_of(&source);
    int32_t length = -1;
    if (const Cell* part = refinements.part) {
        if (cell::is(part, TypeId::Integer)) {
            length = std::max(0, cell::get_int(part));
        } else {
            if (cell::is(part, TypeId::Binary) != src.binary) fire(Err::NotSameType);
            length = std::max(0, cell::head(part) - cell::head(&source));
        }
    }
    Options options;
    options.mode = refinements.scan ? Mode::Scan : refinements.prescan ? Mode::Prescan : Mode::Load;
    options.one = refinements.next || refinements.one;
    if (!options.one) options.into = refinements.into;
    options.hook = refinements.hook;
    options.hook_data = refinements.hook_data;
    options.events = refinements.events;
    stack::Mark keep;
    Cell* value = stack::reserve();
    const int32_t used = load_string(value, &source, length, options);
    if (!refinements.next) {
        *result = *value;
        keep.restore();
        return result;
    }
    Cell pair;
    block::make_at(&pair, 2);
    memory::SeriesBuf* b = memory::buf_of(&pair);
    Cell* cells = reinterpret_cast<Cell*>(b->offset_ptr());
    cells[0] = *value;
    cells[1] = source;
    cell::set_head(&cells[1], cell::head(&source) + used);
    b->tail = b->offset + 2 * sizeof(Cell);
    *result = pair;
    keep.restore();
    return result;
}

}  // namespace nuv::lexer
