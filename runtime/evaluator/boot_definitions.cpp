// The definition units made from the runtime's tables, by their manifest names.
#include "runtime/evaluator/boot_definitions.h"

#include "runtime/evaluator/actions_table.h"
#include "runtime/evaluator/natives_table.h"

namespace nuv::boot_definitions {

namespace {

struct Unit {
    std::string_view name;
    std::string (*text)();
};

constexpr Unit kUnits[] = {
    {"actions", actions::definition_text},
    {"natives", natives::unit_text},
};

}  // namespace

void append(std::string& text, std::string_view word, std::string_view maker, std::string_view spec,
            int32_t index) {
    text.append(word).append(": make ").append(maker).append(" [");
    text.append(spec).append(" ").append(std::to_string(index)).append("]\n");
}

bool text_of(std::string_view unit, std::string* text) {
    for (const Unit& u : kUnits) {
        if (u.name != unit) continue;
        *text = u.text();
        return true;
    }
    return false;
}

}  // namespace nuv::boot_definitions
