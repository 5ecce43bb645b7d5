#include "kit.h"

#include <cstdio>
#include <cstdlib>

volatile std::sig_atomic_t interrupted = 0;

namespace {

void note_interrupt(int) { interrupted = 1; }

}  // namespace

void leave(int status, const std::string& message) {
    std::printf("%s\n", message.c_str());
    std::exit(status);
}

void catch_interrupts() {
    struct sigaction on_interrupt{};
    on_interrupt.sa_handler = note_interrupt;
    sigemptyset(&on_interrupt.sa_mask);
    sigaction(SIGINT, &on_interrupt, nullptr);
    sigaction(SIGQUIT, &on_interrupt, nullptr);
}
