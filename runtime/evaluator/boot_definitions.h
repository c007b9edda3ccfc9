// The boot definition units the runtime states in its own tables rather than in a boot text: a
// table row (word, spec block, index) becomes one `word: make MAKER [SPEC INDEX]` line of the
// unit's text, which nuv-bootgen lexes and applies as it does a text file's.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace nuv::boot_definitions {

// One row of a table: its word, its spec block's Nuv text (brackets included) and its index.
struct Definition {
    std::string_view word;
    std::string_view spec;
    int32_t index;
};

// The text of the definition unit of the manifest name; false when no table makes that unit.
bool text_of(std::string_view unit, std::string* text);

}  // namespace nuv::boot_definitions
