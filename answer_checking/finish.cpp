#include "answer_checking.h"

#include <cstdarg>
#include <cstdlib>

void finish(int status, const char* format, ...) {
    std::va_list arguments;
    va_start(arguments, format);
    std::vfprintf(stdout, format, arguments);
    va_end(arguments);
    std::exit(status);
}
