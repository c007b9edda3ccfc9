// The type name table and the dispatch rows, written once at start-up.
#include "runtime/datatypes/registry.h"

#include <cstdio>
#include <cstring>

#include "runtime/errors.h"
#include "runtime/support.h"

namespace nuv {

namespace registry {

// Dispatch rows indexed by the numeric TypeId, zero-filled until register_type writes one; lookup
// and lookup_type read them directly, so a null entry means the action is not supported.
ActionRow g_rows[kTypeSlots];

namespace {
TypeNameEntry g_names[kTypeSlots];
// Set only once a type's row is complete, which is what register_type checks a parent against.
bool g_registered[kTypeSlots];
// Largest id registered so far; init takes 0 to mean the tables are already clear.
int g_highest = 0;

// Prints and flushes stdout before calling fatal, so the message is written out before the process
// ends.
[[noreturn]] void registration_fault(TypeId t, const char* what) {
    std::printf("*** Datatype Error: %s for type: %d\n", what, static_cast<int>(t));
    std::fflush(stdout);
    fatal("datatype registration failed", 1);
}

// Own gives the record's function, Inherited and Unstated give the parent's already resolved
// function, NotSupported gives nullptr; only Inherited without a parent is a fault, while Unstated
// then gives nullptr.
template <class F>
F resolve(const Slot<F>& s, F parent_fn, bool has_parent, TypeId t) {
    switch (s.kind) {
    case SlotKind::Own: return s.fn;
    case SlotKind::Inherited:
        if (!has_parent) registration_fault(t, "inherited slot on a type without a parent");
        return parent_fn;
    case SlotKind::Unstated: return has_parent ? parent_fn : nullptr;
    case SlotKind::NotSupported: return nullptr;
    }
    return nullptr;
}
}  // namespace

void init() {
    // Nothing registered since the tables were last cleared (or ever): they are clear, and
    // clearing them again would only take their pages.
    if (g_highest == 0) return;
    std::memset(g_rows, 0, sizeof g_rows);
    std::memset(g_names, 0, sizeof g_names);
    std::memset(g_registered, 0, sizeof g_registered);
    g_highest = 0;
}

void register_type(const TypeRecord& record) {
    TypeId t = record.id;
    int id = static_cast<int>(t);
    if (id < 1 || id >= kTypeSlots || (id <= kTypeCount && std::strcmp(record.name, type_name(t)) != 0))
        registration_fault(t, "name and id do not match");
    bool has_parent = record.parent != TypeId::Invalid;
    // Slots are copied from the parent's finished row, so the parent has to be registered first.
    if (has_parent && !g_registered[static_cast<int>(record.parent)])
        registration_fault(t, "parent registered after its child");
    if (id > g_highest) g_highest = id;
    TypeNameEntry& e = g_names[id];
    e.name = record.name;
    // Drops the final "!": "routine!" gives 7.
    e.length = static_cast<uint32_t>(std::strlen(record.name) - 1);
    const ActionRow& parent = g_rows[static_cast<int>(record.parent)];
    ActionRow& row = g_rows[id];
#define NUV_RESOLVE(n, name, field, type) \
    row.field = resolve(record.field, parent.field, has_parent, t);
    NUV_ACTIONS(NUV_RESOLVE)
#undef NUV_RESOLVE
    row.mark = record.mark;
    g_registered[id] = true;
}

void register_bare(TypeId id, TypeId parent) {
    TypeRecord r{};
    r.id = id;
    r.parent = parent;
    r.name = type_name(id);
// Every slot is NotSupported, so nothing is taken from the parent row and every action raises
// expect-arg.
#define NUV_BARE(n, name, field, type) r.field = kNotSupported;
    NUV_ACTIONS(NUV_BARE)
#undef NUV_BARE
    register_type(r);
}

const TypeNameEntry& name_entry(TypeId t) { return g_names[static_cast<int>(t)]; }
int highest_type() { return g_highest; }
bool is_registered(TypeId t) { return g_registered[static_cast<int>(t)]; }

// Every action dispatches on its first argument.
void fire_unsupported(TypeId t, ActionId) { fire_expect_arg(t, 0); }

}  // namespace registry
}  // namespace nuv
