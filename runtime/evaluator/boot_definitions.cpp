// The definition units made from the runtime's tables, by their manifest names.
#include "runtime/evaluator/boot_definitions.h"

#include "runtime/evaluator/actions_table.h"
#include "runtime/evaluator/natives_table.h"

namespace nuv::boot_definitions {

namespace {

// One definition unit: its manifest name, the datatype word each of its lines makes, and the table
// function that gives its rows.
struct Unit {
    std::string_view name;
    std::string_view maker;
    std::vector<Definition> (*definitions)();
};

constexpr Unit kUnits[] = {
    {"actions", "action!", actions::definitions},
    {"natives", "native!", natives::definitions},
};

}  // namespace

// Clears *text only when a unit matches, so on false the caller's string is left as it was. For
// example, a row (w, "[a]", 3) of the actions unit becomes the line "w: make action! [[a] 3]".
bool text_of(std::string_view unit, std::string* text) {
    for (const Unit& u : kUnits) {
        if (u.name != unit) continue;
        text->clear();
        for (const Definition& d : u.definitions()) {
            text->append(d.word).append(": make ").append(u.maker).append(" [");
            text->append(d.spec).append(" ").append(std::to_string(d.index)).append("]\n");
        }
        return true;
    }
    return false;
}

}  // namespace nuv::boot_definitions
