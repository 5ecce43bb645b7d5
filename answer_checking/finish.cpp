#include "answer_checking.h"

#include <cstdarg>
#include <cstdlib>

// printf-style, so that a verdict reads as its text; the format attribute
// checks the arguments.
void finish(int status, const char* format, ...) {  // NOLINT(cert-dcl50-cpp)
    std::va_list arguments;
    va_start(arguments, format);
    std::vfprintf(stdout, format, arguments);
    va_end(arguments);
    std::exit(status);
}
