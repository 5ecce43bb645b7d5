// Arbitrary bytes through the integer read, compared read by read with the
// model: the outcome, the value (or the untouched target) and the position.
#include <cstdio>
#include <cstdlib>

#include <sys/mman.h>
#include <unistd.h>

#include "model.h"
#include "test_hooks.h"

namespace {

constexpr std::int32_t untouched = 123456789;

[[noreturn]] void mismatch(const char* what, std::size_t read) {
    std::fprintf(stderr, "integer read differs from the model: %s, read %zu\n", what, read);
    std::abort();
}

IntegerReader reader;

// The bytes as a file: the read takes a descriptor and reads it with pread.
int file_of(const Bytes& bytes) {
    static int fd = memfd_create("integer-read", 0);
    if (fd < 0 || ftruncate(fd, 0) != 0) std::abort();
    if (!bytes.empty() && pwrite(fd, bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size())) std::abort();
    return fd;
}

// Compares every read of bytes, on the path chosen and from the file or from
// memory, with the model.
void compare(const Bytes& bytes, bool from_memory) {
    if (from_memory)
        begin_reading(reader, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    else
        begin_reading(reader, file_of(bytes));

    std::size_t at = 0;
    for (std::size_t read = 1;; ++read) {
        ModelRead want = model_read(bytes, at);
        std::int32_t target = untouched;
        ReadOutcome got = read_integer(reader, target);
        if (got != want.outcome) mismatch("outcome", read);
        if (target != (got == ReadOutcome::number ? want.value : untouched)) mismatch("value", read);
        if (bytes_consumed(reader) != static_cast<std::int64_t>(want.next)) mismatch("position", read);
        // At the end, or stuck before the same byte: every later read is the same.
        if (got == ReadOutcome::end_of_input || (got == ReadOutcome::no_number && want.next == at)) break;
        at = want.next;
    }
}

}  // namespace

// On both paths of the read, as the bytes are and with line ends after them,
// so that the sixteen-byte read, which takes only numbers well inside the
// loaded bytes, sees them too.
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
    for (int pass = 0; pass < 2; ++pass) {
        for (bool scalar : {true, false}) {
            force_scalar_read(scalar);
            compare(bytes, false);
            compare(bytes, true);
        }
        bytes.insert(bytes.end(), 40, '\n');
    }
    return 0;
}
