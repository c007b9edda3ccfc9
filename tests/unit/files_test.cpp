// Reading files: a binary! is read straight into its own buffer, sized from what the file holds,
// with no copy between, and a text of one-byte characters becomes the string in that buffer; a
// source whose size is not known is read whole all the same. Writing a whole file keeps what it
// replaces from other users until the new content is in place.
#include "runtime/platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "runtime/actions.h"
#include "runtime/datatypes/binary.h"
#include "runtime/datatypes/integer.h"
#include "runtime/datatypes/registry.h"
#include "runtime/datatypes/string.h"
#include "runtime/errors.h"
#include "runtime/memory.h"
#include "tests/temp_support.h"
#include "tests/unit/support.h"

namespace nuv {
namespace {

using T = TypeId;

Cell* file_cell(const std::string& path) {
    Cell* file = test::text(path);
    cell::set_type(file, T::File);
    return file;
}

Cell* read_binary(Cell* file, Cell* part = nullptr) {
    return registry::row(T::File).read(file, part, nullptr, true, false, false, nullptr);
}

// Reads the file as a binary!, checking that it took one buffer: no expansion, and no bytes
// copied by the memory manager.
Cell* read_in_one_buffer(Cell* file) {
    const memory::Counters before = memory::counters();
    Cell* bin = read_binary(file);
    const memory::Counters after = memory::counters();
    EXPECT_EQ(after.allocations - before.allocations, 1u);
    EXPECT_EQ(after.expansions - before.expansions, 0u);
    EXPECT_EQ(after.bytes_copied - before.bytes_copied, 0u);
    return bin;
}

std::string bytes_of(const Cell* bin) {
    return std::string(reinterpret_cast<const char*>(binary::rs_head(bin)),
                       static_cast<size_t>(binary::rs_length(bin)));
}

// A regular file becomes one buffer of its own size, at most a byte (rounded to 16) over what
// it holds.
TEST(FilesRead, BinaryTakesOneBufferSizedFromTheFile) {
    test::StackScope scope;
    const std::string path = test::temp_path("files_read.bin");
    std::string content(1000003, '\0');
    for (size_t i = 0; i < content.size(); i++) content[i] = static_cast<char>(i * 7 + i / 251);
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(std::fwrite(content.data(), 1, content.size(), f), content.size());
    std::fclose(f);

    Cell* bin = read_in_one_buffer(file_cell(path));
    EXPECT_LE(memory::buf_of(bin)->size, content.size() + 16);
    EXPECT_EQ(bytes_of(bin), content);

    // A part below the size takes a buffer of the part alone.
    Cell part;
    integer::set(&part, 10);
    Cell* cut = read_binary(file_cell(path), &part);
    EXPECT_EQ(bytes_of(cut), content.substr(0, 10));
    EXPECT_LE(memory::buf_of(cut)->size, 16u);
    std::remove(path.c_str());
}

// procfs gives no size: the file is read whole into one buffer made to fit what came.
TEST(FilesRead, SourceOfUnknownSizeReadsWhole) {
    test::StackScope scope;
    Cell* bin = read_in_one_buffer(file_cell("/proc/self/status"));
    const std::string text = bytes_of(bin);
    EXPECT_EQ(text.compare(0, 5, "Name:"), 0);
    EXPECT_NE(text.find("\nnonvoluntary_ctxt_switches:"), std::string::npos);
    EXPECT_EQ(text.back(), '\n');
    EXPECT_EQ(memory::buf_of(bin)->size, (text.size() + 15) & ~size_t{15});
}

// Text whose characters all fit a byte is decoded where it was read, its line ends folded there:
// one buffer. Wider text is decoded into a buffer of its width, a second one.
TEST(FilesRead, TextOfOneByteCharactersKeepsItsBuffer) {
    struct Case {
        const char* bytes;
        const char* text;
        uint64_t buffers;
    };
    const Case cases[] = {
        {"ab\r\ncaf\xC3\xA9\r\xC3\xBF", "ab\ncaf\xC3\xA9\n\xC3\xBF", 1},
        {"", "", 1},
        {"x\xE2\x82\xAC\r\ny", "x\xE2\x82\xAC\ny", 2},
    };
    const std::string path = test::temp_path("files_text.txt");
    for (const Case& c : cases) {
        test::StackScope scope;
        FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fputs(c.bytes, f);
        std::fclose(f);
        Cell* file = file_cell(path);
        const memory::Counters before = memory::counters();
        Cell* text = registry::row(T::File).read(file, nullptr, nullptr, false, false, false,
                                                 nullptr);
        const memory::Counters after = memory::counters();
        ASSERT_TRUE(cell::is(text, T::String)) << c.bytes;
        EXPECT_EQ(string::to_std_utf8(text), c.text);
        EXPECT_EQ(after.allocations - before.allocations, c.buffers) << c.bytes;
    }
    std::remove(path.c_str());
}

// A pipe neither has a size nor gives its bytes in one read: its buffer doubles as it fills, so
// the expansions stay logarithmic and the bytes they copy below twice the bytes read.
TEST(FilesRead, PipeReadsWholeThroughDoublingBuffers) {
    test::StackScope scope;
    std::string content(300001, '\0');
    for (size_t i = 0; i < content.size(); i++) content[i] = static_cast<char>(i % 253);
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    std::thread writer([&] {
        for (size_t at = 0; at < content.size();) {
            const size_t piece = std::min<size_t>(10000, content.size() - at);
            const ssize_t n = ::write(fds[1], content.data() + at, piece);
            if (n <= 0) break;
            at += static_cast<size_t>(n);
        }
        ::close(fds[1]);
    });
    Cell* file = file_cell("/proc/self/fd/" + std::to_string(fds[0]));
    const memory::Counters before = memory::counters();
    Cell* bin = read_binary(file);
    const memory::Counters after = memory::counters();
    writer.join();
    ::close(fds[0]);
    EXPECT_EQ(bytes_of(bin), content);
    EXPECT_EQ(after.allocations - before.allocations, after.expansions - before.expansions + 1);
    EXPECT_LE(after.expansions - before.expansions, 6u);
    EXPECT_LT(after.bytes_copied - before.bytes_copied, 2 * content.size());
}

// write's new file over an existing one is the caller's alone from the moment it exists, whatever
// the umask: another user who opened it before it took the target's mode would read the new
// content of a private file. A file that replaces nothing has the mode any new file gets.
TEST(FilesWrite, NewFileOverAnExistingOneIsTheCallersAlone) {
    struct Case {
        mode_t umask;
        int target;  // the existing target's mode, -1: none
        mode_t made;
    };
    const Case cases[] = {
        {0, 0600, 0600}, {0, 0644, 0600}, {022, 0666, 0600}, {077, 0640, 0600},
        {0, -1, 0666},   {027, -1, 0640},
    };
    const std::string path = test::temp_path("files_spare.txt");
    const mode_t saved = ::umask(0);
    for (const Case& c : cases) {
        ::umask(c.umask);
        struct stat old {};
        old.st_mode = S_IFREG | static_cast<mode_t>(c.target);
        std::string name;
        const int fd = files::open_spare_beside(path, c.target < 0 ? nullptr : &old, name);
        ASSERT_GE(fd, 0) << name;
        struct stat made;
        ASSERT_EQ(::fstat(fd, &made), 0);
        EXPECT_EQ(made.st_mode & 07777, c.made) << "umask " << c.umask << " target " << c.target;
        const size_t slash = path.rfind('/');
        EXPECT_EQ(name.rfind(path.substr(0, slash + 1) + "." + path.substr(slash + 1) + ".", 0), 0u)
            << name;
        ::close(fd);
        ::unlink(name.c_str());
    }
    ::umask(saved);
}

// The kernel's rule for links in shared folders: a link in a sticky folder anyone may write to
// is followed only when it belongs to the folder's owner or to the caller, root included.
TEST(FilesWrite, LinkInASharedStickyFolderIsFollowedOnlyWhenOwnedThere) {
    struct Case {
        mode_t folder;
        uid_t folder_owner, link_owner, caller;
        bool follows;
    };
    const Case cases[] = {
        {01777, 0, 1000, 1001, false},   // another user's link in /tmp
        {01777, 0, 1000, 0, false},      // root is held to it too
        {01757, 0, 1000, 1001, false},   // world-writable, not group-writable
        {03777, 0, 1000, 1001, false},   // setgid as well
        {01777, 0, 1001, 1001, true},    // the caller's own link
        {01777, 1000, 1000, 1001, true}, // the folder owner's link
        {00777, 0, 1000, 1001, true},    // not sticky
        {01775, 0, 1000, 1001, true},    // sticky, writable by its group only
    };
    for (const Case& c : cases)
        EXPECT_EQ(files::may_follow_link(c.folder, c.folder_owner, c.link_owner, c.caller),
                  c.follows)
            << std::oct << c.folder << std::dec << " " << c.folder_owner << " " << c.link_owner
            << " " << c.caller;
}

std::string content_of(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

// What the write raised, as "id file-path", or "done".
template <typename Write>
std::string outcome(Write write) {
    test::StackScope scope;
    try {
        write();
    } catch (const Unwind& u) {
        if (u.kind != UnwindKind::Error) return "unwound";
        const RaisedError& e = raised();
        std::string got = err_word(e.id);
        if (e.argc > 0 && cell::is(&e.args[0], T::File)) got += " " + string::to_std_utf8(&e.args[0]);
        return got;
    }
    return "done";
}

// How a test writes a file: write, write/append, write/seek, or opening it to write as a
// command's output file is opened.
enum class Way { Whole, Append, Seek, Output };

// The outcome of writing `text` to the file that way.
std::string write_outcome(const std::string& path, const std::string& text, Way way = Way::Whole) {
    return outcome([&] {
        Cell* file = file_cell(path);
        Cell* data = test::text(text);
        if (way == Way::Output) {
            const int fd = files::open_to_write(path, O_WRONLY | O_CREAT | O_TRUNC, 0666);
            const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
            if (fd < 0 || !files::write_all(fd, bytes, text.size())) fire(Err::CannotOpen, file);
            ::close(fd);
            return;
        }
        Cell seek;
        integer::set(&seek, 0);
        registry::row(T::File).write(file, data, false, false, false, way == Way::Append, nullptr,
                                     way == Way::Seek ? &seek : nullptr, nullptr, nullptr);
    });
}

// Writing through another user's link in a shared sticky folder is refused and leaves the file it
// names as it was, whatever the way of writing, though the kernel may not guard such links; the
// caller's own link there is written through. Making a link of another user's takes root.
TEST(FilesWrite, WriteRefusesAnotherUsersLinkInASharedStickyFolder) {
    if (::geteuid() != 0) GTEST_SKIP() << "making another user's link takes root";
    const std::string shared = test::temp_path("files_shared");
    const std::string mine = test::temp_path("files_mine.txt");
    const std::string link = shared + "/report.txt";
    ASSERT_EQ(::mkdir(shared.c_str(), 0777), 0);
    ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
    ASSERT_EQ(::symlink(mine.c_str(), link.c_str()), 0);
    for (const Way way : {Way::Whole, Way::Append, Way::Seek, Way::Output}) {
        const int w = static_cast<int>(way);
        { std::ofstream(mine) << "mine"; }
        ASSERT_EQ(::lchown(link.c_str(), 65534, 65534), 0);
        EXPECT_EQ(write_outcome(link, "theirs", way), "cannot-open " + link) << "way " << w;
        EXPECT_EQ(content_of(mine), "mine") << "way " << w;
        struct stat st;
        ASSERT_EQ(::lstat(link.c_str(), &st), 0);
        EXPECT_TRUE(S_ISLNK(st.st_mode));

        ASSERT_EQ(::lchown(link.c_str(), ::geteuid(), ::getegid()), 0);
        EXPECT_EQ(write_outcome(link, "again", way), "done") << "way " << w;
        EXPECT_EQ(content_of(mine), way == Way::Append ? "mineagain" : "again") << "way " << w;
    }
}

// A file written for its owner alone is 0600 however it was before and whatever the umask, its
// new content never readable by others meanwhile; one with other names is written where it is.
// Only a regular file or a new name is written: a pipe is refused without being opened, so no
// writer waits for a reader.
TEST(FilesWrite, WrittenAloneIsTheOwnersAloneAndOnlyARegularFile) {
    enum Kind { None, Regular, Linked, Fifo, Folder };
    struct Case {
        Kind kind;
        mode_t mode;  // the existing file's, or the umask for a new one
        bool done;
    };
    const Case cases[] = {
        {None, 0, true},     {None, 022, true},     {Regular, 0644, true}, {Regular, 0600, true},
        {Regular, 0666, true}, {Linked, 0644, true}, {Fifo, 0644, false},  {Folder, 0755, false},
    };
    const std::string path = test::temp_path("files_alone.cfg");
    const std::string other = test::temp_path("files_alone_other.cfg");
    const mode_t saved = ::umask(0);
    for (const Case& c : cases) {
        std::filesystem::remove_all(path);
        std::filesystem::remove(other);
        ::umask(c.kind == None ? c.mode : 022);
        if (c.kind == Regular || c.kind == Linked) { std::ofstream(path) << "old content"; }
        if (c.kind == Linked) { ASSERT_EQ(::link(path.c_str(), other.c_str()), 0); }
        if (c.kind == Fifo) { ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0); }
        if (c.kind == Folder) { ASSERT_EQ(::mkdir(path.c_str(), 0755), 0); }
        if (c.kind != None) { ASSERT_EQ(::chmod(path.c_str(), c.mode), 0); }
        const std::string got =
            outcome([&] { files::write_alone(file_cell(path), test::text("new")); });
        EXPECT_EQ(got, c.done ? "done" : "cannot-open " + path)
            << "kind " << c.kind << " mode " << std::oct << c.mode;
        struct stat st;
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, c.done ? 0600 : c.mode) << "kind " << c.kind;
        if (c.done) { EXPECT_EQ(content_of(path), "new") << "kind " << c.kind; }
        if (c.kind == Linked) { EXPECT_EQ(content_of(other), "new"); }
    }
    ::umask(saved);
}

}  // namespace
}  // namespace nuv
