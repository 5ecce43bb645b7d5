// Arbitrary jorp.in / jorp.out pairs judged by the real module, compared with
// a model judge built on the model read. The module is compiled into this
// target, so that its state can be reset between inputs, and finish() here
// throws the verdict instead of ending the process.
//
// Input: one flag byte (1: no jorp.in, 2: no jorp.out), two bytes of jorp.in's
// length (little endian, cut to what is there), jorp.in, then jorp.out.
#include "../answer_checking/answer_checking.cpp"  // NOLINT(bugprone-suspicious-include): its state is reset here

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include <unistd.h>

#include "model.h"

namespace {

struct Verdict {
    int status;
    std::string text;
    bool operator==(const Verdict&) const = default;
};

}  // namespace

void finish(int status, const char* format, ...) {  // NOLINT(cert-dcl50-cpp): the module's own signature
    char text[256];
    std::va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof text, format, arguments);  // NOLINT(clang-analyzer-valist.Uninitialized): started just above
    va_end(arguments);
    throw Verdict{status, text};
}

namespace {

Verdict model_judge(bool has_items, const Bytes& items, bool has_answer, const Bytes& answer) {
    if (!has_items) return {1, "SPATNE: Nelze otevrit soubor jorp.in!\n"};
    ModelRead read = model_read(items, 0);
    std::int64_t count = read.outcome == ReadOutcome::number ? read.value : 0;
    if (count > 501012) return {1, "SPATNE: Soubor jorp.in obsahuje prilis mnoho predmetu!\n"};
    std::vector<std::int64_t> values(static_cast<std::size_t>(std::max<std::int64_t>(count, 0)) + 1);
    std::int64_t total = 0;
    for (std::int64_t p = 1; p <= count; ++p) {
        std::size_t at = read.next;
        read = model_read(items, at);
        if (read.outcome != ReadOutcome::number && read.next == at) break;  // the rest stays 0
        values[static_cast<std::size_t>(p)] = read.outcome == ReadOutcome::number ? read.value : 0;
        total += values[static_cast<std::size_t>(p)];
    }

    if (!has_answer) return {1, "SPATNE: Nelze otevrit soubor jorp.out!\n"};
    read = model_read(answer, 0);
    if (read.outcome == ReadOutcome::no_number) return {1, "SPATNE: Nelze nacist pocet predmetu!\n"};
    std::int64_t size = read.outcome == ReadOutcome::number ? read.value : -1;
    if (size < 0 || size > count) return {1, "SPATNE: Pocet predmetu je mimo rozsah!\n"};
    bool odd = count % 2 != 0;
    if (size == 0)
        return odd ? Verdict{1, "SPATNE: Soutezici chybne rekl, ze reseni neexistuje!\n"}
                   : Verdict{0, "DOBRE: Soutezici spravne rekl, ze reseni neexistuje.\n"};
    if (!odd) return {1, "SPATNE: Soutezici chybne rekl, ze reseni existuje!\n"};
    std::int64_t sum = 0;
    for (std::int64_t k = 1; k <= size; ++k) {
        read = model_read(answer, read.next);
        if (read.outcome == ReadOutcome::no_number)
            return {1, "SPATNE: Nelze nacist index " + std::to_string(k) + "-teho predmetu!"};
        std::int64_t index = read.outcome == ReadOutcome::number ? read.value : -1;
        if (index < 1 || index > count)
            return {1, "SPATNE: Index " + std::to_string(k) + "-teho predmetu je mimo rozsah!"};
        sum += values[static_cast<std::size_t>(index)];
    }
    if (2 * sum != total) return {1, "SPATNE: Soutezici navrhl reseni, ale je chybne!\n"};
    return {0, "DOBRE: Soutezici navrhl spravne reseni.\n"};
}

void put(const char* name, const Bytes& bytes, bool present) {
    std::remove(name);
    if (!present) return;
    std::FILE* file = std::fopen(name, "wb");
    if (file == nullptr || (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size()) ||
        std::fclose(file) != 0)
        std::abort();
}

// Back to the state of a process that has not read anything yet.
void reset_module() {
    if (item_count > 0 && item_count <= item_room)
        std::memset(item_values + 1, 0, static_cast<std::size_t>(item_count) * sizeof *item_values);
    item_count = 0;
    total_value = 0;
    data_file = -1;
}

Verdict judged() {
    reset_module();
    try {
        load_items();
        verify_answer();
    } catch (const Verdict& verdict) {
        if (data_file >= 0) close(data_file);
        return verdict;
    }
    return {0, "DOBRE: Soutezici navrhl spravne reseni.\n"};
}

// Where the module is made to split the reading between two threads, drawn
// from the input itself: anywhere in the files, the helper reading to the end
// or stopping early, its stretch of the table right after the values read
// first, a little beyond, anywhere, or at the very end of the table.
struct Plans {
    SplitPlan values, indices;
};

Plans draw_plans(std::uint64_t& state, std::size_t items_size, std::size_t answer_size) {
    auto next = [&state](std::uint64_t below) {
        state = state * 6364136223846793005u + 1442695040888963407u;
        return below == 0 ? 0 : (state >> 33) % below;
    };
    auto plan = [&next](std::size_t size) {
        SplitPlan p{};
        p.lead = static_cast<std::int32_t>(next(3));
        p.split_at = static_cast<std::int64_t>(next(size + 1));
        p.helper_until = next(3) == 0 ? -1 : p.split_at + static_cast<std::int64_t>(next(size + 1));
        switch (next(4)) {
        case 0: p.helper_slot = 1; break;  // held at the first free position
        case 1: p.helper_slot = 1 + static_cast<std::int32_t>(next(8)); break;
        case 2: p.helper_slot = static_cast<std::int32_t>(next(table_slots)); break;
        default: p.helper_slot = table_slots - 1 - static_cast<std::int32_t>(next(4)); break;
        }
        return p;
    };
    Plans plans;
    plans.values = plan(items_size);
    plans.indices = plan(answer_size);
    return plans;
}

std::uint64_t hash_of(const std::uint8_t* data, std::size_t size) {
    std::uint64_t hash = 14695981039346656037u;
    for (std::size_t i = 0; i < size; ++i) hash = (hash ^ data[i]) * 1099511628211u;
    return hash;
}

[[noreturn]] void differs(const char* path, std::size_t line_ends, const Plans* plans, const Verdict& got,
                          const Verdict& want) {
    std::fprintf(stderr, "judge (%s read, %zu line ends added", path, line_ends);
    if (plans != nullptr)
        std::fprintf(stderr, ", split: values lead %d at %lld until %lld slot %d, indices lead %d at %lld until %lld",
                     plans->values.lead, static_cast<long long>(plans->values.split_at),
                     static_cast<long long>(plans->values.helper_until), plans->values.helper_slot,
                     plans->indices.lead, static_cast<long long>(plans->indices.split_at),
                     static_cast<long long>(plans->indices.helper_until));
    std::fprintf(stderr, ") differs from the model:\n got  %d %s\n want %d %s\n", got.status, got.text.c_str(),
                 want.status, want.text.c_str());
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::string folder = (std::filesystem::temp_directory_path() / "jorp-fuzz-XXXXXX").string();
    if (mkdtemp(folder.data()) == nullptr || chdir(folder.c_str()) != 0) std::abort();
    if (std::freopen("/dev/null", "w", stdout) == nullptr) std::abort();  // the module prints its verdicts
    return 0;
}

// Each input is judged on both paths of the read, as it is and with line ends
// after both files, so that the sixteen-byte read, which takes only numbers
// well inside the loaded bytes, sees it too; each of these read by one thread,
// and split between two at points drawn from the input.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) return -1;
    bool has_items = (data[0] & 1) == 0, has_answer = (data[0] & 2) == 0;
    std::size_t items_size = std::min<std::size_t>(data[1] | std::size_t{data[2]} << 8, size - 3);
    std::uint64_t state = hash_of(data, size);
    for (std::size_t line_ends : {std::size_t{0}, std::size_t{40}}) {
        Bytes items(data + 3, data + 3 + items_size), answer(data + 3 + items_size, data + size);
        items.insert(items.end(), line_ends, '\n');
        answer.insert(answer.end(), line_ends, '\n');
        Verdict want = model_judge(has_items, items, has_answer, answer);
        put("jorp.in", items, has_items);
        put("jorp.out", answer, has_answer);
        for (bool scalar : {true, false}) {
            const char* path = scalar ? "scalar" : "vector";
            force_scalar_read(scalar);
            force_split(nullptr, nullptr);
            Verdict got = judged();
            if (!(got == want)) differs(path, line_ends, nullptr, got, want);
            for (int round = 0; round < 3; ++round) {
                Plans plans = draw_plans(state, items.size(), answer.size());
                force_split(&plans.values, &plans.indices);
                got = judged();
                if (!(got == want)) differs(path, line_ends, &plans, got, want);
            }
        }
    }
    force_split(nullptr, nullptr);
    return 0;
}
