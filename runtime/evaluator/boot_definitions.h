// The boot definition units the runtime states in its own tables rather than in a boot text: a
// table row (word, spec block, index) becomes one `word: make maker [[spec] index]` line of the
// unit's text, which nuv-bootgen lexes and applies as it does a text file's.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace nuv::boot_definitions {

// Appends one row's definition to a unit's text; the spec is the block's body.
void append(std::string& text, std::string_view word, std::string_view maker, std::string_view spec,
            int32_t index);
// The text of the definition unit of the manifest name; false when no table makes that unit.
bool text_of(std::string_view unit, std::string* text);

}  // namespace nuv::boot_definitions
