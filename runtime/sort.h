// Comparison sorts of fixed-width records in place: a stable natural merge sort and a faster
// unstable quicksort that exploits presorted stretches. Records are raw bytes of any positive
// width, which the caller's compare callback orders, or keyed records, which their keys order
// where they differ. An error raised by a callback unwinds through the sort and leaves every
// record present exactly once, in an unspecified order.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace nuv::sort {

// Negative when a sorts before b, 0 when they are equal, positive when a sorts after b.
// The context words reach the callback unchanged. It may raise; it must not move the records
// (so records in a collected series buffer need a callback that does not allocate).
using CompareFn = int32_t (*)(const void* a, const void* b, intptr_t context1, intptr_t context2);

// Stable: equal records keep their order. Takes a merge buffer of count / 2 records from the
// tracked allocations for the duration of the call: script too-long when it would exceed
// 32 bits of bytes, internal no-memory when it cannot be had.
void sort_records(void* base, size_t count, size_t width, intptr_t context1, intptr_t context2,
                  CompareFn compare);

// Unstable; allocates nothing.
void sort_records_unstable(void* base, size_t count, size_t width, intptr_t context1,
                           intptr_t context2, CompareFn compare);

// A record ordered by its key (two unsigned numbers, key[0] first) wherever two keys differ; its
// length and number are the caller's, for the tie callback that orders records with equal keys
// and for placing the records once sorted.
struct KeyedRecord {
    uint64_t key[2];
    uint32_t length;
    uint32_t number;
};
static_assert(sizeof(KeyedRecord) == 24);

// Sorts keyed records with the stable sort or the unstable one: the same algorithms, so where
// the keys and the tie callback answer as a record callback would, the order is the same. The
// callback gets pointers to two records, the context and 0. Answers the number of comparisons.
// Allocates only the stable sort's merge buffer, from the tracked allocations.
uint64_t sort_keyed(KeyedRecord* records, size_t count, bool stable, intptr_t context,
                    CompareFn tie);

// Memory outside the collected heap for the records of one sort, freed when it goes. From 2 MB
// up it is mapped in whole huge pages where the system gives them: a sort touches all of its
// space at once, and a fresh small page costs a fault each. Raises internal no-memory when it
// cannot be had.
class Space {
public:
    explicit Space(size_t bytes);
    ~Space();
    Space(const Space&) = delete;
    Space& operator=(const Space&) = delete;
    // 16-byte aligned.
    uint8_t* data() const { return data_; }

private:
    uint8_t* data_;
    void* mapped_;  // the mapping, or nullptr for a tracked allocation
    size_t mapped_bytes_;
};

// The numbers 0 .. count - 1 of records sorted by the callback, which gets pointers to two
// int32_t record numbers: so a comparator that runs code, allocates or edits the records' series
// sorts numbers that never move. Stable or not; allocates outside the collected heap only.
std::vector<int32_t> order_records(size_t count, bool stable, intptr_t context, CompareFn compare);

// Exchanges two records of `width` bytes: 32 bits at a time unless `bytewise`.
void swap_records(void* a, void* b, size_t width, bool bytewise);

}  // namespace nuv::sort
