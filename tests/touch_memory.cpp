// touch_memory MIB: touches MIB mebibytes of fresh memory, page by page, and
// ends with status 0. A stand-in for a solution of a known peak memory.
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    std::size_t size = std::strtoul(argv[1], nullptr, 10) << 20;
    auto* memory = static_cast<volatile char*>(std::malloc(size));
    if (memory == nullptr) return 1;
    for (std::size_t i = 0; i < size; i += 4096) memory[i] = 1;
    std::free(const_cast<char*>(memory));
    return 0;
}
