// The file and folder requesters: the language's arguments turned into the host dialogs'
// records, and their answers into file! values (a POSIX path is already the language's path
// form), a block of them for several files, or none on cancel or failure.
#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gui/backend/faces.h"
#include "host/dialogs/dialogs.h"
#include "host/utf.h"
#include "host/win/window.h"
#include "runtime/collector.h"
#include "runtime/datatypes/block.h"
#include "runtime/datatypes/none.h"
#include "runtime/datatypes/string.h"
#include "runtime/errors.h"
#include "runtime/evaluator/routines.h"
#include "runtime/stack.h"

namespace nuv::gui::backend {

namespace {

using T = TypeId;
namespace dialogs = host::dialogs;

// The folder of the last folder request made with keep?; a later one with keep? opens there.
std::u16string g_kept_folder;

using namespace std::string_view_literals;
constexpr std::u16string_view kDefaultFilter =
    u"All files\0*.*\0Nuv scripts\0*.nuv;*.nuvs\0TOLMO scripts\0*.tol\0Text files\0*.txt\0"sv;

bool is_path_text(const Cell* value) { return cell::is(value, T::String) || cell::is(value, T::File); }

std::u16string text_of(const Cell* value) { return host::utf16_of(string::to_std_utf8(value)); }

// The dialog's filter text from a block of display texts and patterns, each ended by a NUL; an
// empty block shows every file. Raises script invalid-arg with a value that is no text, or with
// a last display text that has no pattern (the dialog would refuse the whole filter, unseen).
std::u16string filter_text(const Cell* filter) {
    std::u16string out;
    const NodeId node = cell::node(filter);
    const int32_t head = block::head_index(filter), n = block::count(node);
    for (int32_t i = head; i < n; ++i) {
        const Cell item = block::at(node, i);
        if (!is_path_text(&item) || ((n - head) % 2 && i == n - 1)) fire(Err::InvalidArg, &item);
        out += text_of(&item);
        out += u'\0';
    }
    return out;
}

// A new file! of the text in `out`, or at the tail of the block `into`.
void put_file(std::u16string_view path, Cell* out, Cell* into = nullptr) {
    const std::string utf8 = host::utf8_of(path);
    const auto* bytes = reinterpret_cast<const uint8_t*>(utf8.data());
    Cell* made = into ? string::load_at(bytes, utf8.size(), into, string::kUtf8)
                      : string::load(bytes, utf8.size(), out, string::kUtf8);
    cell::set_type(made, T::File);
}

// The answer of a file dialog (the folder and names of several files, or one path) as file!
// values: with multi? always a block, in the dialog's order.
void answer_files(const std::u16string& answer, bool multi, Cell* out) {
    const size_t first_end = answer.find(u'\0');
    const std::u16string_view first(answer.data(), first_end == std::u16string::npos ? answer.size() : first_end);
    if (!multi) {
        put_file(first, out);
        return;
    }
    std::vector<std::u16string_view> names;
    for (size_t at = first.size() + 1; at < answer.size();) {
        const size_t end = std::min(answer.find(u'\0', at), answer.size());
        if (end == at) break;
        names.emplace_back(answer.data() + at, end - at);
        at = end + 1;
    }
    Cell files{};
    block::make_at(&files, static_cast<int32_t>(names.empty() ? 1 : names.size()));
    const collector::Root keep(&files);
    if (names.empty()) {
        put_file(first, nullptr, &files);
    } else {
        std::u16string folder(first);
        if (folder.empty() || folder.back() != u'/') folder += u'/';
        for (const std::u16string_view name : names) put_file(folder + std::u16string(name), nullptr, &files);
    }
    *out = files;
}

}  // namespace

void request_file(const Cell* title, const Cell* name, const Cell* filter, bool save, bool multi, Cell* out) {
    // A bad filter is refused before anything changes.
    const std::u16string filters = cell::is(filter, T::Block) ? filter_text(filter) : std::u16string(kDefaultFilter);
    release_down_capture();
    const std::u16string title_text = cell::is(title, T::String) ? text_of(title) : std::u16string();
    // The dialog splits a name at its last '/' into the folder it opens in and the name filled in.
    std::u16string start = is_path_text(name) ? text_of(name) : std::u16string();
    start += u'\0';
    std::u16string answer;
    dialogs::OPENFILENAME ofn;
    ofn.hwndOwner = host::win::GetForegroundWindow();
    ofn.lpstrFilter = filters;
    ofn.lpstrFile = start.data();
    ofn.nMaxFile = static_cast<uint32_t>(start.size());
    ofn.lpstrFileAnswer = &answer;
    ofn.lpstrTitle = title_text;
    ofn.Flags = dialogs::OFN_EXPLORER | dialogs::OFN_HIDEREADONLY | dialogs::OFN_NOCHANGEDIR |
                (multi ? uint32_t{dialogs::OFN_ALLOWMULTISELECT} : 0u);
    const bool chosen = save ? dialogs::GetSaveFileName(&ofn) : dialogs::GetOpenFileName(&ofn);
    if (!chosen || answer.empty()) {
        none::set(out);
        return;
    }
    answer_files(answer, multi, out);
}

void request_dir(const Cell* title, const Cell* dir, bool keep, Cell* out) {
    release_down_capture();
    const std::u16string title_text = cell::is(title, T::String) ? text_of(title) : std::u16string();
    // The kept folder wins over `dir`; before one is kept, `dir` is where the dialog opens.
    const std::u16string start = keep && !g_kept_folder.empty() ? g_kept_folder
                                 : is_path_text(dir)             ? text_of(dir)
                                                                 : std::u16string();
    dialogs::BROWSEINFO info;
    info.hwndOwner = host::win::GetForegroundWindow();
    info.lpszTitle = title_text;
    info.ulFlags = dialogs::BIF_RETURNONLYFSDIRS | dialogs::BIF_EDITBOX | dialogs::BIF_NEWDIALOGSTYLE;
    info.lpszStartFolder = start;
    std::optional<std::u16string> folder = dialogs::SHBrowseForFolder(info);
    if (!folder || folder->empty()) {
        none::set(out);
        return;
    }
    if (keep) g_kept_folder = *folder;
    if (folder->back() != u'/') *folder += u'/';
    put_file(*folder, out);
}

uint64_t request_file_routine(const uint64_t* args) {
    const Cell title = *routines::arg_cell(args[4]);
    const Cell name = *routines::arg_cell(args[3]);
    const Cell filter = *routines::arg_cell(args[2]);
    request_file(&title, &name, &filter, routines::arg_int(args[1]) != 0, routines::arg_int(args[0]) != 0,
                 stack::arg(0));
    return 0;
}

uint64_t request_dir_routine(const uint64_t* args) {
    const Cell title = *routines::arg_cell(args[4]);
    const Cell dir = *routines::arg_cell(args[3]);
    request_dir(&title, &dir, routines::arg_int(args[1]) != 0, stack::arg(0));
    return 0;
}

}  // namespace nuv::gui::backend
