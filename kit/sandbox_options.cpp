#include "sandbox_options.h"

#include "kit.h"

#include <cstdint>
#include <string>

namespace {

// getopt_long's values of the sandbox options, far from any program's own.
constexpr int first_value = 0x5300;

// Who gives an option: the user, to any program that takes the sandbox's
// options, or tarvik-vse alone, to tarvik-mereni.
enum Giver { by_user, by_batch };

struct SandboxOption {
    const char* name;           // without the dashes
    int has_arg;                // getopt_long's no_argument or required_argument
    Giver giver;
    std::uint64_t least, most;  // of its value
    // The value into the settings; a flag gets 1.
    void (*set)(SandboxSettings&, std::uint64_t);
    // Its value in the settings, or -1 when the option is not given for them.
    long long (*given)(const SandboxSettings&);
};

const SandboxOption sandbox_table[] = {
    {"bez-izolace", no_argument, by_user, 0, 0, [](SandboxSettings& s, std::uint64_t) { s.enabled = false; },
     [](const SandboxSettings& s) -> long long { return s.enabled ? -1 : 1; }},
    {"procesy", required_argument, by_user, 1, static_cast<std::uint64_t>(most_process_bound),
     [](SandboxSettings& s, std::uint64_t v) { s.processes = static_cast<int>(v); },
     [](const SandboxSettings& s) -> long long { return s.processes != default_process_bound ? s.processes : -1; }},
    {"pamet", required_argument, by_user, 1, static_cast<std::uint64_t>(most_memory_mib),
     [](SandboxSettings& s, std::uint64_t v) { s.memory_mib = static_cast<long long>(v); },
     [](const SandboxSettings& s) -> long long { return s.memory_mib > 0 ? s.memory_mib : -1; }},
    {"jmenne-prostory", required_argument, by_batch, 0, 1, [](SandboxSettings& s, std::uint64_t v) { s.namespaces_known = static_cast<int>(v); },
     [](const SandboxSettings& s) -> long long { return s.enabled ? s.namespaces_known : -1; }},
};

}  // namespace

std::vector<option> with_sandbox_options(std::span<const option> own, bool internal) {
    std::vector<option> options(own.begin(), own.end());
    int value = first_value;
    for (const SandboxOption& entry : sandbox_table) {
        if (entry.giver == by_user || internal) options.push_back({entry.name, entry.has_arg, nullptr, value});
        ++value;
    }
    options.push_back({});
    return options;
}

bool take_sandbox_option(int found, SandboxSettings& settings, const char* usage) {
    int index = found - first_value;
    if (index < 0 || index >= static_cast<int>(std::size(sandbox_table))) return false;
    const SandboxOption& entry = sandbox_table[index];
    std::string name = std::string("--") + entry.name;
    entry.set(settings, entry.has_arg == no_argument ? 1 : option_value(name.c_str(), optarg, entry.least, entry.most, usage));
    return true;
}

std::vector<std::string> sandbox_arguments(const SandboxSettings& settings) {
    std::vector<std::string> arguments;
    for (const SandboxOption& entry : sandbox_table) {
        long long value = entry.given(settings);
        if (value < 0) continue;
        arguments.push_back(std::string("--") + entry.name);
        if (entry.has_arg != no_argument) arguments.push_back(std::to_string(value));
    }
    return arguments;
}

std::string sandbox_options(const SandboxSettings& settings) {
    std::string options;
    // Option names and numbers: no word needs quoting.
    for (const std::string& argument : sandbox_arguments(settings)) options += argument + " ";
    return options;
}
