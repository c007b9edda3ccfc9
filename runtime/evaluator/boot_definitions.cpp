#include "runtime/evaluator/boot_definitions.h"

namespace nuv::boot_definitions {

void append(std::string& text, std::string_view maker, std::string_view word, std::string_view spec,
            int32_t index) {
    text.append(word).append(": make ").append(maker).append(" [");
    text.append(spec).append(" ").append(std::to_string(index)).append("]\n");
}

}  // namespace nuv::boot_definitions
