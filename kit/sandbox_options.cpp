#include "sandbox_options.h"

#include "kit.h"
#include "terminal.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>

namespace {

// getopt_long's values of the sandbox options, far from any program's own.
constexpr int first_value = 0x5300;

// Who gives an option: the user, to any program that takes the sandbox's
// options, or tarvik-vse alone, to tarvik-mereni.
enum Giver { by_user, by_batch };

struct SandboxOption {
    const char* name;           // without the dashes
    const char* value_name;     // of its value in --help; nullptr for a flag
    const char* help;           // its text in --help; nullptr for tarvik-vse's own
    int has_arg;                // getopt_long's no_argument or required_argument
    Giver giver;
    std::uint64_t least, most;  // of its value
    // The value into the settings; a flag gets 1.
    void (*set)(SandboxSettings&, std::uint64_t);
    // Its value in the settings, or -1 when the option is not given for them.
    long long (*given)(const SandboxSettings&);
    // For an option that takes a path and may be repeated (set and given
    // unused): the settings' list of absolute paths, and whether the path
    // must exist.
    std::vector<std::string> SandboxSettings::* paths = nullptr;
    bool must_exist = false;
};

const SandboxOption sandbox_table[] = {
    {"bez-izolace", nullptr, "spusti reseni bez izolace (jen skupina procesu a limity)", no_argument, by_user, 0, 0, [](SandboxSettings& s, std::uint64_t) { s.enabled = false; },
     [](const SandboxSettings& s) -> long long { return s.enabled ? -1 : 1; }},
    {"procesy", "N", "nejvyse N procesu a vlaken jednoho behu (vychozi 256)", required_argument, by_user, 1, static_cast<std::uint64_t>(most_process_bound),
     [](SandboxSettings& s, std::uint64_t v) { s.processes = static_cast<int>(v); },
     [](const SandboxSettings& s) -> long long { return s.processes != default_process_bound ? s.processes : -1; }},
    {"pamet", "MiB", "nejvyse tolik MiB adresniho prostoru na proces reseni (vychozi bez limitu)", required_argument, by_user, 1, static_cast<std::uint64_t>(most_memory_mib),
     [](SandboxSettings& s, std::uint64_t v) { s.memory_mib = static_cast<long long>(v); },
     [](const SandboxSettings& s) -> long long { return s.memory_mib > 0 ? s.memory_mib : -1; }},
    {"jmenne-prostory", "0|1|2", nullptr, required_argument, by_batch, 0, 2, [](SandboxSettings& s, std::uint64_t v) { s.namespaces_known = static_cast<int>(v); },
     [](const SandboxSettings& s) -> long long { return s.enabled ? s.namespaces_known : -1; }},
    {"vidi", "CESTA", "reseni uvidi i tuto cestu, jen ke cteni (domov je skryty)", required_argument, by_user, 0, 0, nullptr, nullptr, &SandboxSettings::visible, true},
    {"skryt", "CESTA", "reseni neuvidi ani tuto cestu", required_argument, by_user, 0, 0, nullptr, nullptr, &SandboxSettings::hidden, false},
};

// The path as the run's init finds it, from any folder: absolute, without
// . and .. (resolved as written, as the user's shell does).
std::string absolute_path(const char* option, const char* text, bool must_exist, const char* usage) {
    std::error_code failed;
    std::filesystem::path path = std::filesystem::absolute(text, failed);
    if (failed || *text == '\0') usage_error("Volba " + std::string(option) + ": cesta " + shell_quoted(text) + " nelze pouzit.", usage);
    if (must_exist && !std::filesystem::exists(path, failed))
        usage_error("Volba " + std::string(option) + ": cesta " + shell_quoted(text) + " neexistuje.", usage);
    std::string normal = path.lexically_normal().string();
    if (normal.size() > 1 && normal.back() == '/') normal.pop_back();
    return normal;
}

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
    if (entry.paths != nullptr) {
        (settings.*entry.paths).push_back(absolute_path(name.c_str(), optarg, entry.must_exist, usage));
        return true;
    }
    entry.set(settings, entry.has_arg == no_argument ? 1 : option_value(name.c_str(), optarg, entry.least, entry.most, usage));
    return true;
}

std::vector<std::string> sandbox_arguments(const SandboxSettings& settings) {
    std::vector<std::string> arguments;
    for (const SandboxOption& entry : sandbox_table) {
        if (entry.paths != nullptr) {
            for (const std::string& path : settings.*entry.paths) arguments.insert(arguments.end(), {std::string("--") + entry.name, path});
            continue;
        }
        long long value = entry.given(settings);
        if (value < 0) continue;
        arguments.push_back(std::string("--") + entry.name);
        if (entry.has_arg != no_argument) arguments.push_back(std::to_string(value));
    }
    return arguments;
}

std::string sandbox_options(const SandboxSettings& settings) {
    std::string options;
    // Option names and numbers need no quoting, paths do.
    for (const std::string& argument : sandbox_arguments(settings))
        options += (argument.starts_with("--") || argument.find_first_not_of("0123456789") == std::string::npos ? argument : shell_quoted(argument)) + " ";
    return options;
}

std::string sandbox_help(std::size_t column) {
    constexpr std::size_t help_width = 80;
    // A word of one letter is kept with the word after it, and a word with
    // the number after it.
    constexpr char kept_space = '\x1f';
    auto kept_together = [](std::string text) {
        for (std::size_t at = 0; at + 2 < text.size(); ++at)
            if (text[at + 1] == ' ' && text[at] != ' ' &&
                (at == 0 || text[at - 1] == ' ' || (text[at + 2] >= '0' && text[at + 2] <= '9')))
                text[at + 1] = kept_space;
        return text;
    };
    // The bounds, then the switch, then the paths.
    enum Kind { bound, flag, path };
    auto kind = [](const SandboxOption& entry) {
        return entry.paths != nullptr ? path : entry.has_arg == no_argument ? flag : bound;
    };
    std::string lines;
    for (Kind shown : {bound, flag, path})
        for (const SandboxOption& entry : sandbox_table) {
            if (entry.giver != by_user || kind(entry) != shown) continue;
            std::string line = "   --" + std::string(entry.name);
            if (entry.value_name != nullptr) line += " " + std::string(entry.value_name);
            line += std::string(line.size() < column ? column - line.size() : 1, ' ');
            line += wrapped(kept_together(entry.help), help_width, columns(line), column);
            std::replace(line.begin(), line.end(), kept_space, ' ');
            lines += line;
        }
    return lines;
}
