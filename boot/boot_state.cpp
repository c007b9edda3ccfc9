// The C++ state a state image carries beside its nodes, one entry a kind, in the order the image
// holds them: what start-up sets outside the nodes and the restored start-up sets again.
#include "boot/boot_state.h"

#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "boot/boot_units.h"
#include "boot/state_image.h"
#include "boot/state_walk.h"
#include "runtime/collector.h"
#include "runtime/memory.h"
#include "runtime/ownership.h"
#include "runtime/boot_code.h"
#include "runtime/datatypes/block.h"
#include "runtime/datatypes/error.h"
#include "runtime/datatypes/image.h"
#include "runtime/datatypes/native.h"
#include "runtime/datatypes/object.h"
#include "runtime/system.h"
#include "runtime/errors.h"
#include "runtime/hooks.h"
#include "runtime/output.h"
#include "runtime/evaluator/routines.h"
#include "runtime/roots.h"
#include "runtime/runtime.h"
#include "runtime/syntax/start_texts.h"

namespace nuv::boot_state {

namespace {

Cell number_cell(int32_t n) { return Cell{static_cast<uint32_t>(TypeId::Integer), 0, static_cast<uint32_t>(n), 0}; }

// The cells read back, taken in order by the entries' loads.
struct Taking {
    const state_image::Statics& cells;
    uint32_t at = 0;
    bool ok = true;
    const Cell* next() {
        if (at == cells.count) {
            ok = false;
            return nullptr;
        }
        return &cells.at(at++);
    }
    int32_t number() {
        const Cell* c = next();
        return c ? static_cast<int32_t>(c->w2) : 0;
    }
};

struct Entry {
    const char* what;
    void (*save)(std::vector<Cell>* out);
    void (*load)(Taking* in);
};

// The root index of each value of the code image: the units that run and the catalogue.
void save_image_roots(std::vector<Cell>* out) {
    out->push_back(number_cell(static_cast<int32_t>(roots::image_roots().size())));
    for (const int32_t i : roots::image_roots()) out->push_back(number_cell(i));
}
void load_image_roots(Taking* in) {
    std::vector<int32_t>* roots = roots::image_roots_to_fill();
    roots->clear();
    for (int32_t n = in->number(); n > 0 && in->ok; n--) roots->push_back(in->number());
}

// The last class id an object was given.
void save_classes(std::vector<Cell>* out) { out->push_back(number_cell(object::last_class())); }
void load_classes(Taking* in) { object::set_last_class(in->number()); }

// A place in this program's code. The image holds code addresses, which only the program that
// wrote it has (it is linked at a fixed address): the file starts with this program's own, and
// another program starts from its code image instead.
Cell address_cell(const void* p) {
    const auto bits = reinterpret_cast<uintptr_t>(p);
    return Cell{static_cast<uint32_t>(TypeId::Integer), 0, static_cast<uint32_t>(bits),
                static_cast<uint32_t>(bits >> 32)};
}
uintptr_t address_of(const Cell* c) { return c ? c->w2 | (uintptr_t{c->w3} << 32) : 0; }
// The program's build id (the linker's note) folded into 64 bits, or 0 when it has none.
uint64_t build_id() {
    uint64_t id = 0;
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* out) {
            // the first object listed is the program itself
            for (int k = 0; k < info->dlpi_phnum; k++) {
                const ElfW(Phdr)& ph = info->dlpi_phdr[k];
                if (ph.p_type != PT_NOTE) continue;
                const auto* at = reinterpret_cast<const uint8_t*>(info->dlpi_addr + ph.p_vaddr);
                for (const uint8_t* end = at + ph.p_memsz; at + sizeof(ElfW(Nhdr)) <= end;) {
                    const auto* note = reinterpret_cast<const ElfW(Nhdr)*>(at);
                    const uint8_t* desc = at + sizeof(ElfW(Nhdr)) + ((note->n_namesz + 3) & ~3u);
                    if (note->n_type == NT_GNU_BUILD_ID && desc + note->n_descsz <= end) {
                        uint64_t h = 1469598103934665603ull;
                        for (uint32_t i = 0; i < note->n_descsz; i++) h = (h ^ desc[i]) * 1099511628211ull;
                        *static_cast<uint64_t*>(out) = h;
                        return 1;
                    }
                    at = desc + ((note->n_descsz + 3) & ~3u);
                }
            }
            return 1;
        },
        &id);
    return id;
}

// What the image holds (code addresses above all) is this program's alone: its build, loaded
// where it was when it wrote the image.
uint64_t program_mark() { return build_id() ^ reinterpret_cast<uintptr_t>(&start_restored); }

// The routine table: routine values hold their entry's place in it.
void save_routines(std::vector<Cell>* out) {
    out->push_back(number_cell(routines::count()));
    for (int32_t i = 1; i <= routines::count(); i++)
        out->push_back(address_cell(reinterpret_cast<const void*>(routines::entry(i))));
}
void load_routines(Taking* in) {
    for (int32_t n = in->number(); n > 0 && in->ok; n--)
        routines::add(reinterpret_cast<routines::Entry>(address_of(in->next())));
}

// A root cell as its index, -1 for none.
int32_t root_index(const Cell* c) {
    return c ? static_cast<int32_t>(c - block::raw_cells(cell::node(roots::root()))) : -1;
}
Cell* root_at(int32_t index) { return index < 0 ? nullptr : const_cast<Cell*>(roots::root_cell(index)); }

// The specs of the native and action entries, the system object's catalogue and error
// prototype, and the error maker's cells: root cells.
void save_system(std::vector<Cell>* out) {
    const ErrorMakerCells maker = error_maker_cells();
    out->push_back(number_cell(root_index(native::entry_specs())));
    for (const Cell* c : {system_object::catalogue(), system_object::error_prototype(),
                          static_cast<const Cell*>(maker.out), static_cast<const Cell*>(maker.spare)})
        out->push_back(number_cell(root_index(c)));
    out->insert(out->end(), maker.spare_fields, maker.spare_fields + error::kFieldCount);
}
void load_system(Taking* in) {
    native::adopt_entry_specs(root_at(in->number()));
    Cell* catalogue = root_at(in->number());
    Cell* prototype = root_at(in->number());
    Cell* value = root_at(in->number());
    Cell* spare = root_at(in->number());
    system_object::adopt(catalogue, prototype);
    adopt_error_maker(error::make_raised, value, spare);
    Cell* fields = error_maker_cells().spare_fields;
    for (int32_t i = 0; i < error::kFieldCount; i++)
        if (const Cell* c = in->next()) fields[i] = *c;
}

// The library object's context, which boot code calls through.
void save_library(std::vector<Cell>* out) {
    out->push_back(Cell{static_cast<uint32_t>(TypeId::Block), 0, boot_code::library(), 0});
}
void load_library(Taking* in) {
    if (const Cell* c = in->next(); c && cell::node(c) != 0) boot_code::adopt_library(cell::node(c));
}

// The ownership table's entries, by the owned series: the table holds them weakly, so no root
// reaches them, and its keys are node ids. Found by the owned flag on every node the state holds.
void save_owned(std::vector<Cell>* out) {
    std::vector<Cell> entries;
    state_walk::Walk walk;
    for (size_t i = 0; i < walk.count(); i++) {
        const NodeId node = walk.node(i);
        memory::SeriesBuf* b = memory::buf(node);
        if (!walk.opaque(i) && b->unit() == sizeof(Cell)) {
            walk.begin_node(i);
            for (size_t at = b->offset; at + sizeof(Cell) <= b->tail; at += sizeof(Cell))
                walk.names_of(*reinterpret_cast<const Cell*>(memory::buf(node)->data() + at));
        }
        if (!(memory::buf(node)->flags & memory::kOwned)) continue;
        const Cell* entry = ownership::owner(node);
        if (!entry) continue;
        entries.push_back(Cell{static_cast<uint32_t>(TypeId::Block), 0, node, 0});
        entries.insert(entries.end(), entry, entry + 3);
    }
    out->push_back(number_cell(static_cast<int32_t>(entries.size() / 4)));
    out->insert(out->end(), entries.begin(), entries.end());
}
void load_owned(Taking* in) {
    for (int32_t n = in->number(); n > 0 && in->ok; n--) {
        const Cell* key = in->next();
        Cell cells[3];
        for (Cell& c : cells)
            if (const Cell* got = in->next()) c = *got;
        if (in->ok) ownership::restore_entry(cell::node(key), cells);
    }
}

// The pixels of every image the state holds: an image's node holds its record's slot in the
// handle registry, whose record lives outside the nodes. Each as its node, its sides, then its
// pixels three to a cell; the record is made again over the node.
void save_images(std::vector<Cell>* out) {
    std::vector<Cell> images;
    std::vector<NodeId> seen;
    state_walk::Walk walk;
    for (size_t i = 0; i < walk.count(); i++) {
        const NodeId node = walk.node(i);
        if (walk.opaque(i) || memory::buf(node)->unit() != sizeof(Cell)) continue;
        walk.begin_node(i);
        for (size_t at = memory::buf(node)->offset; at + sizeof(Cell) <= memory::buf(node)->tail; at += sizeof(Cell)) {
            const Cell cell = *reinterpret_cast<const Cell*>(memory::buf(node)->data() + at);
            walk.names_of(cell);
            if (!cell::is(&cell, TypeId::Image) || cell.w2 == 0) continue;
            if (std::find(seen.begin(), seen.end(), cell.w2) != seen.end()) continue;
            seen.push_back(cell.w2);
            const image::Record* r = image::record_of(&cell);
            images.push_back(Cell{static_cast<uint32_t>(TypeId::Block), 0, cell.w2, 0});
            images.push_back(Cell{static_cast<uint32_t>(TypeId::Integer), 0, static_cast<uint32_t>(r->width),
                                  static_cast<uint32_t>(r->height)});
            const auto* pixels = reinterpret_cast<const uint32_t*>(r->data);
            const int64_t n = image::count(r);
            for (int64_t p = 0; p < n; p += 3) {
                Cell c{static_cast<uint32_t>(TypeId::Integer), 0, 0, 0};
                c.w1 = pixels[p];
                if (p + 1 < n) c.w2 = pixels[p + 1];
                if (p + 2 < n) c.w3 = pixels[p + 2];
                images.push_back(c);
            }
        }
    }
    out->push_back(number_cell(static_cast<int32_t>(seen.size())));
    out->insert(out->end(), images.begin(), images.end());
}
void load_images(Taking* in) {
    for (int32_t n = in->number(); n > 0 && in->ok; n--) {
        const Cell* key = in->next();
        const Cell* sides = in->next();
        if (!key || !sides) return;
        image::Record* r = hooks::g_imaging.create(static_cast<int32_t>(sides->w2), static_cast<int32_t>(sides->w3), 0);
        auto* pixels = reinterpret_cast<uint32_t*>(r->data);
        const int64_t count = image::count(r);
        for (int64_t p = 0; p < count && in->ok; p += 3) {
            const Cell* c = in->next();
            if (!c) break;
            pixels[p] = c->w1;
            if (p + 1 < count) pixels[p + 1] = c->w2;
            if (p + 2 < count) pixels[p + 2] = c->w3;
        }
        Cell made{};
        image::adopt(&made, r, cell::node(key));
    }
}

constexpr Entry kEntries[] = {
    {"image roots", save_image_roots, load_image_roots},
    {"object classes", save_classes, load_classes},
    {"routine table", save_routines, load_routines},
    {"system cells", save_system, load_system},
    {"library", save_library, load_library},
    {"owned series", save_owned, load_owned},
    {"images", save_images, load_images},
};

// The file holds the program's mark, then zero bytes up to where the image starts: on a cell's
// boundary, so that the image's cells are read where they lie.
constexpr char kMarkPad[alignof(Cell) - sizeof(uint64_t)] = {};
constexpr size_t kImagePlace = sizeof(uint64_t) + sizeof kMarkPad;

// The image, mapped while runtime-init restores it.
const uint8_t* g_image = nullptr;
size_t g_length = 0;

// Whether the image read: the runtime is not usable when it did not.
bool restored_well() {
    state_image::Statics cells;
    if (!state_image::restore(g_image, g_length, &cells)) return false;
    Taking in{cells};
    for (const Entry& e : kEntries) e.load(&in);
    if (!in.ok || in.at != cells.count) return false;
    for (const int32_t i : roots::image_roots())
        if (cell::is(roots::root_cell(i), TypeId::Paren)) start_texts::use_image(i);
    boot_units::restore_steps();
    return true;
}

bool g_restored = false;
// What a restore allocates from the C heap, taken at once (memory::take_heap_ahead).
constexpr size_t kRestoreHeap = size_t{64} << 10;

void restore() {
    memory::take_heap_ahead(kRestoreHeap);
    g_restored = restored_well();
}

// The ids a start-up restoring the image hands out, by node number less 1; none when they
// cannot be learned. Learned in a child, whose runtime is made again as a start-up makes it and
// restores the image.
std::vector<NodeId> g_handed_out;
void hand_out() {
    state_image::Statics cells;
    if (!state_image::restore(g_image, g_length, &cells, &g_handed_out)) g_handed_out.clear();
}
std::vector<NodeId> ids_handed_out(const std::string& image) {
    int pipe_ends[2];
    if (pipe(pipe_ends) != 0) return {};
    output::flush();
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t pid = fork();
    if (pid < 0) {
        close(pipe_ends[0]);
        close(pipe_ends[1]);
        return {};
    }
    if (pid == 0) {
        close(pipe_ends[0]);
        runtime::exit();
        g_image = reinterpret_cast<const uint8_t*>(image.data());
        g_length = image.size();
        runtime::init_restoring(hand_out);
        const auto* at = reinterpret_cast<const char*>(g_handed_out.data());
        for (size_t left = g_handed_out.size() * sizeof(NodeId); left > 0;) {
            const ssize_t n = write(pipe_ends[1], at, left);
            if (n <= 0) std::_Exit(1);
            at += n;
            left -= static_cast<size_t>(n);
        }
        std::_Exit(g_handed_out.empty() ? 1 : 0);
    }
    close(pipe_ends[1]);
    std::string got;
    char chunk[1 << 16];
    for (ssize_t n; (n = read(pipe_ends[0], chunk, sizeof chunk)) != 0;) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        got.append(chunk, static_cast<size_t>(n));
    }
    close(pipe_ends[0]);
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0 ||
        got.size() % sizeof(NodeId) != 0)
        return {};
    std::vector<NodeId> ids(got.size() / sizeof(NodeId));
    std::memcpy(ids.data(), got.data(), got.size());
    return ids;
}

}  // namespace

void write_if_asked() {
    const char* path = std::getenv("NUV_WRITE_BOOT_STATE");
    if (!path || !*path) return;
    std::vector<Cell> cells;
    for (const Entry& e : kEntries) e.save(&cells);
    std::string image = state_image::write(cells);
    // Written again with the ids a restore hands out, so that a restore turns no node numbers;
    // as it is when they cannot be learned.
    if (std::string expecting = state_image::write(cells, ids_handed_out(image)); !expecting.empty())
        image = std::move(expecting);
    const uint64_t mark = program_mark();
    // Written beside and renamed into place: a write cut short leaves no image that reads in part.
    const std::string part = std::string(path) + ".part";
    std::ofstream out(part, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(&mark), sizeof mark);
    out.write(kMarkPad, sizeof kMarkPad);
    out << image;
    out.close();
    if (!out || std::rename(part.c_str(), path) != 0) {
        std::remove(part.c_str());
        std::fprintf(stderr, "nuv: cannot write the state image to %s\n", path);
        std::exit(1);
    }
}

std::string image_path() {
    for (const char* other : {"NUV_TEST_BOOT_IMAGE", "NUV_WRITE_BOOT_STATE"})
        if (const char* set = std::getenv(other); set && *set) return {};
    if (const char* named = std::getenv("NUV_BOOT_STATE"); named && *named)
        return std::strcmp(named, "none") == 0 ? std::string() : std::string(named);
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0 || static_cast<size_t>(n) >= sizeof self - 1) return {};
    return std::string(self, static_cast<size_t>(n)) + ".state";
}

namespace {
// The mapped file, read through once. Unmapping it costs a flush of the address translations,
// so it waits for the first collection: a short program ends before one, and the process's end
// takes the pages with the rest.
void* g_mapped = nullptr;
size_t g_mapped_length = 0;
void release_mapped() {
    if (g_mapped) munmap(g_mapped, g_mapped_length);
    g_mapped = nullptr;
}
void release_at_first_collection(void* mapped, size_t length) {
    static bool hooked = false;  // hooks outlive a runtime made again
    if (!hooked) collector::add_mark_hook(release_mapped);
    hooked = true;
    release_mapped();
    g_mapped = mapped;
    g_mapped_length = length;
}
}  // namespace

bool start_restored() {
    const std::string path = image_path();
    if (path.empty()) return false;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat about {};
    const bool sized = fstat(fd, &about) == 0 && static_cast<size_t>(about.st_size) > kImagePlace;
    const auto length = sized ? static_cast<size_t>(about.st_size) : 0;
    // Read through once at start-up: its pages are mapped in one call rather than by faults.
    void* mapped = sized ? mmap(nullptr, length, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0) : MAP_FAILED;
    close(fd);
    if (mapped == MAP_FAILED) return false;
    uint64_t mark = 0;
    std::memcpy(&mark, mapped, sizeof mark);
    if (mark != program_mark()) {
        munmap(mapped, length);
        return false;
    }
    g_image = static_cast<const uint8_t*>(mapped) + kImagePlace;
    g_length = length - kImagePlace;
    runtime::init_restoring(restore);
    g_image = nullptr;
    // What an image that did not read made goes, as a runtime made again starts afresh.
    if (!g_restored) {
        munmap(mapped, length);
        runtime::exit();
        return false;
    }
    release_at_first_collection(mapped, length);
    return true;
}

}  // namespace nuv::boot_state
