// File open and save and the folder picker: what the caller's records ask for, the request
// logged, the answer taken from the hook or the dialog's window, and the answer written back.
#include <algorithm>
#include <cstring>

#include "host/dialogs/answers.h"
#include "host/dialogs/dialog_windows.h"
#include "host/dialogs/dialogs.h"
#include "host/utf.h"

namespace nuv::host::dialogs {

namespace {

// Shared by both file dialogs and the folder picker, each of which sets it to 0 when it starts, so
// CommDlgExtendedError reports only the latest of those calls; a cancel leaves it at 0.
uint32_t g_last_error = 0;

// Splits the NUL-separated pairs of display text and patterns; an empty text ends the list.
// False for a text without its pattern.
bool read_filters(std::u16string_view text, std::vector<std::pair<std::u16string, std::u16string>>* out) {
    // The loop stops at the first empty part. For example, "Text\0*.txt\0\0More" gives the parts
    // "Text" and "*.txt", and "More" is never read.
    std::vector<std::u16string> parts;
    while (!text.empty()) {
        // When no NUL remains, find returns npos; the min makes the whole rest one part.
        const size_t end = std::min(text.find(u'\0'), text.size());
        if (end == 0) break;
        parts.emplace_back(text.substr(0, end));
        // The min keeps a final part without a trailing NUL from removing past the end of the
        // view.
        text.remove_prefix(std::min(end + 1, text.size()));
    }
    // An odd count means the last display text has no pattern; the caller reports this as
    // CDERR_INITIALIZATION. Entries are appended to *out, which is never cleared.
    if (parts.size() % 2) return false;
    for (size_t i = 0; i < parts.size(); i += 2) out->emplace_back(parts[i], parts[i + 1]);
    return true;
}

std::u16string join(const std::u16string& folder, const std::u16string& name) {
    // An empty folder is what a hook File answer carries, so its whole path passes through
    // unchanged.
    if (folder.empty()) return name;
    // Avoids a doubled slash: "/" and "a.txt" give "/a.txt", and "/home" and "a.txt" give
    // "/home/a.txt".
    return folder.back() == u'/' ? folder + name : folder + u'/' + name;
}

// Writes the choice into the caller's buffer (or its answer string): one path, or with
// multi-select the folder and the names; false (the buffer untouched) when it does not fit.
bool write_choice(OPENFILENAME* ofn, const windows::FileChoice& choice) {
    // This follows the caller's flag rather than the request's multi, so a save dialog with
    // OFN_ALLOWMULTISELECT also gets the extra closing NUL.
    const bool multi = ofn->Flags & OFN_ALLOWMULTISELECT;
    std::u16string out;
    if (choice.names.size() == 1) {
        out = join(choice.folder, choice.names[0]);
        out += u'\0';
    } else {
        // Several names give the folder, then each name, each ending in NUL. For example, folder
        // "/d" with names a and b gives "/d\0a\0b\0", and then the final "\0".
        out = choice.folder + u'\0';
        for (const std::u16string& name : choice.names) out += name + u'\0';
    }
    if (multi) out += u'\0';
    // The answer string takes the text whole, with no check against nMaxFile.
    if (ofn->lpstrFileAnswer) {
        *ofn->lpstrFileAnswer = std::move(out);
        return true;
    }
    // The size is counted in char16_t units, terminators included. For example, "/d/a\0" needs an
    // nMaxFile of at least 5.
    if (out.size() > ofn->nMaxFile) {
        g_last_error = FNERR_BUFFERTOOSMALL;
        return false;
    }
    std::memcpy(ofn->lpstrFile, out.data(), out.size() * sizeof(char16_t));
    return true;
}

bool file_dialog(OPENFILENAME* ofn, bool save) {
    // Cleared first, so an error from an earlier call cannot outlive this one.
    g_last_error = 0;
    windows::FileRequest request;
    // lpstrFile is read as a NUL-terminated start name below, so it must hold a NUL within
    // nMaxFile units.
    if (!ofn->lpstrFile || ofn->nMaxFile == 0 ||
        std::char_traits<char16_t>::find(ofn->lpstrFile, ofn->nMaxFile, u'\0') == nullptr) {
        g_last_error = FNERR_INVALIDFILENAME;
        return false;
    }
    if (!read_filters(ofn->lpstrFilter, &request.filters)) {
        g_last_error = CDERR_INITIALIZATION;
        return false;
    }
    request.owner = ofn->hwndOwner;
    request.save = save;
    // Several files can be chosen only when opening; a save request never has multi set.
    request.multi = !save && (ofn->Flags & OFN_ALLOWMULTISELECT);
    request.title = ofn->lpstrTitle;
    // This is the default start folder. A folder in lpstrFile's name replaces it.
    request.folder = ofn->lpstrInitialDir;
    // A name with a folder in front opens the dialog in that folder.
    const std::u16string start(ofn->lpstrFile);
    // For example, "/tmp/a.txt" gives the folder "/tmp" and the name "a.txt", and "/a" gives the
    // folder "/" and the name "a".
    const size_t slash = start.rfind(u'/');
    if (slash == std::u16string::npos) {
        request.name = start;
    } else {
        request.folder = slash == 0 ? u"/" : start.substr(0, slash);
        request.name = start.substr(slash + 1);
    }

    // The logged line is the verb, then title, folder and name, then each filter's text and
    // patterns, in order.
    std::string line = save ? "save" : request.multi ? "open-multi" : "open";
    answers::field(&line, utf8_of(request.title));
    answers::field(&line, utf8_of(request.folder));
    answers::field(&line, utf8_of(request.name));
    for (const auto& [text, patterns] : request.filters) {
        answers::field(&line, utf8_of(text));
        answers::field(&line, utf8_of(patterns));
    }
    answers::log_request(line);

    answers::Answer answer;
    std::optional<windows::FileChoice> choice;
    switch (answers::route(&answer)) {
        // A cancel from the hook returns false and leaves the error at 0.
        case answers::Route::Cancel: return false;
        case answers::Route::Window: {
            windows::FileChoice chosen;
            const windows::Outcome outcome = windows::run_file(request, &chosen);
            // Only a failure to show the window sets an error; a user cancel leaves none and no
            // choice.
            if (outcome == windows::Outcome::Failed) g_last_error = CDERR_INITIALIZATION;
            if (outcome == windows::Outcome::Ok) choice = chosen;
            break;
        }
        case answers::Route::Answer:
            if (answer.verb == answers::Verb::File) {
                // A single path is carried as one name with an empty folder, which join passes
                // through unchanged.
                choice = windows::FileChoice{u"", {utf16_of(answer.path)}};
            } else if (answer.verb == answers::Verb::Files && (request.multi || answer.names.size() == 1)) {
                choice = windows::FileChoice{utf16_of(answer.path), {}};
                for (const std::string& name : answer.names) choice->names.push_back(utf16_of(name));
            } else if (answer.verb != answers::Verb::Cancel) {
                // Any verb that does not fit leaves choice empty, so the call returns false.
                answers::reject(request.multi ? "a file dialog of several files" : "a file dialog");
            }
            break;
    }
    // The call succeeds only when there is a choice and it fits where it must be written.
    return choice && write_choice(ofn, *choice);
}

}  // namespace

// A null record returns false without resetting the error from an earlier call.
bool GetOpenFileName(OPENFILENAME* ofn) { return ofn && file_dialog(ofn, false); }
bool GetSaveFileName(OPENFILENAME* ofn) { return ofn && file_dialog(ofn, true); }
uint32_t CommDlgExtendedError() { return g_last_error; }

std::optional<std::u16string> SHBrowseForFolder(const BROWSEINFO& info) {
    g_last_error = 0;
    const std::u16string title(info.lpszTitle), start(info.lpszStartFolder);
    std::string line = "dir";
    answers::field(&line, utf8_of(title));
    answers::field(&line, utf8_of(start));
    answers::log_request(line);

    answers::Answer answer;
    switch (answers::route(&answer)) {
        case answers::Route::Cancel: return std::nullopt;
        case answers::Route::Window: {
            std::u16string folder;
            const windows::Outcome outcome = windows::run_folder(info.hwndOwner, title, start, &folder);
            if (outcome == windows::Outcome::Failed) g_last_error = CDERR_INITIALIZATION;
            // Both a cancel and a failure give no folder; only a failure sets an error.
            if (outcome != windows::Outcome::Ok) return std::nullopt;
            return folder;
        }
        case answers::Route::Answer:
            if (answer.verb == answers::Verb::Dir) return utf16_of(answer.path);
            if (answer.verb != answers::Verb::Cancel) answers::reject("a folder dialog");
            return std::nullopt;
    }
    // Reached only for a route value outside the three handled above.
    return std::nullopt;
}

}  // namespace nuv::host::dialogs
