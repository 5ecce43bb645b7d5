#include "answer_checking.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The table fills exactly one huge page, so that filling it costs one page
// fault instead of five hundred; those dominate reading a large jorp.in.
constexpr std::size_t huge_page = std::size_t{1} << 21;  // bytes
constexpr std::int32_t few_items = 1 << 15;             // items on 32 small pages
constexpr std::size_t block_bytes = IntegerReader::block_size + IntegerReader::word;
constexpr std::int32_t table_slots = (huge_page - block_bytes) / sizeof(std::int32_t);

// The item table and, for a large case, the block the main thread reads into:
// on the same huge page, so that the block costs no page faults of its own,
// each of which costs about as much as reading 20 KB here.
struct alignas(huge_page) Table {
    // By 1-based item index; 0 where not filled. While a large jorp.in is
    // read by two threads, the second one fills a stretch of the table beyond
    // the first one's, which then moves into place; afterwards every position
    // above item_count is 0 again.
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

// Only a regular file (after following links) is read: a FIFO would block the
// open or the read, and a device is never opened at all. Non-blocking, in case
// the name is made a FIFO between the two looks.
int open_regular(const char* name) {
    struct stat info;
    if (stat(name, &info) != 0 || !S_ISREG(info.st_mode)) return -1;
    int fd = open(name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return -1;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(fd);
        return -1;
    }
    return fd;
}

[[noreturn]] void items_unreadable() { finish(1, "SPATNE: Nelze otevrit soubor jorp.in!\n"); }
[[noreturn]] void answer_unreadable() { finish(1, "SPATNE: Nelze otevrit soubor jorp.out!\n"); }

// How far reading values into a stretch of the table has come.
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

bool complete(const IndexRun& run) { return !run.out_of_range && run.stop == ReadOutcome::number; }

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

// Reading a large file is split between this thread and a helper: this one
// reads up to a white space byte near the middle of what is still to read,
// the helper from the byte after it, so that no number is cut and the
// helper's first read starts where this thread's last one would have gone on.
// The helper is started once, right after the item count of a large jorp.in,
// and then waits for each task: a stretch of jorp.in's values put into the
// table beyond this thread's, or the indices of the last part of jorp.out
// added up. Whatever the helper cannot settle (a read error, reading past
// what is needed, or stopping at its end before all was read) this thread
// reads again or reads on alone, and so it does when the helper has not
// begun by the time it is needed; every verdict is the one a single reading
// gives. The helper never prints and never ends the process, and every
// verdict waits until it is idle.
enum class Task { values, indices };
enum class Claim { open, taken, withdrawn };

struct Helper {
    bool started = false;
    // The task, set before it is given.
    Task task = Task::values;
    int fd = -1;
    std::int64_t start = 0, end = no_end;
    std::int32_t room = 0;    // values: slots it may fill; indices: how many it may add
    std::int32_t wanted = 0;  // in all: the item count, or the selection size
    // What it did.
    Filling filling{nullptr};
    ReadOutcome stop = ReadOutcome::number;
    IndexRun run;
    // Changed under the lock: tasks given and finished, and who has the last
    // one. The counts are also looked at without it, while spinning.
    pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
    pthread_cond_t task_given = PTHREAD_COND_INITIALIZER, task_finished = PTHREAD_COND_INITIALIZER;
    std::atomic<std::uint32_t> given{0}, finished{0};
    Claim claim = Claim::open;
    // Looked at while the task runs.
    std::atomic<bool> cancelled{false};
    // How many this thread read up to the split, once it has: the helper
    // then needs only the rest.
    std::atomic<std::int32_t> before{-1};
};
Helper helper;
IntegerReader helper_reader;

constexpr std::size_t helper_stack = std::size_t{1} << 18;  // bytes
constexpr std::int32_t helper_step = 1 << 12;  // numbers between looks at whether the task is still wanted

// How many the helper may still read after done: up to its room, and no
// further than the rest once this thread has told how many it read.
std::int32_t helper_room(std::int32_t done) {
    if (helper.cancelled.load(std::memory_order_relaxed)) return done;
    std::int32_t before = helper.before.load(std::memory_order_relaxed);
    std::int32_t room = before < 0 ? helper.room : std::min(helper.room, helper.wanted - before);
    return std::min(room, done + helper_step);
}

void run_task() {
    begin_reading(helper_reader, helper.fd, helper.start, helper.end);
    if (helper.task == Task::values) {
        Filling& f = helper.filling;
        ReadOutcome stop = ReadOutcome::number;
        for (std::int32_t room; (room = helper_room(f.passed)) > f.passed;) {
            stop = fill_values(helper_reader, f, room);
            if (stop != ReadOutcome::number) break;
        }
        helper.stop = stop;
    } else {
        IndexRun& run = helper.run;
        for (std::int32_t room; (room = helper_room(run.done)) > run.done;) {
            add_indices(helper_reader, run, room);
            if (!complete(run)) break;
        }
    }
}

// A task or its end is usually a few hundred microseconds away: a thread
// waits that long on its processor before it sleeps, since waking one up
// takes about as long again here.
template <typename Ready>
void spin_until(Ready ready) {
    constexpr int rounds = 1 << 14;
    for (int i = 0; i < rounds && !ready(); ++i) {
#if defined(__x86_64__)
        __builtin_ia32_pause();
#endif
    }
}

void* helper_main(void*) {
    // The pages of its block are mapped now, while the main thread still
    // reads, and not in its first task.
    std::memset(helper_reader.own_block, 0, sizeof helper_reader.own_block);
    std::uint32_t seen = 0;
    for (;;) {
        spin_until([seen] { return helper.given.load(std::memory_order_acquire) != seen; });
        pthread_mutex_lock(&helper.lock);
        while (helper.given.load(std::memory_order_relaxed) == seen)
            pthread_cond_wait(&helper.task_given, &helper.lock);
        seen = helper.given.load(std::memory_order_relaxed);
        bool withdrawn = helper.claim != Claim::open;
        if (!withdrawn) helper.claim = Claim::taken;
        pthread_mutex_unlock(&helper.lock);
        if (withdrawn) continue;
        run_task();
        pthread_mutex_lock(&helper.lock);
        helper.finished.store(seen, std::memory_order_release);
        pthread_cond_signal(&helper.task_finished);
        pthread_mutex_unlock(&helper.lock);
    }
}

// Started early, while this thread still reads, the helper is ready once its
// task comes; false when no thread can be started.
bool start_helper() {
    if (helper.started) return true;
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0) return false;
    pthread_attr_setstacksize(&attributes, helper_stack);
    pthread_t thread;
    helper.started = pthread_create(&thread, &attributes, helper_main, nullptr) == 0;
    pthread_attr_destroy(&attributes);
    if (helper.started) pthread_detach(thread);
    return helper.started;
}

// Hands the helper the task set in it; false when no thread can be started,
// and then this one reads alone. The helper is idle: each task given is
// withdrawn or waited for.
bool give_task() {
    if (!start_helper()) return false;
    helper.cancelled.store(false, std::memory_order_relaxed);
    helper.before.store(-1, std::memory_order_relaxed);
    pthread_mutex_lock(&helper.lock);
    helper.claim = Claim::open;
    helper.given.fetch_add(1, std::memory_order_release);
    pthread_cond_signal(&helper.task_given);
    pthread_mutex_unlock(&helper.lock);
    return true;
}

bool values_forced, indices_forced;

// True when the helper had not begun the task; then it never will. Not with
// a forced split, whose point is that the helper does its part.
bool withdraw_task() {
    if (values_forced || indices_forced) return false;
    pthread_mutex_lock(&helper.lock);
    bool withdrawn = helper.claim == Claim::open;
    if (withdrawn) helper.claim = Claim::withdrawn;
    pthread_mutex_unlock(&helper.lock);
    return withdrawn;
}

void wait_for_helper() {
    std::uint32_t task = helper.given.load(std::memory_order_relaxed);
    spin_until([task] { return helper.finished.load(std::memory_order_acquire) == task; });
    pthread_mutex_lock(&helper.lock);
    while (helper.finished.load(std::memory_order_relaxed) != task)
        pthread_cond_wait(&helper.task_finished, &helper.lock);
    pthread_mutex_unlock(&helper.lock);
}

// Ends the task early, when what it would read is not needed.
void stop_helper() {
    if (withdraw_task()) return;
    helper.cancelled.store(true, std::memory_order_relaxed);
    wait_for_helper();
}

SplitPlan forced_values, forced_indices;

constexpr std::int32_t lead = 1 << 12;  // numbers read before a split: they tell how long the numbers are
// Bytes still to read, estimated, below which one thread reads alone: the
// handing over costs more than it saves, and starting the helper (with its
// first block cold) much more.
constexpr std::int64_t split_threshold = std::int64_t{1} << 18;
constexpr std::int64_t start_threshold = std::int64_t{1} << 20;

constexpr double main_share = 0.53;

struct Split {
    std::int64_t main_end;     // this thread reads up to here
    std::int64_t helper_end;   // the helper from main_end up to here
    std::int32_t helper_slot;  // values: the table position where the helper's stretch begins
};

bool two_processors() {
    cpu_set_t allowed;
    return sched_getaffinity(0, sizeof allowed, &allowed) == 0 && CPU_COUNT(&allowed) >= 2;
}

// The first white space byte at or after offset, or -1 when none is near.
std::int64_t white_space_from(std::int64_t offset) {
    unsigned char probe[256];
    ssize_t got = pread(data_file, probe, sizeof probe, offset);
    for (ssize_t i = 0; i < got; ++i)
        if (probe[i] == ' ' || (probe[i] >= '\t' && probe[i] <= '\r')) return offset + i;
    return -1;
}

// Where to split the rest of the numbers, from the ones read so far (read of
// them, from the offset first). A file not much longer than those suggest
// for the rest is taken to hold only the numbers, as usual, however their
// lengths change on the way (sorted indices grow); a much longer one, padded
// or with more after the numbers, by that estimate, the helper then reading
// a little beyond it, so that it does not read on through what follows.
// This thread takes a little more than half of it, since the helper starts
// later and with its caches cold; the helper's stretch of the table begins a
// little beyond the values this thread is likely to reach.
bool plan_split(const SplitPlan* forced, std::int64_t first, std::int32_t read, std::int32_t wanted, Split& split) {
    std::int64_t here = bytes_consumed(reader);
    struct stat info;
    if (fstat(data_file, &info) != 0) return false;
    std::int64_t size = info.st_size;
    SplitPlan plan;
    if (forced != nullptr) {
        plan = *forced;
    } else {
        if (read == 0 || here <= first) return false;
        double per_number = static_cast<double>(here - first) / read;
        auto estimated = static_cast<std::int64_t>(per_number * (wanted - read));
        bool only_numbers = size - here <= 2 * estimated;
        std::int64_t rest = only_numbers ? size - here : estimated;
        if (rest < (helper.started ? split_threshold : start_threshold) || !two_processors()) return false;
        plan.split_at = here + static_cast<std::int64_t>(main_share * static_cast<double>(rest));
        plan.helper_until = only_numbers || here + 2 * rest >= size ? -1 : here + 2 * rest;
        std::int32_t spare = (table_slots - 1 - item_count) / 2;
        plan.helper_slot = 1 + read + static_cast<std::int32_t>(main_share * (wanted - read)) + spare;
    }
    std::int64_t split_byte = white_space_from(std::max(plan.split_at, here));
    if (split_byte < 0) return false;
    split.main_end = split_byte + 1;
    split.helper_end = no_end;
    if (plan.helper_until >= 0 && plan.helper_until <= split_byte) {
        split.helper_end = split.main_end;
    } else if (plan.helper_until >= 0) {
        std::int64_t end_byte = white_space_from(plan.helper_until);
        if (end_byte >= 0) split.helper_end = end_byte + 1;
    }
    split.helper_slot = plan.helper_slot;
    return true;
}

// Reads the item_count values into the table from position 1, as one reading
// does; only a read error is reported (outcome read_error).
ReadOutcome read_values(Filling& head) {
    std::int64_t first = bytes_consumed(reader);
    ReadOutcome stop = fill_values(reader, head, std::min(item_count, values_forced ? forced_values.lead : lead));
    Split split{};
    if (stop != ReadOutcome::number || head.passed >= item_count) return stop;
    if (!plan_split(values_forced ? &forced_values : nullptr, first, head.passed, item_count, split))
        return fill_values(reader, head, item_count);

    std::int32_t slot = std::clamp(split.helper_slot, head.passed + 1, table_slots - 1);
    helper.task = Task::values;
    helper.fd = data_file;
    helper.start = split.main_end;
    helper.end = split.helper_end;
    helper.room = table_slots - slot;
    helper.wanted = item_count;
    helper.filling = Filling{&item_values[slot]};
    auto alone = [&head] {
        set_end(reader, no_end);
        return fill_values(reader, head, item_count);
    };
    set_end(reader, split.main_end);
    if (!give_task()) return alone();

    stop = fill_values(reader, head, std::min(item_count, slot - 1));
    bool at_split = stop == ReadOutcome::end_of_input && stopped_at_end(reader);
    if (at_split) helper.before.store(head.passed, std::memory_order_relaxed);
    if (at_split && withdraw_task()) return alone();
    Filling& tail = helper.filling;
    auto clear_tail = [] { std::fill(helper.filling.slots, helper.filling.slots + helper.filling.passed, 0); };
    if (!at_split) {
        // Settled before the split (all read, the rest 0, a read error), or
        // out of room below the helper's stretch.
        stop_helper();
        clear_tail();
        return stop == ReadOutcome::number && head.passed < item_count ? alone() : stop;
    }
    wait_for_helper();
    if (helper.stop == ReadOutcome::read_error) {
        clear_tail();
        return alone();
    }
    std::int32_t wanted = item_count - head.passed;
    std::int32_t used = std::min(tail.passed, wanted);
    std::int32_t* place = head.slots + head.passed;
    head.sum += tail.sum;
    for (std::int32_t i = used; i < tail.passed; ++i) head.sum -= tail.slots[i];
    std::memmove(place, tail.slots, static_cast<std::size_t>(used) * sizeof *place);
    std::fill(place + used, tail.slots + tail.passed, 0);
    bool helper_settled = helper.stop == ReadOutcome::no_number ||
                          (helper.stop == ReadOutcome::end_of_input && !stopped_at_end(helper_reader));
    if (used == wanted || helper_settled) return ReadOutcome::number;
    // The helper stopped at its end, or at the end of its stretch: read on
    // from where it stands.
    Filling rest{place, used, tail.stopped_at};
    set_end(helper_reader, no_end);
    stop = fill_values(helper_reader, rest, wanted);
    head.sum += rest.sum;
    return stop;
}

// Reads and adds the wanted indices, as one reading does.
IndexRun read_indices(std::int32_t wanted) {
    IndexRun head;
    std::int64_t first = bytes_consumed(reader);
    add_indices(reader, head, std::min(wanted, indices_forced ? forced_indices.lead : lead));
    Split split{};
    if (!complete(head) || head.done == wanted) return head;
    if (!plan_split(indices_forced ? &forced_indices : nullptr, first, head.done, wanted, split)) {
        add_indices(reader, head, wanted);
        return head;
    }

    helper.task = Task::indices;
    helper.fd = data_file;
    helper.start = split.main_end;
    helper.end = split.helper_end;
    helper.room = wanted - head.done;
    helper.wanted = wanted;
    helper.run = IndexRun{};
    auto alone = [&head, wanted] {
        set_end(reader, no_end);
        head.stop = ReadOutcome::number;
        add_indices(reader, head, wanted);
        return head;
    };
    set_end(reader, split.main_end);
    if (!give_task()) return alone();

    add_indices(reader, head, wanted);
    bool at_split = !head.out_of_range && head.stop == ReadOutcome::end_of_input && stopped_at_end(reader);
    if (at_split) helper.before.store(head.done, std::memory_order_relaxed);
    if (at_split && withdraw_task()) return alone();
    if (!at_split) {  // all read, or a verdict before the split
        stop_helper();
        return head;
    }
    wait_for_helper();
    const IndexRun& tail = helper.run;
    std::int32_t rest = wanted - head.done;
    // Past what is wanted, its sum has indices that do not count.
    if (tail.stop == ReadOutcome::read_error || tail.done > rest) return alone();
    head.done += tail.done;
    head.sum += tail.sum;
    head.stop = ReadOutcome::number;
    if (tail.done == rest) return head;
    if (tail.out_of_range || tail.stop == ReadOutcome::no_number || !stopped_at_end(helper_reader)) {
        head.out_of_range = tail.out_of_range;
        head.stop = tail.stop;
        return head;
    }
    // The helper stopped at its end: read on from where it stands.
    set_end(helper_reader, no_end);
    add_indices(helper_reader, head, wanted);
    return head;
}

}  // namespace

void force_split(const SplitPlan* values, const SplitPlan* indices) {
    values_forced = values != nullptr;
    indices_forced = indices != nullptr;
    if (values != nullptr) forced_values = *values;
    if (indices != nullptr) forced_indices = *indices;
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
    bool large = fstat(data_file, &info) == 0 && info.st_size >= start_threshold;
#ifdef MADV_HUGEPAGE
    block_in_table = large && madvise(&table, sizeof table, MADV_HUGEPAGE) == 0;
#endif
    begin_reading(reader, data_file, 0, no_end, block_in_table ? table.block : nullptr);

    if (read_integer(reader, item_count) == ReadOutcome::read_error) items_unreadable();
    if (item_count > item_room) finish(1, "SPATNE: Soubor jorp.in obsahuje prilis mnoho predmetu!\n");
#ifdef MADV_HUGEPAGE
    if (!block_in_table && item_count > few_items) madvise(&table, sizeof table, MADV_HUGEPAGE);
#endif
    // The helper starts while the first values are read, when a split is likely.
    if (values_forced || (item_count > lead && large && two_processors())) start_helper();
    Filling values{&item_values[1]};
    if (read_values(values) == ReadOutcome::read_error) items_unreadable();
    total_value = values.sum;
    close(data_file);
    data_file = -1;
}

void verify_answer() {
    // Left at -1 when the file ends first, so that the range test rejects it.
    std::int32_t selection_size = -1;
    data_file = open_regular("jorp.out");
    if (data_file < 0) answer_unreadable();
    begin_reading(reader, data_file, 0, no_end, block_in_table ? table.block : nullptr);

    switch (read_integer(reader, selection_size)) {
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

    IndexRun run = read_indices(selection_size);
    // The index after the last one added decides; one that is missing, at
    // the end of the file, is out of range.
    if (run.out_of_range || run.stop == ReadOutcome::end_of_input)
        finish(1, "SPATNE: Index %d-teho predmetu je mimo rozsah!", run.done + 1);
    if (run.stop == ReadOutcome::no_number) finish(1, "SPATNE: Nelze nacist index %d-teho predmetu!", run.done + 1);
    if (run.stop == ReadOutcome::read_error) answer_unreadable();
    if (2 * run.sum != total_value) finish(1, "SPATNE: Soutezici navrhl reseni, ale je chybne!\n");

    std::fputs("DOBRE: Soutezici navrhl spravne reseni.\n", stdout);
    close(data_file);
    data_file = -1;
}
