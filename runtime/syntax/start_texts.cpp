// The image's table lists the texts in the order start-up first asks for them, so each text is
// looked for at the next place first; a text asked out of that order is looked for through the
// table, and a hash map of the table by text is made only once that has happened a few times. A
// text lexed twice is listed once, so the image holds one block per text.
#include "runtime/syntax/start_texts.h"

#include <cstring>
#include <unordered_map>
#include <unordered_set>

#include "runtime/datatypes/block.h"
#include "runtime/datatypes/none.h"
#include "runtime/datatypes/string.h"
#include "runtime/roots.h"
#include "runtime/stack.h"
#include "runtime/syntax/lexer.h"

namespace nuv::start_texts {

namespace {

std::unordered_map<std::string, int32_t> g_image;  // text -> its index in the table
bool g_mapped = false;     // g_image holds the whole table
int32_t g_next = 0;        // the index in the table of the text expected next
int32_t g_scans = 0;       // texts looked for through the whole table
int32_t g_image_root = -1;
std::vector<std::string> g_lexed;
std::unordered_set<std::string> g_listed;

NodeId table_node() { return cell::node(roots::root_cell(g_image_root)); }

// Whether the string! holds the text. Against an ASCII text a string of one-byte units is
// compared in place: a unit from 0x80 would be two bytes in UTF-8.
bool same_text(const Cell* value, std::string_view text, bool ascii) {
    if (!cell::is(value, TypeId::String)) return false;
    if (ascii && string::unit_of(value) == 1) {
        return static_cast<size_t>(string::length(value)) == text.size() &&
               std::memcmp(string::head_ptr(value), text.data(), text.size()) == 0;
    }
    return string::to_std_utf8(value) == text;
}

bool is_ascii(std::string_view text) {
    for (const char c : text)
        if (static_cast<uint8_t>(c) >= 0x80) return false;
    return true;
}

// Whether entry i of the table is the text with a block.
bool entry_is(NodeId node, int32_t i, std::string_view text, bool ascii) {
    const Cell listed = block::at(node, i);
    const Cell code = block::at(node, i + 1);
    return cell::is(&code, TypeId::Block) && same_text(&listed, text, ascii);
}

// The index in the table of the text's block, or -1; the text expected next is then the one
// after it. The text asked last and the one after it are tried first, then the whole table in
// order, and once that has been done kScans times a map of it by text (a scan compares each
// entry in place, for less than a tenth of what making the map costs an entry, so the scans
// cost at most what the map would). No allocation of values.
int32_t find(std::string_view text) {
    constexpr int32_t kScans = 64;
    const NodeId node = table_node();
    const int32_t n = block::count(node);
    const bool ascii = is_ascii(text);
    int32_t at = -1;
    for (const int32_t i : {g_next, g_next - 2})
        if (at < 0 && i >= 0 && i + 1 < n && entry_is(node, i, text, ascii)) at = i;
    if (at < 0 && g_scans < kScans) {
        g_scans++;
        for (int32_t i = 0; at < 0 && i + 1 < n; i += 2)
            if (entry_is(node, i, text, ascii)) at = i;
        if (at < 0) return -1;
    }
    if (at < 0) {
        if (!g_mapped) {
            for (int32_t i = 0; i + 1 < n; i += 2) {
                const Cell listed = block::at(node, i);
                const Cell code = block::at(node, i + 1);
                if (cell::is(&listed, TypeId::String) && cell::is(&code, TypeId::Block))
                    g_image.emplace(string::to_std_utf8(&listed), i);
            }
            g_mapped = true;
        }
        const auto found = g_image.find(std::string(text));
        if (found == g_image.end()) return -1;
        at = found->second;
    }
    g_next = at + 2;
    return at + 1;
}

}  // namespace

void reset() {
    g_image.clear();
    g_mapped = false;
    g_next = 0;
    g_scans = 0;
    g_image_root = -1;
    g_lexed.clear();
    g_listed.clear();
}

void use_image(int32_t root_index) {
    g_image.clear();
    g_mapped = false;
    g_next = 0;
    g_scans = 0;
    g_image_root = root_index;
}

Cell* push(std::string_view text) {
    if (const int32_t at = g_image_root >= 0 ? find(text) : -1; at >= 0) {
        const Cell code = block::at(table_node(), at);
        return block::copy_deep(&code, true, true);
    }
    Cell* code = stack::push(none::shared());
    lexer::transcode(reinterpret_cast<const uint8_t*>(text.data()), text.size(), {}, code);
    if (g_listed.emplace(text).second) g_lexed.emplace_back(text);
    return code;
}

const std::vector<std::string>& lexed() { return g_lexed; }

}  // namespace nuv::start_texts
