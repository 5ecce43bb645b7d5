// Arbitrary jorp.in / jorp.out pairs judged by the real module, compared with
// a model judge built on the model read. finish() here throws the verdict
// instead of ending the process, and the module is reset between inputs.
//
// Input: one flag byte (1: no jorp.in, 2: no jorp.out), two bytes of jorp.in's
// length (little endian, cut to what is there), jorp.in, then jorp.out.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

#include "answer_checking.h"
#include "model.h"
#include "test_hooks.h"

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

Verdict judged() {
    reset_answer_checking();
    try {
        load_items();
        verify_answer();
    } catch (const Verdict& verdict) {
        return verdict;
    }
    return {0, "DOBRE: Soutezici navrhl spravne reseni.\n"};
}

[[noreturn]] void differs(const char* path, std::size_t line_ends, const Verdict& got, const Verdict& want) {
    std::fprintf(stderr, "judge (%s read, %zu line ends added) differs from the model:\n got  %d %s\n want %d %s\n",
                 path, line_ends, got.status, got.text.c_str(), want.status, want.text.c_str());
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
// well inside the loaded bytes, sees it too.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) return -1;
    bool has_items = (data[0] & 1) == 0, has_answer = (data[0] & 2) == 0;
    std::size_t items_size = std::min<std::size_t>(data[1] | std::size_t{data[2]} << 8, size - 3);
    for (std::size_t line_ends : {std::size_t{0}, std::size_t{40}}) {
        Bytes items(data + 3, data + 3 + items_size), answer(data + 3 + items_size, data + size);
        items.insert(items.end(), line_ends, '\n');
        answer.insert(answer.end(), line_ends, '\n');
        Verdict want = model_judge(has_items, items, has_answer, answer);
        put("jorp.in", items, has_items);
        put("jorp.out", answer, has_answer);
        for (bool scalar : {true, false}) {
            force_scalar_read(scalar);
            Verdict got = judged();
            if (!(got == want)) differs(scalar ? "scalar" : "vector", line_ends, got, want);
        }
    }
    return 0;
}
