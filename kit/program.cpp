#include "kit.h"

#include <cstdio>
#include <cstdlib>

#include <getopt.h>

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

void usage_error(const std::string& fault, const char* usage) {
    std::fflush(stdout);
    std::fprintf(stderr, "%s\n%s\n", fault.c_str(), usage);
    std::exit(2);
}

void option_error(int found, char** argv, const char* usage) {
    // The argument just passed is the option when it is long, or when its
    // value was missing (that happens only at the end); an unknown short
    // option is in optopt, even within a cluster (-xn) that is not passed yet.
    std::string passed = argv[optind - 1];
    bool long_form = passed.starts_with("--");
    std::string short_form{'-', static_cast<char>(optopt)};
    if (found == ':') usage_error("Volba " + (long_form ? passed : short_form) + " potrebuje hodnotu.", usage);
    if (long_form && optopt != 0 && passed.find('=') != std::string::npos)
        usage_error("Volba " + passed.substr(0, passed.find('=')) + " nema hodnotu.", usage);
    usage_error("Neznama volba " + (long_form && (optopt == 0 || optopt > 255) ? passed : short_form) + ".", usage);
}

std::uint64_t option_value(const char* option, const char* text, std::uint64_t least, std::uint64_t most,
                           const char* usage) {
    std::uint64_t value = 0;
    if (!parse_count(text, most, value) || value < least)
        usage_error("Spatna hodnota volby " + std::string(option) + " (cele cislo " + std::to_string(least) + " az " +
                        std::to_string(most) + ").",
                    usage);
    return value;
}
