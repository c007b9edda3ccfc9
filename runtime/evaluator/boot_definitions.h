// The text of a define unit of the boot image, made from a table's rows at build time: each
// row becomes `word: make MAKER [SPEC INDEX]` on a line of its own, which nuv-bootgen lexes and
// applies as it does a unit's file.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace nuv::boot_definitions {

// Appends the definition of one row to `text`; `spec` is the spec block's Nuv text.
void append(std::string& text, std::string_view maker, std::string_view word, std::string_view spec,
            int32_t index);

}  // namespace nuv::boot_definitions
