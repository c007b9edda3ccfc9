/*
 * Turns a replay script's text into steps, and each step into the SDL events a user's action would
 * make. parse_script reads one line at a time and matches its first word against kForms. read_args
 * then fills the Step by the form's argument letters, and read_key resolves the key of a Key step.
 * The first bad line sets the error and stops the parse. step_events expands a step into events,
 * wrapping key and wheel events in modifier presses and releases, and tracks held buttons through
 * the caller's mask. g_ran_out makes the ran-out notice print once per process.
 */
#include "host/win/replay.h"

#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "host/win/window.h"

namespace nuv::host::win {

namespace {

// A step's word and what follows it: B a button, N a number, T the rest of the line (text, a
// key, a file); words are separated by spaces.
struct Form {
    const char* word;
    StepKind kind;
    // One letter per argument, read left to right; no form has more than three N, which is what
    // read_args' numbers array holds.
    const char* args;
    const char* usage;
};
// Matched by exact, case-sensitive comparison with a line's first word.
constexpr Form kForms[] = {
    {"key", StepKind::Key, "T", "key [ctrl+][shift+][alt+]NAME"},
    {"text", StepKind::Text, "T", "text TEXT"},
    {"move", StepKind::Move, "NN", "move X Y"},
    {"down", StepKind::Down, "BNN", "down BUTTON X Y"},
    {"up", StepKind::Up, "BNN", "up BUTTON X Y"},
    {"click", StepKind::Click, "BNN", "click BUTTON X Y"},
    {"dblclick", StepKind::DoubleClick, "NN", "dblclick X Y"},
    {"wheel", StepKind::Wheel, "NNN", "wheel [ctrl+][shift+][alt+]N X Y"},
    {"resize", StepKind::Resize, "NN", "resize W H"},
    {"close", StepKind::Close, "", "close"},
    {"wait", StepKind::Wait, "N", "wait MS"},
    {"snapshot", StepKind::Snapshot, "T", "snapshot FILE.png"},
    {"screen-snapshot", StepKind::ScreenSnapshot, "T", "screen-snapshot FILE.png"},
};

struct ButtonName {
    const char* name;
    uint8_t button;
};
// Matched exactly, so only the lower-case names are accepted.
constexpr ButtonName kButtonNames[] = {{"left", SDL_BUTTON_LEFT}, {"middle", SDL_BUTTON_MIDDLE}, {"right", SDL_BUTTON_RIGHT}};

struct ModifierName {
    std::string_view prefix;
    uint16_t mod;
    SDL_Scancode key;
};
// The order is the press order in press_modifiers, and release_modifiers walks it backwards;
// prefixes must be lower-case for starts_with_folded.
constexpr ModifierName kModifiers[] = {{"ctrl+", KMOD_LCTRL, SDL_SCANCODE_LCTRL},
                                       {"shift+", KMOD_LSHIFT, SDL_SCANCODE_LSHIFT},
                                       {"alt+", KMOD_LALT, SDL_SCANCODE_LALT}};

// Only `text` is folded to lower case, so "Ctrl+" and "CTRL+" both match the prefix "ctrl+".
bool starts_with_folded(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
    return true;
}

// Only spaces separate words, not tabs. `rest` keeps the space after the word, so "  move 3 4"
// gives "move" and leaves " 3 4". A blank or all-space `rest` gives an empty word.
std::string_view next_word(std::string_view* rest) {
    while (!rest->empty() && rest->front() == ' ') rest->remove_prefix(1);
    const size_t end = std::min(rest->find(' '), rest->size());
    std::string_view word = rest->substr(0, end);
    rest->remove_prefix(end);
    return word;
}

// The modifier prefixes at the start of `spec`, taken off it, as KMOD_ bits; the rest of `spec`
// is never left empty.
uint16_t read_modifiers(std::string_view* spec) {
    uint16_t mods = 0;
    for (bool more = true; more;) {
        more = false;
        for (const ModifierName& m : kModifiers) {
            // Requiring more than the prefix keeps a lone "ctrl+" as a key name. The outer loop
            // repeats until nothing matches, so "shift+ctrl+a" gives KMOD_LSHIFT|KMOD_LCTRL and
            // "a", and a repeated prefix only sets its bit again.
            if (spec->size() > m.prefix.size() && starts_with_folded(*spec, m.prefix)) {
                mods |= m.mod;
                spec->remove_prefix(m.prefix.size());
                more = true;
            }
        }
    }
    return mods;
}

// Reads the step's arguments by its form; false when they do not fit it.
bool read_args(const Form& form, std::string_view rest, Step* step) {
    // Zeroed, so a form with fewer numbers leaves the rest at 0; Close, whose form has none, gets
    // x = y = 0.
    int32_t numbers[3] = {};
    int count = 0;
    for (const char* a = form.args; *a; ++a) {
        if (*a == 'T') {
            // Text keeps its spaces but the one after the word; names and files lose them all.
            if (step->kind == StepKind::Text && !rest.empty()) rest.remove_prefix(1);
            else while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
            // "text " fails because its one space is taken off. "text  " gives the text " ".
            if (rest.empty()) return false;
            step->text = rest;
            return true;
        }
        std::string_view word = next_word(&rest);
        // The wheel amount may carry modifiers: "ctrl+3" sets KMOD_LCTRL and leaves "3" to be read
        // as the number.
        if (step->kind == StepKind::Wheel && count == 0) step->mods = read_modifiers(&word);
        if (*a == 'B') {
            step->button = 0;
            for (const ButtonName& b : kButtonNames)
                if (word == b.name) step->button = b.button;
            if (!step->button) return false;
            continue;
        }
        // Rejects a leading '+', trailing characters such as "5x", and values outside int32_t;
        // "-5" is accepted.
        auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), numbers[count]);
        if (word.empty() || ec != std::errc() || end != word.data() + word.size()) return false;
        ++count;
    }
    // Words beyond the form's arguments fail the line; T forms have already returned above.
    if (!next_word(&rest).empty()) return false;
    // Range rules: a wheel amount must not be 0, a wait must not be negative, and a resize needs
    // both sizes positive. Pointer coordinates may be negative.
    switch (step->kind) {
    case StepKind::Wheel:
        step->amount = numbers[0];
        step->x = numbers[1];
        step->y = numbers[2];
        return numbers[0] != 0;
    case StepKind::Wait: step->amount = numbers[0]; return numbers[0] >= 0;
    case StepKind::Resize:
        step->x = numbers[0];
        step->y = numbers[1];
        return numbers[0] > 0 && numbers[1] > 0;
    default:
        step->x = numbers[0];
        step->y = numbers[1];
        return true;
    }
}

// The key of a Key step: its modifiers, then the key's name.
bool read_key(Step* step, std::string* problem) {
    std::string_view spec = step->text;
    step->mods = read_modifiers(&spec);
    // On failure the message goes to `problem`; parse_script judges the line by that string, not
    // by this return value.
    if (key_by_name(spec, &step->key)) return true;
    *problem = "no key is named \"" + std::string(spec) + "\"";
    return false;
}

SDL_Event key_event(uint32_t type, SDL_Scancode sc, SDL_Keycode sym, uint16_t mods, uint32_t window, uint32_t time) {
    SDL_Event e{};
    e.key.type = type;
    e.key.timestamp = time;
    e.key.windowID = window;
    e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.scancode = sc;
    e.key.keysym.sym = sym;
    e.key.keysym.mod = mods;
    return e;
}

// Appends text events, each holding at most what SDL's event holds, cut between characters.
void text_events(std::string_view text, uint32_t window, uint32_t time, std::vector<SDL_Event>* out) {
    while (!text.empty()) {
        // SDL2's text field holds 32 bytes, so at most 31 are copied; the zeroed event leaves the
        // terminator.
        const size_t most = std::min(text.size(), sizeof(SDL_TextInputEvent::text) - 1);
        size_t size = most;
        while (size > 0 && size < text.size() && (static_cast<unsigned char>(text[size]) & 0xC0) == 0x80) --size;
        if (size == 0) size = most;  // a run of continuation bytes no character holds is cut where it fills
        SDL_Event e{};
        e.text.type = SDL_TEXTINPUT;
        e.text.timestamp = time;
        e.text.windowID = window;
        text.copy(e.text.text, size);
        out->push_back(e);
        text.remove_prefix(size);
    }
}

SDL_Event button_event(bool down, uint8_t button, uint8_t clicks, const Step& step, uint32_t window, uint32_t time) {
    SDL_Event e{};
    e.button.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    e.button.timestamp = time;
    e.button.windowID = window;
    e.button.button = button;
    e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.button.clicks = clicks;
    e.button.x = step.x;
    e.button.y = step.y;
    return e;
}

SDL_Event window_event(SDL_WindowEventID id, int32_t w, int32_t h, uint32_t window, uint32_t time) {
    SDL_Event e{};
    e.window.type = SDL_WINDOWEVENT;
    e.window.timestamp = time;
    e.window.windowID = window;
    // For a resize, data1 and data2 are the width and height; a close passes 0 for both.
    e.window.event = static_cast<uint8_t>(id);
    e.window.data1 = w;
    e.window.data2 = h;
    return e;
}

}  // namespace

Script parse_script(std::string_view text, std::string_view name) {
    Script script;
    int line = 0;
    while (!text.empty()) {
        // Every line is counted, blank ones too, so error line numbers match the file.
        ++line;
        const size_t end = std::min(text.find('\n'), text.size());
        std::string_view row = text.substr(0, end);
        // Clamped so that a last line with no newline empties `text` instead of overrunning it.
        text.remove_prefix(std::min(end + 1, text.size()));
        // Drops the '\r' of CRLF line ends, which the binary read keeps.
        if (!row.empty() && row.back() == '\r') row.remove_suffix(1);
        std::string_view rest = row;
        const std::string_view word = next_word(&rest);
        // Blank and all-space lines are skipped.
        if (word.empty()) continue;
        const Form* form = nullptr;
        for (const Form& f : kForms)
            if (word == f.word) form = &f;
        // Close only fills the kind when no form matched; that step is then dropped with the
        // error.
        Step step{form ? form->kind : StepKind::Close, line};
        std::string problem;
        if (!form) problem = "unknown step \"" + std::string(word) + "\"";
        else if (!read_args(*form, rest, &step)) problem = "\"" + std::string(row) + "\" should read: " + form->usage;
        else if (step.kind == StepKind::Key) read_key(&step, &problem);
        if (!problem.empty()) {
            script.error = std::string(name) + ":" + std::to_string(line) + ": " + problem;
            // The steps parsed before the bad line stay in the script; the error reads "NAME:LINE:
            // problem".
            break;
        }
        script.steps.push_back(std::move(step));
    }
    return script;
}

namespace {

// Once set it stays set for the process. It limits the stderr notice to one print, while every
// call still posts WM_QUIT.
bool g_ran_out = false;

}  // namespace

bool replay_asked() {
    // An empty value counts as not asked.
    const char* path = std::getenv("NUV_TEST_INPUT");
    return path && *path;
}

void replay_runs_out(const char* why) {
    const char* path = std::getenv("NUV_TEST_INPUT");
    if (!g_ran_out)
        std::fprintf(stderr, "nuv: NUV_TEST_INPUT %s ran out while the program still waits for input%s%s\n",
                     path ? path : "", why ? ": " : "", why ? why : "");
    g_ran_out = true;
    PostQuitMessage(kReplayRanOut);
}

bool replay_ran_out() { return g_ran_out; }

Script load_script(const char* path) {
    // Binary mode keeps the bytes unchanged, and parse_script strips the '\r' itself.
    std::ifstream file(path, std::ios::binary);
    Script script;
    if (!file) {
        script.error = std::string(path) + ": cannot be read";
    } else {
        std::ostringstream text;
        text << file.rdbuf();
        script = parse_script(text.str(), path);
    }
    if (!script.error.empty()) std::fprintf(stderr, "nuv: NUV_TEST_INPUT %s; the replay ends there\n", script.error.c_str());
    return script;
}

// The presses of a step's modifiers, in the order of kModifiers; the mods they leave held.
uint16_t press_modifiers(uint16_t wanted, uint32_t window, uint32_t time, std::vector<SDL_Event>* out) {
    // Each key-down carries the modifiers held so far, itself included. ctrl+shift gives downs
    // with LCTRL, then LCTRL|LSHIFT.
    uint16_t mods = 0;
    for (const ModifierName& m : kModifiers) {
        if (!(wanted & m.mod)) continue;
        mods |= m.mod;
        out->push_back(key_event(SDL_KEYDOWN, m.key, SDL_SCANCODE_TO_KEYCODE(m.key), mods, window, time));
    }
    return mods;
}

// Their releases, the other way round.
void release_modifiers(uint16_t mods, uint32_t window, uint32_t time, std::vector<SDL_Event>* out) {
    // Each key-up carries what is still held after it. ctrl+shift releases shift with LCTRL, then
    // ctrl with 0.
    for (auto m = std::rbegin(kModifiers); m != std::rend(kModifiers); ++m) {
        if (!(mods & m->mod)) continue;
        mods &= ~m->mod;
        out->push_back(key_event(SDL_KEYUP, m->key, SDL_SCANCODE_TO_KEYCODE(m->key), mods, window, time));
    }
}

void step_events(const Step& step, uint32_t window, uint32_t time, uint32_t* buttons, std::vector<SDL_Event>* out) {
    switch (step.kind) {
    case StepKind::Key: {
        const uint16_t mods = press_modifiers(step.mods, window, time, out);
        out->push_back(key_event(SDL_KEYDOWN, step.key.scancode, step.key.keycode, mods, window, time));
        // KMOD_SHIFT covers the left shift this code presses.
        const char16_t typed = mods & KMOD_SHIFT ? step.key.shifted : step.key.plain;
        // Text goes between the down and the up, only for printable ASCII and never with ctrl
        // held; alt does not suppress it.
        if (!(mods & KMOD_CTRL) && typed >= ' ' && typed < 0x7F) {
            const char text[2] = {static_cast<char>(typed), 0};
            text_events(text, window, time, out);
        }
        out->push_back(key_event(SDL_KEYUP, step.key.scancode, step.key.keycode, mods, window, time));
        release_modifiers(mods, window, time, out);
        return;
    }
    case StepKind::Text: text_events(step.text, window, time, out); return;
    case StepKind::Move: {
        SDL_Event e{};
        e.motion.type = SDL_MOUSEMOTION;
        e.motion.timestamp = time;
        e.motion.windowID = window;
        // Reports the buttons earlier Down steps left held, so a Move after a Down is a drag.
        e.motion.state = *buttons;
        e.motion.x = step.x;
        e.motion.y = step.y;
        out->push_back(e);
        return;
    }
    case StepKind::Down:
    case StepKind::Up:
    case StepKind::Click:
        // Down sets the button's bit and sends a press, Up clears it and sends a release, and
        // Click does both in turn, leaving the mask as it was.
        if (step.kind != StepKind::Up) {
            *buttons |= SDL_BUTTON(step.button);
            out->push_back(button_event(true, step.button, 1, step, window, time));
        }
        if (step.kind != StepKind::Down) {
            *buttons &= ~SDL_BUTTON(step.button);
            out->push_back(button_event(false, step.button, 1, step, window, time));
        }
        return;
    case StepKind::DoubleClick:
        // Always the left button: two press/release pairs with click counts 1 and 2. The button
        // mask is not touched.
        for (uint8_t clicks : {1, 2}) {
            out->push_back(button_event(true, SDL_BUTTON_LEFT, clicks, step, window, time));
            out->push_back(button_event(false, SDL_BUTTON_LEFT, clicks, step, window, time));
        }
        return;
    case StepKind::Wheel: {
        SDL_Event e{};
        e.wheel.type = SDL_MOUSEWHEEL;
        e.wheel.timestamp = time;
        e.wheel.windowID = window;
        e.wheel.y = step.amount;
        e.wheel.preciseY = static_cast<float>(step.amount);
        e.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
        e.wheel.mouseX = step.x;
        e.wheel.mouseY = step.y;
        // The modifiers are pressed before the wheel event and released after it, as for a key.
        const uint16_t mods = press_modifiers(step.mods, window, time, out);
        out->push_back(e);
        release_modifiers(mods, window, time, out);
        return;
    }
    case StepKind::Resize: out->push_back(window_event(SDL_WINDOWEVENT_RESIZED, step.x, step.y, window, time)); return;
    case StepKind::Close: out->push_back(window_event(SDL_WINDOWEVENT_CLOSE, 0, 0, window, time)); return;
    // These make no events; the replay runner handles them itself.
    case StepKind::Wait:
    case StepKind::Snapshot:
    case StepKind::ScreenSnapshot: return;
    }
}

}  // namespace nuv::host::win
