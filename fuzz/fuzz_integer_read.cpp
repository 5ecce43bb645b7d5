// Arbitrary bytes through the integer read, compared read by read with the
// model: the outcome, the value (or the untouched target) and the position.
#include <cstdio>
#include <cstdlib>

#include "model.h"

namespace {

constexpr std::int32_t untouched = 123456789;

[[noreturn]] void mismatch(const char* what, std::size_t read) {
    std::fprintf(stderr, "integer read differs from the model: %s, read %zu\n", what, read);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Bytes bytes;
    // A first byte 0xff puts the rest just before the end of the first block
    // of the file read, so that numbers straddle two blocks.
    if (size > 0 && data[0] == 0xff) {
        bytes.assign((std::size_t{1} << 16) - 12, ' ');
        ++data;
        --size;
    }
    bytes.insert(bytes.end(), data, data + size);
    std::FILE* file = bytes.empty() ? std::fopen("/dev/null", "r") : fmemopen(bytes.data(), bytes.size(), "r");
    if (file == nullptr) std::abort();
    begin_reading(file);

    std::size_t at = 0;
    for (std::size_t read = 1;; ++read) {
        ModelRead want = model_read(bytes, at);
        std::int32_t target = untouched;
        ReadOutcome got = read_integer(target);
        if (got != want.outcome) mismatch("outcome", read);
        if (target != (got == ReadOutcome::number ? want.value : untouched)) mismatch("value", read);
        if (bytes_consumed() != static_cast<std::int64_t>(want.next)) mismatch("position", read);
        // At the end, or stuck before the same byte: every later read is the same.
        if (got == ReadOutcome::end_of_input || (got == ReadOutcome::no_number && want.next == at)) break;
        at = want.next;
    }
    std::fclose(file);
    return 0;
}
