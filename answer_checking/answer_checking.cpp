#include "answer_checking.h"

#include <algorithm>
#include <iterator>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The table fills exactly one huge page, so that filling it costs one page
// fault instead of five hundred; those dominate reading a large jorp.in.
constexpr std::size_t huge_page = std::size_t{1} << 21;  // bytes
constexpr std::int32_t few_items = 1 << 15;             // items on 32 small pages

std::int32_t item_count;
// By 1-based item index; 0 where not filled. Positions above item_room are
// never used.
alignas(huge_page) std::int32_t item_values[huge_page / sizeof(std::int32_t)];
static_assert(item_room < std::size(item_values));
// Exact: a division is accepted only when it really is half of the total.
std::int64_t total_value;
std::FILE* data_file;

// Only a regular file (after following links) is read: a FIFO would block the
// open or the read, and a device is never opened at all. Non-blocking, in case
// the name is made a FIFO between the two looks.
std::FILE* open_regular(const char* name) {
    struct stat info;
    if (stat(name, &info) != 0 || !S_ISREG(info.st_mode)) return nullptr;
    int fd = open(name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(fd);
        return nullptr;
    }
    std::FILE* file = fdopen(fd, "r");
    if (file == nullptr) close(fd);
    return file;
}

[[noreturn]] void items_unreadable() { finish(1, "SPATNE: Nelze otevrit soubor jorp.in!\n"); }
[[noreturn]] void answer_unreadable() { finish(1, "SPATNE: Nelze otevrit soubor jorp.out!\n"); }

}  // namespace

// Short or malformed content is not reported: the values that cannot be read
// stay 0 and the answer is judged against that.
void load_items() {
    data_file = open_regular("jorp.in");
    if (data_file == nullptr) items_unreadable();
    begin_reading(data_file);

    if (read_integer(item_count) == ReadOutcome::read_error) items_unreadable();
    if (item_count > item_room) finish(1, "SPATNE: Soubor jorp.in obsahuje prilis mnoho predmetu!\n");
#ifdef MADV_HUGEPAGE
    // Only a hint; a few items fit a few small pages, cheaper than clearing a huge one.
    if (item_count > few_items) madvise(item_values, sizeof item_values, MADV_HUGEPAGE);
#endif
    // A value that is no number stays 0 and reading goes on after it; at the
    // end of the file all the rest stay 0. So do they when a read found no
    // number and consumed nothing: every later read stops before that byte.
    std::int64_t stopped_at = -1;
    for (std::int32_t p = 1; p <= item_count; ++p) {
        ReadOutcome stop;
        std::int32_t got = read_integers(&item_values[p], item_count - p + 1, stop);
        p += got;
        if (stop == ReadOutcome::read_error) items_unreadable();
        if (stop != ReadOutcome::no_number) break;
        if (got == 0 && bytes_consumed() == stopped_at) break;
        stopped_at = bytes_consumed();
    }
    for (std::int32_t p = 1; p <= item_count; ++p) total_value += item_values[p];
    std::fclose(data_file);
}

void verify_answer() {
    // Left at -1 when the file ends first, so that the range test rejects it.
    std::int32_t selection_size = -1;
    data_file = open_regular("jorp.out");
    if (data_file == nullptr) answer_unreadable();
    begin_reading(data_file);

    switch (read_integer(selection_size)) {
    case ReadOutcome::no_number: finish(1, "SPATNE: Nelze nacist pocet predmetu!\n");
    case ReadOutcome::read_error: answer_unreadable();
    case ReadOutcome::number:
    case ReadOutcome::end_of_input: break;
    }
    if (selection_size < 0 || selection_size > item_count)
        finish(1, "SPATNE: Pocet predmetu je mimo rozsah!\n");

    // The parity of the item count alone decides whether a division exists.
    bool division_exists = item_count % 2 != 0;
    if (selection_size == 0) {
        if (division_exists) finish(1, "SPATNE: Soutezici chybne rekl, ze reseni neexistuje!\n");
        finish(0, "DOBRE: Soutezici spravne rekl, ze reseni neexistuje.\n");
    }
    if (!division_exists) finish(1, "SPATNE: Soutezici chybne rekl, ze reseni existuje!\n");

    // The indices are read a chunk at a time and checked in order. They come
    // in any order, so each value is likely a cache miss: all of a chunk's
    // values are fetched before they are added, so that the fetches overlap.
    constexpr std::int32_t chunk_size = 256;
    std::int32_t chunk[chunk_size];
    std::int64_t selected_sum = 0;
    for (std::int32_t k = 1; k <= selection_size;) {
        std::int32_t wanted = std::min(chunk_size, selection_size - k + 1);
        ReadOutcome stop;
        std::int32_t got = read_integers(chunk, wanted, stop);
        for (std::int32_t i = 0; i < got; ++i) {
            if (chunk[i] < 1 || chunk[i] > item_count)
                finish(1, "SPATNE: Index %d-teho predmetu je mimo rozsah!", k + i);
            __builtin_prefetch(&item_values[chunk[i]]);
        }
        for (std::int32_t i = 0; i < got; ++i) selected_sum += item_values[chunk[i]];
        k += got;
        if (got == wanted) continue;
        switch (stop) {
        case ReadOutcome::no_number: finish(1, "SPATNE: Nelze nacist index %d-teho predmetu!", k);
        case ReadOutcome::read_error: answer_unreadable();
        case ReadOutcome::number:
        case ReadOutcome::end_of_input: break;
        }
        // The file ended: the index stays unread, which is out of range.
        finish(1, "SPATNE: Index %d-teho predmetu je mimo rozsah!", k);
    }
    if (2 * selected_sum != total_value) finish(1, "SPATNE: Soutezici navrhl reseni, ale je chybne!\n");

    std::fputs("DOBRE: Soutezici navrhl spravne reseni.\n", stdout);
    std::fclose(data_file);
}
