#include "kit.h"

#include <cstring>

bool is_test_name(const char* name) {
    return std::strlen(name) == 3 && (name[0] == 'm' || name[0] == 'z') && name[1] >= '1' && name[1] <= '6' &&
           (name[2] == 'a' || name[2] == 'b');
}

std::string test_name(int i) {
    return {i < 12 ? 'm' : 'z', static_cast<char>('1' + i % 12 / 2), i % 2 == 0 ? 'a' : 'b'};
}
