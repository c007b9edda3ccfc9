// The dialogs under test: answers taken from NUV_TEST_ANSWERS, requests logged to
// NUV_TEST_REQUESTS, and every way a dialog answers at once instead of waiting for a person.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include <unistd.h>

#include "host/dialogs/answers.h"
#include "host/dialogs/dialogs.h"
#include "host/utf.h"
#include "host/win/sdl.h"
#include "tests/host/process_support.h"
#include "tests/temp_support.h"

namespace nuv::test::dialogs {
namespace {

using namespace nuv::host::dialogs;
namespace answers = nuv::host::dialogs::answers;
namespace gfx = nuv::host::gfx;
using nuv::host::utf16_of;

using nuv::test::temp_path;

// Holds every path made by write_file. TearDown removes each one and clears the list, so files
// from one test never reach the next.
std::vector<std::string> g_written;  // removed after each test

// Writes `text` to a new file under temp_path(name) in binary mode, so each "\n" stays one byte.
// The path is recorded first, so TearDown removes the file even if a check fails later. The
// ofstream is a temporary, so the file is flushed and closed at the end of the statement, before
// the path is returned.
std::string write_file(const char* name, const std::string& text) {
    const std::string path = temp_path(name);
    g_written.push_back(path);
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

// Reads the whole file in binary mode, so the request log can be compared byte for byte.
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Each test starts with no hook, no replay and no display; what it sets is undone after it.
class DialogHook : public ::testing::Test {
protected:
    // Saves each variable in kVars in order, as nullopt when it is unset, then unsets it. This
    // keeps a hook, replay or display set by the runner's environment out of the dialogs. TearDown
    // relies on saved_[i] belonging to kVars[i].
    void SetUp() override {
        for (const char* name : kVars) {
            const char* value = std::getenv(name);
            saved_.push_back(value ? std::optional<std::string>(value) : std::nullopt);
            unsetenv(name);
        }
    }
    // Removes the written files first, then puts each variable back as it was before SetUp: set to
    // its saved value, or unset.
    void TearDown() override {
        for (const std::string& path : g_written) std::remove(path.c_str());
        g_written.clear();
        for (size_t i = 0; i < std::size(kVars); ++i)
            if (saved_[i]) setenv(kVars[i], saved_[i]->c_str(), 1);
            else unsetenv(kVars[i]);
    }
    // Answers the next dialogs from these lines; answers the file's path. The file is new to the
    // process each call: the hook reads a path it has read before on from where it stopped.
    std::string answer(const std::string& lines) {
        // The counter is shared by every test in the process, so the calls write answers1,
        // answers2 and so on. A path is never reused, so the hook starts each file from its first
        // line.
        static int files = 0;
        const std::string path = write_file(("answers" + std::to_string(++files)).c_str(), lines);
        setenv("NUV_TEST_ANSWERS", path.c_str(), 1);
        return path;
    }
    // These are the variables the dialogs read. Their order must stay fixed, because saved_ is
    // indexed by the same positions.
    static constexpr const char* kVars[] = {"NUV_TEST_ANSWERS", "NUV_TEST_REQUESTS", "NUV_TEST_INPUT", "DISPLAY",
                                            "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"};
    // Filled by SetUp in the same order as kVars.
    std::vector<std::optional<std::string>> saved_;
};

// An open dialog over a buffer of `room` units that starts with `start`, and its answer.
struct FileCall {
    // What GetOpenFileName or GetSaveFileName returned.
    bool ok = false;
    // Holds `room` units plus four guard units that start as '#'.
    std::u16string buffer;
    // CommDlgExtendedError read right after the call. A clean answer or a cancel leaves it at 0.
    uint32_t error = 0;
};
// Fills the buffer with '#', copies `start` in and ends it with a NUL. Only the first `room` units
// are offered through nMaxFile. With room 512 the buffer has 516 units, and units 512 to 515 must
// still be '#' after the call. `start` must be at most room + 3 units long, or the NUL lands past
// the buffer.
FileCall open_file(uint32_t flags, std::u16string start = u"", size_t room = 512, bool save = false,
                   std::u16string_view filter = {}) {
    FileCall call;
    call.buffer.assign(room + 4, u'#');  // four units past the room show an overrun
    std::copy(start.begin(), start.end(), call.buffer.begin());
    call.buffer[start.size()] = u'\0';
    OPENFILENAME ofn;
    ofn.lpstrFile = call.buffer.data();
    ofn.nMaxFile = static_cast<uint32_t>(room);
    ofn.Flags = flags;
    ofn.lpstrFilter = filter;
    ofn.lpstrTitle = u"Pick";
    // `save` picks the save dialog. The request log tells the two apart as "open" and "save".
    call.ok = save ? GetSaveFileName(&ofn) : GetOpenFileName(&ofn);
    // Read after every call, not only after a failure, so each test can check that a plain cancel
    // leaves the error at 0.
    call.error = CommDlgExtendedError();
    return call;
}

// Each line is parsed on its own. A non-empty error column means parse must return false with
// exactly that message. Only rows that read have their verb, path and names checked, so the verb
// column of a refused row is never compared.
TEST_F(DialogHook, AnswerLinesReadOrAreRefused) {
    struct Row {
        const char* line;
        answers::Verb verb;
        const char* path;
        std::vector<std::string> names;
        const char* error;  // empty: the line reads
    };
    const Row rows[] = {
        {"file /home/u/a b.txt", answers::Verb::File, "/home/u/a b.txt", {}, ""},
        {"file \"/x/q\\\"uote\"", answers::Verb::File, "/x/q\"uote", {}, ""},
        {"dir /tmp/", answers::Verb::Dir, "/tmp/", {}, ""},
        {"files /d a.txt \"b c.txt\"", answers::Verb::Files, "/d", {"a.txt", "b c.txt"}, ""},
        {"cancel", answers::Verb::Cancel, "", {}, ""},
        {"button no", answers::Verb::Button, "", {}, ""},
        {"", answers::Verb::Cancel, "", {}, "an empty line answers nothing"},
        {"open /x", answers::Verb::Cancel, "", {}, "unknown answer \"open\""},
        {"file", answers::Verb::File, "", {}, "file needs a path"},
        {"file \"/a\" extra", answers::Verb::File, "", {}, "file takes one path"},
        {"files /d", answers::Verb::Files, "", {}, "files needs a folder and at least one name"},
        {"files /d sub/a.txt", answers::Verb::Files, "", {}, "a name of files is empty or holds a '/'"},
        {"cancel now", answers::Verb::Cancel, "", {}, "cancel takes nothing after it"},
        {"button maybe", answers::Verb::Button, "", {}, "button takes one of ok, cancel, yes, no"},
        {"file \"/open", answers::Verb::File, "", {}, "a quoted text is not closed"},
        {"file \"/a\"b", answers::Verb::File, "", {}, "a quoted text runs into the next"},
        {"font \"Mono\" 0", answers::Verb::Font, "", {}, "font size \"0\" is not a number of points from 1 to 1000"},
        {"font \"Mono\" 1001", answers::Verb::Font, "", {}, "font size \"1001\" is not a number of points from 1 to 1000"},
        {"font \"Mono\" 12pt", answers::Verb::Font, "", {}, "font size \"12pt\" is not a number of points from 1 to 1000"},
        {"font \"Mono\" 12 bold bold", answers::Verb::Font, "", {}, "font takes bold and italic once each, not \"bold\""},
        {"font \"Mono\" 12 heavy", answers::Verb::Font, "", {}, "font takes bold and italic once each, not \"heavy\""},
        {"font Mono", answers::Verb::Font, "", {}, "font needs a family and a size"},
    };
    for (const Row& row : rows) {
        answers::Answer a;
        std::string error;
        const bool read = answers::parse(row.line, &a, &error);
        // `!*row.error` is true exactly when the error text is empty.
        EXPECT_EQ(read, !*row.error) << row.line;
        EXPECT_EQ(error, row.error) << row.line;
        if (!read) continue;
        EXPECT_EQ(a.verb, row.verb) << row.line;
        EXPECT_EQ(a.path, row.path) << row.line;
        EXPECT_EQ(a.names, row.names) << row.line;
    }
    // "10.5" points is kept as tenths, giving 105. Bold and italic may come in either order.
    answers::Answer font;
    std::string error;
    ASSERT_TRUE(answers::parse("font \"DejaVu Sans\" 10.5 italic bold", &font, &error));
    EXPECT_EQ(font.family, "DejaVu Sans");
    EXPECT_EQ(font.tenths, 105);
    EXPECT_TRUE(font.bold && font.italic);
    // The same Answer is reused: a button line sets `button`, and "yes" reads as IDYES.
    ASSERT_TRUE(answers::parse("button yes", &font, &error));
    EXPECT_EQ(font.button, IDYES);
}

// With OFN_ALLOWMULTISELECT, a "files" answer with several names fills the buffer as the folder, a
// NUL, each name with its NUL, then one more NUL. A single chosen file is joined to its folder
// with one '/': "/data/" and "a.txt" give "/data/a.txt". Without the flag, a two-name answer is
// refused, as are "dir" and "font" lines.
TEST_F(DialogHook, FileAnswersFillTheBuffer) {
    struct Row {
        const char* line;
        uint32_t flags;
        std::u16string want;  // the buffer up to and with its last NUL; empty: cancelled
    };
    // The explicit length keeps the embedded NULs. "/data", "a.txt" and "b.txt" are 5 units each,
    // plus three NULs and the closing NUL, making 19.
    const Row rows[] = {
        {"files /data a.txt b.txt", OFN_ALLOWMULTISELECT, std::u16string(u"/data\0a.txt\0b.txt\0\0", 19)},
        {"files /data/ a.txt", OFN_ALLOWMULTISELECT, std::u16string(u"/data/a.txt\0\0", 13)},
        {"file /x/one.txt", OFN_ALLOWMULTISELECT, std::u16string(u"/x/one.txt\0\0", 12)},
        {"file /x/one.txt", 0, std::u16string(u"/x/one.txt\0", 11)},
        {"files /data a.txt", 0, std::u16string(u"/data/a.txt\0", 12)},
        {"files /data a.txt b.txt", 0, u""},  // one file asked, two given
        {"dir /data", 0, u""},
        {"font \"DejaVu Sans\" 12", 0, u""},
        {"cancel", OFN_ALLOWMULTISELECT, u""},
    };
    for (const Row& row : rows) {
        // Each row gets a fresh answers file holding its one line.
        answer(std::string(row.line) + "\n");
        ::testing::internal::CaptureStderr();
        // The start name lets a cancel or refusal be checked by the buffer being left untouched.
        const FileCall call = open_file(row.flags, u"start.txt");
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(call.ok, !row.want.empty()) << row.line;
        EXPECT_EQ(call.error, 0u) << row.line;
        if (call.ok) {
            // Only the prefix up to the expected final NUL is compared. Units past it are not the
            // answer's.
            EXPECT_EQ(call.buffer.substr(0, row.want.size()), row.want) << row.line;
        } else {
            // Ten units: "start.txt" is 9, plus its NUL.
            EXPECT_EQ(call.buffer.substr(0, 10), std::u16string(u"start.txt\0", 10)) << row.line;
        }
        // A line the dialog cannot take is said; cancel is said by nothing.
        const bool refused = !call.ok && std::string(row.line) != "cancel";
        EXPECT_EQ(err.find("does not answer a file dialog") != std::string::npos, refused) << row.line << err;
    }
}

TEST_F(DialogHook, AnswersRunOutIntoCancel) {
    // The window count before the calls. Answers that run out must not open a window either.
    const int windows = dialog_counters().windows;
    answer("file /a\nfile /b\n");
    EXPECT_TRUE(open_file(0).ok);
    FileCall second = open_file(0);
    EXPECT_TRUE(second.ok);
    EXPECT_EQ(second.buffer.substr(0, 3), std::u16string(u"/b\0", 3));
    ::testing::internal::CaptureStderr();
    // Both lines are used up, so every further dialog, the folder browser included, cancels
    // without a word on stderr.
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(open_file(0).ok);
    EXPECT_FALSE(SHBrowseForFolder(BROWSEINFO{}).has_value());
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(dialog_counters().windows, windows);

    // Another file named: read from its start.
    answer("dir /tmp/x\n");
    // A new answers file is read from its start, so the browser gets /tmp/x.
    EXPECT_EQ(SHBrowseForFolder(BROWSEINFO{}), std::u16string(u"/tmp/x"));

    // An unreadable answers file is reported once, not once per dialog: two calls give exactly one
    // line on stderr.
    setenv("NUV_TEST_ANSWERS", temp_path("missing").c_str(), 1);
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(open_file(0).ok);
    EXPECT_FALSE(open_file(0).ok);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "nuv: NUV_TEST_ANSWERS " + temp_path("missing") + ": cannot be read; every dialog is cancelled\n");
}

TEST_F(DialogHook, ABadLineIsReportedWithItsPlaceAndCancels) {
    const std::string path = answer("file /a\nplease cancel\nfile /c\n");
    EXPECT_TRUE(open_file(0).ok);
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(open_file(0).ok);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "nuv: NUV_TEST_ANSWERS " + path + ":2: unknown answer \"please\"; taken as no answer\n");
    EXPECT_TRUE(open_file(0).ok);  // the next line is the next dialog's
}

// Nothing waits for a person: a replay without answers, or no display, cancels at once, and no
// window or screen is made for it even where a display is named: a process that had not started
// video has not started it after them.
TEST_F(DialogHook, WithoutAPersonEveryDialogAnswersAtOnce) {
    // In a fresh process nothing has started video yet, so video_starts() at the end counts only
    // what these dialogs did.
    test::in_new_process([] {
        struct Row {
            const char* input;    // NUV_TEST_INPUT
            const char* display;  // DISPLAY
            const char* driver;   // SDL_VIDEODRIVER
        };
        // A replay file with no answers lines, used for the first row.
        const std::string input = write_file("input", "wait 10\n");
        const Row rows[] = {
            {input.c_str(), ":97", nullptr},  // a replay without answers, a display named
            {nullptr, nullptr, nullptr},      // no display
            {nullptr, ":97", "offscreen"},    // a display, but video drawn off screen
        };
        for (const Row& row : rows) {
            // A null value in the row unsets the variable, so the second row has no DISPLAY at
            // all.
            for (const auto& [name, value] : {std::pair{"NUV_TEST_INPUT", row.input}, std::pair{"DISPLAY", row.display},
                                              std::pair{"SDL_VIDEODRIVER", row.driver}})
                if (value) setenv(name, value, 1);
                else unsetenv(name);
            EXPECT_FALSE(open_file(OFN_ALLOWMULTISELECT).ok);
            EXPECT_FALSE(open_file(0, u"", 512, true).ok);
            EXPECT_FALSE(SHBrowseForFolder(BROWSEINFO{}).has_value());
            gfx::LOGFONT font;
            CHOOSEFONT cf;
            cf.lpLogFont = &font;
            EXPECT_FALSE(ChooseFont(&cf));
            ::testing::internal::CaptureStderr();
            // With no person to answer, a message box prints "Title: Text" on stderr and returns
            // its first button: IDOK for MB_OK and IDYES for MB_YESNO.
            EXPECT_EQ(MessageBox(0, u"It broke", u"Nuv App Error", MB_OK | MB_ICONERROR | MB_TASKMODAL), IDOK);
            EXPECT_EQ(MessageBox(0, u"Sure?", u"Ask", MB_YESNO), IDYES);
            EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Nuv App Error: It broke\nAsk: Sure?\n");
        }
        // Checked once after all three rows: no row made a dialog window or a screen box, or
        // started video.
        EXPECT_EQ(dialog_counters().windows, 0);
        EXPECT_EQ(dialog_counters().screen_boxes, 0);
        EXPECT_EQ(nuv::host::sdl::video_starts(), 0);
    });
}

// A button line is taken only when the box has that button. A bare cancel maps to IDCANCEL where
// the box has one, and to IDOK for MB_OK. Any other answer is refused on stderr, and the first
// button is returned.
TEST_F(DialogHook, MessageBoxTakesItsButtonLine) {
    struct Row {
        uint32_t type;
        const char* line;  // null: the answers have run out
        int32_t want;
        bool refused;
    };
    const Row rows[] = {
        {MB_YESNO, "button no", IDNO, false},
        {MB_YESNOCANCEL, "button cancel", IDCANCEL, false},
        {MB_OKCANCEL, "cancel", IDCANCEL, false},
        {MB_OK, "cancel", IDOK, false},
        {MB_OKCANCEL, "button yes", IDOK, true},  // not one of its buttons: the first
        {MB_YESNO, "cancel", IDYES, true},        // it cannot be closed
        {MB_YESNO, "file /x", IDYES, true},
        {MB_YESNOCANCEL, nullptr, IDYES, false},
    };
    for (const Row& row : rows) {
        // A null line writes an empty answers file, so the answers have run out and the box takes
        // its first button without a refusal.
        answer(row.line ? std::string(row.line) + "\n" : "");
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(MessageBox(0, u"Text", u"Title", row.type), row.want) << row.line;
        const std::string err = ::testing::internal::GetCapturedStderr();
        // `rfind` at position 0 checks that stderr starts with the box's own "Title: Text" line,
        // before any refusal that follows.
        EXPECT_EQ(err.rfind("Title: Text\n", 0), 0u) << err;
        EXPECT_EQ(err.find("does not answer this message box") != std::string::npos, row.refused) << err;
    }
    EXPECT_EQ(MessageBox(0, u"Text", u"Title", 2), 0);  // abort, retry, ignore: not offered
}

TEST_F(DialogHook, RequestsAreLoggedWithTheirFields) {
    // An empty log made through write_file, so TearDown removes it.
    const std::string log = write_file("requests", "");
    setenv("NUV_TEST_REQUESTS", log.c_str(), 1);
    // No answers, so every dialog below cancels at once yet still writes its request.
    answer("");
    // 31 units: the four texts with one NUL after each.
    const std::u16string filter(u"Text files\0*.txt\0All files\0*.*\0\0", 31);
    open_file(0, u"/home/u/notes \"a\".txt", 512, false, filter);
    open_file(OFN_ALLOWMULTISELECT, u"b.txt");
    open_file(0, u"/c.txt", 512, true);
    BROWSEINFO info;
    info.lpszTitle = u"Where?";
    info.lpszStartFolder = u"/srv";
    SHBrowseForFolder(info);
    gfx::LOGFONT font;
    font.lfFaceName = u"DejaVu Sans";
    font.lfHeight = -16;
    font.lfWeight = gfx::FW_BOLD;
    CHOOSEFONT cf;
    cf.lpLogFont = &font;
    cf.Flags = CF_INITTOLOGFONTSTRUCT | CF_FIXEDPITCHONLY;
    ChooseFont(&cf);
    ::testing::internal::CaptureStderr();
    MessageBox(0, u"line 1\nline 2", u"Q", MB_YESNOCANCEL);
    ::testing::internal::GetCapturedStderr();
    // Each request is one line: the kind, then its quoted title. For file dialogs the start path
    // is split into folder and name: "b.txt" gives an empty folder and "/c.txt" gives "/". The
    // filter's texts follow, and inner quotes are escaped. A -16 height is logged as 12 points.
    // Bold comes from the weight and fixed-pitch from CF_FIXEDPITCHONLY. A newline in a message is
    // written as \n, followed by the box's button kind.
    EXPECT_EQ(read_file(log),
              "open \"Pick\" \"/home/u\" \"notes \\\"a\\\".txt\" \"Text files\" \"*.txt\" \"All files\" \"*.*\"\n"
              "open-multi \"Pick\" \"\" \"b.txt\"\n"
              "save \"Pick\" \"/\" \"c.txt\"\n"
              "dir \"Where?\" \"/srv\"\n"
              "font \"DejaVu Sans\" 12 bold fixed-pitch\n"
              "message \"Q\" \"line 1\\nline 2\" yes-no-cancel\n");
}

TEST_F(DialogHook, BadCallsFailWithTheirReason) {
    // Three lines: the long path for the too-small buffer, and /x for the last call, since the
    // refused calls before it take none.
    answer("file /a/very/long/path.txt\nfile /x\nfile /y\n");
    // The answer does not fit: nothing written past the room, the buffer as it was.
    const FileCall small = open_file(0, u"n", 8);
    EXPECT_FALSE(small.ok);
    EXPECT_EQ(small.error, FNERR_BUFFERTOOSMALL);
    EXPECT_EQ(small.buffer.substr(0, 2), std::u16string(u"n\0", 2));
    EXPECT_EQ(small.buffer.substr(8), u"####");

    // 18 units holding three texts. The last text, "Lonely", has no pattern after it, so the
    // filter cannot be read and the call fails with CDERR_INITIALIZATION.
    const FileCall odd = open_file(0, u"", 64, false, std::u16string_view(u"Text\0*.txt\0Lonely\0", 18));
    EXPECT_FALSE(odd.ok);
    EXPECT_EQ(odd.error, CDERR_INITIALIZATION);

    // Four units with no NUL inside nMaxFile 4, so there is no start name to read.
    char16_t unended[4] = {u'a', u'b', u'c', u'd'};
    OPENFILENAME ofn;
    ofn.lpstrFile = unended;
    ofn.nMaxFile = 4;
    EXPECT_FALSE(GetOpenFileName(&ofn));
    EXPECT_EQ(CommDlgExtendedError(), FNERR_INVALIDFILENAME);
    EXPECT_FALSE(GetOpenFileName(nullptr));
    CHOOSEFONT no_font;
    // lpLogFont is left as constructed, and the call returns false.
    EXPECT_FALSE(ChooseFont(&no_font));
    // Refused calls took no answer: the next dialog gets /x.
    EXPECT_TRUE(open_file(0).ok);
}

// Given an answer string, a choice longer than the buffer's room is answered whole there.
TEST_F(DialogHook, AnswerStringTakesAChoiceOfAnyLength) {
    // nMaxFile 1 has room only for the start's NUL. Given lpstrFileAnswer, the whole multi-file
    // answer goes to that string instead.
    answer("files /d a.txt b.txt\n");
    std::u16string start(1, u'\0'), whole;
    OPENFILENAME ofn;
    ofn.lpstrFile = start.data();
    ofn.nMaxFile = 1;
    ofn.lpstrFileAnswer = &whole;
    ofn.Flags = OFN_ALLOWMULTISELECT;
    ASSERT_TRUE(GetOpenFileName(&ofn));
    // 16 units: "/d", "a.txt" and "b.txt", each followed by a NUL, then the closing NUL.
    EXPECT_EQ(whole, std::u16string(u"/d\0a.txt\0b.txt\0", 16));
    // The one-unit buffer is left untouched.
    EXPECT_EQ(start, std::u16string(1, u'\0'));
}

TEST_F(DialogHook, FixedPitchOnlyOffersMonospacedFamilies) {
    // Kept as a reference, so the size check at the end shows that choosing fonts adds no
    // families.
    const std::vector<FontFamily>& families = font_families();
    auto find = [&](std::u16string_view name) -> const FontFamily* {
        for (const FontFamily& f : families)
            if (f.name == name) return &f;
        return nullptr;
    };
    ASSERT_NE(find(u"DejaVu Sans Mono"), nullptr);
    ASSERT_NE(find(u"DejaVu Sans"), nullptr);
    EXPECT_TRUE(find(u"DejaVu Sans Mono")->fixed_pitch);
    EXPECT_FALSE(find(u"DejaVu Sans")->fixed_pitch);

    struct Row {
        const char* line;
        uint32_t flags;
        const char16_t* face;  // null: cancelled
    };
    // Families are matched without regard to case, and the listed spelling is answered. Under
    // CF_FIXEDPITCHONLY a proportional family is refused. An unknown family cancels in any case.
    const Row rows[] = {
        {"font \"dejavu sans mono\" 12 bold italic", CF_FIXEDPITCHONLY, u"DejaVu Sans Mono"},
        {"font \"DejaVu Sans\" 12", CF_FIXEDPITCHONLY, nullptr},
        {"font \"DejaVu Sans\" 12", 0, u"DejaVu Sans"},
        {"font \"No Such Family\" 12", 0, nullptr},
    };
    for (const Row& row : rows) {
        answer(std::string(row.line) + "\n");
        gfx::LOGFONT font;
        // Set beforehand, to show that the chooser leaves fields it does not offer alone.
        font.lfUnderline = 1;
        CHOOSEFONT cf;
        cf.lpLogFont = &font;
        cf.Flags = row.flags;
        ::testing::internal::CaptureStderr();
        const bool chosen = ChooseFont(&cf);
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(chosen, row.face != nullptr) << row.line;
        // A refusal is reported on stderr; a chosen font prints nothing.
        EXPECT_EQ(err.empty(), chosen) << err;
        if (!chosen) continue;
        EXPECT_EQ(font.lfFaceName, row.face);
        // iPointSize is in tenths of a point: 12 points gives 120.
        EXPECT_EQ(cf.iPointSize, 120);
        EXPECT_EQ(font.lfHeight, -16);  // 12 points at 96 DPI
        EXPECT_EQ(font.lfUnderline, 1);  // fields the chooser does not offer stay
    }
    EXPECT_EQ(font_families().size(), families.size());
}

// Paths and families read as UTF-8 reach the dialogs' UTF-16 whole, or with U+FFFD in place of
// what is not UTF-8.
TEST(DialogTexts, Utf8ReadsAsUtf16) {
    // A four-byte sequence becomes a surrogate pair. Each other character becomes one unit.
    EXPECT_EQ(utf16_of("a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"), u"a\u00e9\u20ac\U0001F600");
    // A sequence cut off at the end of the text becomes one U+FFFD.
    EXPECT_EQ(utf16_of("a\xC3"), u"a\uFFFD");
    EXPECT_EQ(utf16_of("\xED\xA0\x80x"), u"\uFFFD\uFFFD\uFFFDx");  // an encoded surrogate
    EXPECT_EQ(utf16_of("\xC0\xAF"), u"\uFFFD\uFFFD");              // an overlong '/'
}

}  // namespace
}  // namespace nuv::test::dialogs
