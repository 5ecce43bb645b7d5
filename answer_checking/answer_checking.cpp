#include "answer_checking.h"
#include "test_hooks.h"

#include <algorithm>
#include <cstdio>

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The table fills exactly one huge page, so that filling it costs one page
// fault instead of five hundred; those dominate reading a large jorp.in.
constexpr std::size_t huge_page = std::size_t{1} << 21;  // bytes
constexpr std::int32_t few_items = 1 << 15;             // items on 32 small pages
// A jorp.in this long is large enough for the block to go on the huge page.
constexpr std::int64_t large_file = std::int64_t{1} << 20;  // bytes
constexpr std::size_t block_bytes = IntegerReader::block_size + IntegerReader::word;
constexpr std::int32_t table_slots = (huge_page - block_bytes) / sizeof(std::int32_t);

// The item table and, for a large case, the block the file is read into: on
// the same huge page, so that the block costs no page faults of its own, each
// of which costs about as much as reading 20 KB here.
struct alignas(huge_page) Table {
    // By 1-based item index; 0 where not filled.
    std::int32_t values[table_slots];
    unsigned char block[block_bytes];
};
static_assert(sizeof(Table) == huge_page && item_room < table_slots);
Table table;
auto& item_values = table.values;
bool block_in_table;

std::int32_t item_count;
// Exact: a division is accepted only when it really is half of the total.
std::int64_t total_value;
int data_file = -1;
IntegerReader reader;

[[noreturn]] void items_unreadable() { finish(1, "%s\n", verdicts::items_unreadable); }
[[noreturn]] void answer_unreadable() { finish(1, "%s\n", verdicts::answer_unreadable); }

// How far reading values into the table has come.
struct Filling {
    std::int32_t* slots;
    std::int32_t passed = 0;       // slots read, or left 0 for a value that is no number
    std::int64_t stopped_at = -1;  // where the last read that found no number stopped
    std::int64_t sum = 0;          // of the values read
};

// Fills the slots up to room as jorp.in's values are read: a value that is no
// number stays 0 and reading goes on after it. Stops early at the end of the
// bytes, at a read error, or when a read finds no number and consumes nothing
// where the one before stopped (outcome no_number): every later read would
// stop before that byte, so all the rest stay 0. The values are added a batch
// at a time, while they are still in the cache.
ReadOutcome fill_values(IntegerReader& r, Filling& f, std::int32_t room) {
    constexpr std::int32_t batch = 1 << 12;
    while (f.passed < room) {
        ReadOutcome stop;
        std::int32_t* slots = f.slots + f.passed;
        std::int32_t got = read_integers(r, slots, std::min(batch, room - f.passed), stop);
        for (std::int32_t i = 0; i < got; ++i) f.sum += slots[i];
        f.passed += got;
        if (stop == ReadOutcome::number) continue;
        if (stop != ReadOutcome::no_number) return stop;
        std::int64_t at = bytes_consumed(r);
        if (got == 0 && at == f.stopped_at) return stop;
        f.stopped_at = at;
        ++f.passed;
    }
    return ReadOutcome::number;
}

// How far reading the answer's indices has come.
struct IndexRun {
    std::int32_t done = 0;  // indices read, in range and added
    std::int64_t sum = 0;
    bool out_of_range = false;               // index done + 1 was read and is not an item
    ReadOutcome stop = ReadOutcome::number;  // else the read of index done + 1, when it gave none
};

// Reads and adds indices until run.done reaches wanted, or stops at the first
// one that is out of range or cannot be read. They are read a chunk at a time
// and checked in order. They come in any order, so each value is likely a
// cache miss: all of a chunk's values are fetched before they are added, so
// that the fetches overlap.
void add_indices(IntegerReader& r, IndexRun& run, std::int32_t wanted) {
    constexpr std::int32_t chunk_size = 256;
    std::int32_t chunk[chunk_size];
    while (run.done < wanted) {
        std::int32_t asked = std::min(chunk_size, wanted - run.done);
        ReadOutcome stop;
        std::int32_t got = read_integers(r, chunk, asked, stop);
        for (std::int32_t i = 0; i < got; ++i) {
            if (chunk[i] < 1 || chunk[i] > item_count) {
                run.done += i;
                run.out_of_range = true;
                return;
            }
            __builtin_prefetch(&item_values[chunk[i]]);
        }
        for (std::int32_t i = 0; i < got; ++i) run.sum += item_values[chunk[i]];
        run.done += got;
        if (got < asked) {
            run.stop = stop;
            return;
        }
    }
}

}  // namespace

void reset_answer_checking() {
    // A count beyond the room ended the reading before any value.
    if (item_count > 0 && item_count <= item_room) std::fill(item_values + 1, item_values + 1 + item_count, 0);
    item_count = 0;
    total_value = 0;
    if (data_file >= 0) close(data_file);
    data_file = -1;
}

// Short or malformed content is not reported: the values that cannot be read
// stay 0 and the answer is judged against that.
void load_items() {
    data_file = open_regular("jorp.in");
    if (data_file < 0) items_unreadable();
    // The huge page is asked for before anything touches the table, and
    // only for a large file: a few items fit a few small pages, cheaper than
    // clearing a huge one. It is only a hint.
    struct stat info;
    bool large = fstat(data_file, &info) == 0 && info.st_size >= large_file;
#ifdef MADV_HUGEPAGE
    block_in_table = large && madvise(&table, sizeof table, MADV_HUGEPAGE) == 0;
#endif
    begin_reading(reader, data_file, block_in_table ? table.block : nullptr);

    if (read_integer(reader, item_count) == ReadOutcome::read_error) items_unreadable();
    if (item_count > item_room) finish(1, "%s\n", verdicts::too_many_items);
#ifdef MADV_HUGEPAGE
    if (!block_in_table && item_count > few_items) madvise(&table, sizeof table, MADV_HUGEPAGE);
#endif
    Filling values{&item_values[1]};
    if (fill_values(reader, values, item_count) == ReadOutcome::read_error) items_unreadable();
    total_value = values.sum;
    close(data_file);
    data_file = -1;
}

void verify_answer() {
    // Left at -1 when the file ends first, so that the range test rejects it.
    std::int32_t selection_size = -1;
    data_file = open_regular("jorp.out");
    if (data_file < 0) answer_unreadable();
    begin_reading(reader, data_file, block_in_table ? table.block : nullptr);

    switch (read_integer(reader, selection_size)) {
    case ReadOutcome::no_number: finish(1, "%s\n", verdicts::count_unreadable);
    case ReadOutcome::read_error: answer_unreadable();
    case ReadOutcome::number:
    case ReadOutcome::end_of_input: break;
    }
    if (selection_size < 0 || selection_size > item_count)
        finish(1, "%s\n", verdicts::count_out_of_range);

    // The parity of the item count alone decides whether a division exists.
    bool division_exists = item_count % 2 != 0;
    if (selection_size == 0) {
        if (division_exists) finish(1, "%s\n", verdicts::false_none);
        finish(0, "%s\n", verdicts::right_none);
    }
    if (!division_exists) finish(1, "%s\n", verdicts::false_some);

    IndexRun run;
    add_indices(reader, run, selection_size);
    // The index after the last one added decides; one that is missing, at
    // the end of the file, is out of range.
    if (run.out_of_range || run.stop == ReadOutcome::end_of_input)
        finish(1, "%s%d%s", verdicts::index_start, run.done + 1, verdicts::index_out_of_range_end);
    if (run.stop == ReadOutcome::no_number) finish(1, "SPATNE: Nelze nacist index %d-teho predmetu!", run.done + 1);
    if (run.stop == ReadOutcome::read_error) answer_unreadable();
    if (2 * run.sum != total_value) finish(1, "%s\n", verdicts::wrong_division);

    std::printf("%s\n", verdicts::right_division);
    close(data_file);
    data_file = -1;
}
