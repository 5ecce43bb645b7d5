/*
 * Reads a test file once, byte by byte through a Scan that pulls 64 KiB blocks from a descriptor
 * or walks bytes already in memory, and parses the count and the values the way the judge's
 * whitespace-skipping number read does, stopping at the first place where the judge would read
 * something other than what the file shows. check_scanned drives the work: read_test fills a Read
 * and the errors, the rest of the file is then scanned for carriage returns and the final line
 * end, the warnings are sorted by place, and only a wholly read file goes on to
 * judge_class_and_promise, which sets the class, compares it with the name and asks
 * decide_division about the promise. The resulting TestCheck is turned into text by check_report,
 * into JSON by check_json, or into an answer file by division_answer.
 */
#include "test_check.h"

#include "answer_checking.h"

#include "answer_checking.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <tuple>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// A count equal to this is accepted; one above it, say 501013, is an error before any value is
// read.
constexpr std::int64_t item_room = 501012;        // the judge's table
constexpr std::size_t shown_bytes = 20;           // characters of what was found
constexpr std::size_t shown_indices = 30;         // of a division
// 65536 bytes; the block is the only buffer, so memory use does not grow with the file.
constexpr std::size_t block_size = 1 << 16;       // bytes read at a time

// The file's bytes one at a time, with the place of the next one. A carriage
// return and the last byte are noted on the way, since both are warnings
// wherever they stand.
struct Scan {
    // -1 means the bytes are already in memory, and refill ends the scan at once.
    int fd = -1;
    std::vector<char> block;
    const char* at = nullptr;
    const char* end = nullptr;
    // Once set it stays set, so later peeks return -1 without calling read again.
    bool exhausted = false;
    // The errno of a failed read, kept so check_scanned can put it first among the errors.
    int read_error = 0;
    std::int64_t line = 1, column = 1;
    std::int64_t size = 0;  // bytes passed
    // Starts as a line end, but the missing-line-end warning also needs size above zero, so an
    // empty file gets none.
    char last = '\n';
    std::optional<Finding> carriage_return;
};

// Retries a read interrupted by a signal; end of file and any other failure both end the scan for
// good.
bool refill(Scan& scan) {
    if (scan.exhausted) return false;
    if (scan.fd < 0) {
        scan.exhausted = true;
        return false;
    }
    scan.block.resize(block_size);
    for (;;) {
        ssize_t got = read(scan.fd, scan.block.data(), scan.block.size());
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            if (got < 0) scan.read_error = errno;
            scan.exhausted = true;
            return false;
        }
        scan.at = scan.block.data();
        scan.end = scan.at + got;
        return true;
    }
}

// The next byte, or -1 at the end.
int peek(Scan& scan) {
    // The byte goes through unsigned char so that 0xFF reads as 255 and is not mistaken for the
    // end.
    if (scan.at == scan.end && !refill(scan)) return -1;
    return static_cast<unsigned char>(*scan.at);
}

// Only call after peek returned a byte. Columns count bytes, so a CR also moves the column on.
void advance(Scan& scan) {
    char byte = *scan.at++;
    ++scan.size;
    scan.last = byte;
    // Only the first carriage return is kept; one warning covers the whole file.
    if (byte == '\r' && !scan.carriage_return)
        scan.carriage_return = Finding{scan.line, scan.column, "znak CR (konec radku z Windows); soudce ho cte jako mezeru"};
    if (byte == '\n') {
        ++scan.line;
        scan.column = 1;
    } else {
        ++scan.column;
    }
}

// White space as the judge's read skips it.
bool is_space(int c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool is_digit(int c) { return c >= '0' && c <= '9'; }

void skip_space(Scan& scan) {
    for (int c; (c = peek(scan)) >= 0 && is_space(c);) advance(scan);
}

// The rest of a token from where the scan stands, as it may be shown.
std::string rest_of_token(Scan& scan, std::string token = {}) {
    // Continues a token already begun, so "12a" after the digits 12 shows as "12a"; it takes up to
    // 81 bytes, and printable then shortens that for the report.
    for (int c; (c = peek(scan)) >= 0 && !is_space(c) && token.size() <= 4 * shown_bytes;) {
        token += static_cast<char>(c);
        advance(scan);
    }
    return "\"" + printable(token, shown_bytes) + "\"";
}

// One number as the judge reads it: a sign, the digits, held within 32 bits.
struct Number {
    enum { number, no_number, end } outcome = end;
    std::int64_t line = 0, column = 0;
    std::int64_t value = 0;
    bool beyond = false;   // more than 32 bits
    bool glued = false;    // another byte follows the digits directly
    std::string text;      // the sign and digits read, up to a few
};

// The place recorded is that of the first non-space byte. end means only white space remained;
// no_number covers a lone sign or a first byte that is not a digit.
Number read_number(Scan& scan) {
    Number number;
    skip_space(scan);
    number.line = scan.line;
    number.column = scan.column;
    int c = peek(scan);
    if (c < 0) return number;
    bool negative = c == '-';
    if (c == '-' || c == '+') {
        number.text += static_cast<char>(c);
        advance(scan);
    }
    std::int64_t magnitude = 0;
    bool any = false;
    while ((c = peek(scan)) >= 0 && is_digit(c)) {
        if (number.text.size() <= 4 * shown_bytes) number.text += static_cast<char>(c);
        // Growth stops once the magnitude passes 2^31, so it never overflows 64 bits, yet any
        // longer number still reads as beyond. Example: 2147483648 is beyond, while -2147483648 is
        // exactly the 32-bit minimum and is not.
        if (magnitude <= std::int64_t{1} << 31) magnitude = magnitude * 10 + (c - '0');
        any = true;
        advance(scan);
    }
    number.outcome = any ? Number::number : Number::no_number;
    number.value = negative ? -magnitude : magnitude;
    number.beyond = number.value > 2147483647 || number.value < -2147483648LL;
    // A byte right after the digits, as in "1.5" or "7x", means the judge would read a different
    // number than the file shows.
    number.glued = c >= 0 && !is_space(c);
    return number;
}

std::string quoted(const std::string& bytes) { return "\"" + printable(bytes, shown_bytes) + "\""; }

void add(std::vector<Finding>& findings, std::int64_t line, std::int64_t column, std::string text) {
    findings.push_back({line, column, std::move(text)});
}

std::string number_text(std::int64_t value) { return std::to_string(value); }

// Reads the count and the values as the judge does, and notes the first place
// where the judge would read something else than the file shows. Returns
// whether all values were read as shown.
struct Read {
    // The values in file order, each within 32 bits, at most item_room of them.
    std::vector<std::int32_t> values;
    std::int64_t count_line = 0, count_column = 0;
    std::optional<Finding> beyond_class_z;  // the first value beyond class z
};

// The count's checks run in order (missing, not a number, too large, negative, glued), and the
// first that fails is the only error reported.
bool read_test(Scan& scan, TestCheck& check, Read& read) {
    std::vector<std::int32_t>& values = read.values;
    std::optional<Finding>& beyond_class_z = read.beyond_class_z;
    if (peek(scan) < 0) {
        // A read error gives no empty-file error here, since check_scanned reports the read error
        // itself.
        if (scan.read_error == 0) add(check.errors, 1, 1, "soubor je prazdny");
        return false;
    }
    Number count = read_number(scan);
    read.count_line = count.line;
    read.count_column = count.column;
    if (count.outcome == Number::end) {
        add(check.errors, count.line, count.column, "chybi pocet predmetu, v souboru jsou jen mezery");
        return false;
    }
    if (count.outcome == Number::no_number) {
        add(check.errors, count.line, count.column, "pocet predmetu neni cislo: " + rest_of_token(scan, count.text));
        return false;
    }
    if (count.beyond || count.value > item_room) {
        add(check.errors, count.line, count.column,
            "pocet predmetu " + quoted(count.text) + " je vetsi nez " + number_text(item_room) +
                ", kolik se soudci vejde");
        return false;
    }
    if (count.value < 0) {
        add(check.errors, count.line, count.column, "pocet predmetu " + quoted(count.text) + " je zaporny");
        return false;
    }
    if (count.glued) {
        add(check.errors, count.line, count.column, rest_of_token(scan, count.text) + " neni cele cislo");
        return false;
    }
    // The count is kept before the values are read, so even a file that ends early reports its
    // count.
    check.items = count.value;
    values.reserve(static_cast<std::size_t>(count.value));
    Number number = count;
    for (std::int64_t k = 1; k <= count.value; ++k) {
        number = read_number(scan);
        // Example: count 3 followed by "5 7" reports that the file ends after 2 values of 3.
        if (number.outcome == Number::end) {
            add(check.errors, number.line, number.column,
                "soubor konci po " + number_text(k - 1) + " hodnotach z " + number_text(count.value) +
                    ", soudce docte zbytek jako nuly");
            return false;
        }
        if (number.outcome == Number::no_number || number.glued) {
            add(check.errors, number.line, number.column,
                rest_of_token(scan, number.text) + " neni cele cislo (" + number_text(k) + ". hodnota)");
            return false;
        }
        if (number.beyond) {
            add(check.errors, number.line, number.column,
                number_text(k) + ". hodnota " + quoted(number.text) + " je mimo 32 bitu");
            return false;
        }
        // Only the first value is compared with the count's line, so this warns at most once.
        if (k == 1 && number.line == count.line)
            add(check.warnings, number.line, number.column, "na radku s poctem predmetu jsou dalsi cisla");
        // Only the first value outside the bound is kept, and it becomes an error only when the
        // count puts the test in class z.
        if ((number.value > class_z_bound || number.value < -class_z_bound) && !beyond_class_z)
            beyond_class_z = Finding{number.line, number.column,
                                     number_text(k) + ". hodnota (" + number_text(number.value) +
                                         ") je mimo -1000 az 1000, jak je ma trida z"};
        values.push_back(static_cast<std::int32_t>(number.value));
    }
    skip_space(scan);
    // Text after the last value is only a warning; the values were all read as shown, so the
    // result is still true.
    if (peek(scan) >= 0) {
        std::int64_t line = scan.line, column = scan.column;
        add(check.warnings, line, column, "text za posledni hodnotou, soudce ho necte: " + rest_of_token(scan));
    }
    return true;
}

// The class that a file named like a test (m3a.txt) must be of.
std::optional<TestClass> class_of_name(const std::string& file) {
    std::size_t slash = file.rfind('/');
    std::string base = file.substr(slash == std::string::npos ? 0 : slash + 1);
    // Only a base name of exactly seven bytes, such as m3a.txt, names a class; any other name is
    // checked against nothing.
    if (base.size() != 7 || base.compare(3, 4, ".txt") != 0) return std::nullopt;
    if (!is_test_name(base.substr(0, 3).c_str())) return std::nullopt;
    return base[0] == 'm' ? TestClass::m : TestClass::z;
}

const char* class_letter(TestClass test_class) { return test_class == TestClass::m ? "m" : "z"; }

std::string indices_text(const std::vector<std::int32_t>& division) {
    std::string text = "predmety";
    // At most 30 indices are shown; 45 of them end in "... (prvnich 30 z 45)".
    for (std::size_t i = 0; i < division.size() && i < shown_indices; ++i) {
        text += ' ';
        text += std::to_string(division[i]);
    }
    if (division.size() > shown_indices)
        return text + " ... (prvnich " + std::to_string(shown_indices) + " z " + std::to_string(division.size()) + ")";
    return text + " (celkem " + std::to_string(division.size()) + ")";
}

// What the promise comes to, kept or broken.
std::string promise_text(const TestCheck& check) {
    const Decision& decision = check.decision;
    bool odd = check.items.value_or(0) % 2 != 0;
    // An even count that has a division is named first as the broken part of the promise.
    if (decision.exists)
        return std::string(odd ? "" : "sudy pocet predmetu, ale ") + "rozdeleni existuje: " +
               indices_text(decision.division);
    // An odd total proves at once that no division exists; otherwise no subset reaches half of the
    // total.
    std::string why = decision.odd_total ? "soucet je lichy" : "zadny vyber nedava polovinu souctu";
    return std::string(odd ? "lichy pocet predmetu, ale " : "") + "rozdeleni neexistuje: " + why;
}

void judge_class_and_promise(TestCheck& check, const Read& read) {
    const std::vector<std::int32_t>& values = read.values;
    // Safe to dereference: this runs only after read_test returned true, which sets items.
    auto n = static_cast<std::size_t>(*check.items);
    std::int64_t total = 0;
    for (std::int32_t value : values) {
        total += value;
        // abs is taken in 64 bits so that -2147483648 gives 2147483648 instead of overflowing.
        check.largest = std::max(check.largest, std::abs(std::int64_t{value}));
    }
    check.total = total;
    // A count up to the class m limit is class m whatever its values; at or above the class z
    // minimum it is class z only if every value lies within the bound. Otherwise the count gap or
    // the first stray value becomes the error.
    if (n <= class_m_most_items) check.test_class = TestClass::m;
    else if (n >= class_z_least_items && !read.beyond_class_z) check.test_class = TestClass::z;
    else if (n < class_z_least_items)
        add(check.errors, read.count_line, read.count_column,
            "pocet predmetu " + std::to_string(n) + " neni v zadne tride: trida m ma nejvyse 40 predmetu, trida z "
            "nejmene 1000");
    else
        check.errors.push_back(*read.beyond_class_z);
    std::optional<TestClass> named = class_of_name(check.file);
    if (named && check.test_class && *named != *check.test_class)
        add(check.errors, 0, 0,
            std::string("nazev patri testu tridy ") + class_letter(*named) + ", soubor je ale test tridy " +
                class_letter(*check.test_class));

    // The division is decided even after class errors, so the report can still state the promise.
    check.decision = decide_division(values);
    if (!check.decision.decided) {
        // promise_kept stays empty and promise_fault stays undecided; only the reason is kept for
        // the report.
        check.undecided = undecided_reason(values);
        return;
    }
    bool odd = n % 2 != 0;
    // Kept when a division exists exactly for an odd count. Example: three items 1 2 3 total 6,
    // and item 3 alone is half, so the promise holds; two items 1 1 also have a division, which
    // breaks it.
    check.promise_kept = check.decision.exists == odd;
    if (*check.promise_kept) {
        check.promise_fault = PromiseFault::none;
        return;
    }
    check.promise_fault = odd ? (check.decision.odd_total ? PromiseFault::odd_total : PromiseFault::no_half)
                              : PromiseFault::even_with_division;
    add(check.errors, 0, 0, promise_text(check) + "; spravna odpoved by dostala SPATNE");
}

TestCheck check_scanned(const std::string& name, Scan& scan) {
    TestCheck check;
    check.file = name;
    Read read;
    bool whole = read_test(scan, check, read);
    while (peek(scan) >= 0) advance(scan);  // the warnings of the whole file
    if (scan.read_error != 0) {
        // Inserted at the front so the read failure heads the report.
        check.errors.insert(check.errors.begin(), Finding{0, 0, std::string("soubor nelze cist: ") +
                                                                    std::strerror(scan.read_error)});
        whole = false;
    }
    if (scan.carriage_return) check.warnings.push_back(*scan.carriage_return);
    if (scan.size > 0 && scan.last != '\n')
        add(check.warnings, scan.line, scan.column, "soubor nekonci koncem radku");
    // A stable sort by place; findings at the same place keep the order in which they were added.
    std::stable_sort(check.warnings.begin(), check.warnings.end(), [](const Finding& a, const Finding& b) {
        return std::tie(a.line, a.column) < std::tie(b.line, b.column);
    });
    // A partly read file keeps valid false and has no class, total or decision.
    if (!whole) return check;
    judge_class_and_promise(check, read);
    check.valid = check.errors.empty();
    return check;
}

std::string place_text(const Finding& finding) {
    if (finding.line == 0) return ": ";
    return " radek " + std::to_string(finding.line) + ", sloupec " + std::to_string(finding.column) + ": ";
}

std::string findings_json(const std::vector<Finding>& findings) {
    std::string text = "[";
    for (const Finding& finding : findings) {
        if (text.size() > 1) text += ", ";
        // Whole-file findings give null for both line and column.
        std::string line = finding.line == 0 ? "null" : std::to_string(finding.line);
        std::string column = finding.line == 0 ? "null" : std::to_string(finding.column);
        text += "{\"line\": ";
        text += line;
        text += ", \"column\": ";
        text += column;
        text += ", \"text\": ";
        text += json_quoted(finding.text);
        text += "}";
    }
    return text + "]";
}

}  // namespace

// With fd left at -1 the scan never reads, and the bytes must stay alive for the whole call.
TestCheck check_test_bytes(const std::string& name, std::string_view bytes) {
    Scan scan;
    scan.at = bytes.data();
    scan.end = bytes.data() + bytes.size();
    return check_scanned(name, scan);
}

TestCheck check_test_file(const std::string& path) {
    struct stat info;
    int fd = -1;
    std::string fault;
    bool present = stat(path.c_str(), &info) == 0;
    // Anything other than a regular file is rejected after stat, before open is ever called on it.
    if (present && !S_ISREG(info.st_mode)) fault = "neni obycejny soubor";
    else if (!present || (fd = open_regular(path.c_str())) < 0)
        fault = std::string("soubor nelze otevrit: ") + std::strerror(errno);
    if (!fault.empty()) {
        TestCheck check;
        check.file = path;
        check.errors.push_back({0, 0, fault});
        return check;
    }
    Scan scan;
    scan.fd = fd;
    TestCheck check = check_scanned(path, scan);
    close(fd);
    return check;
}

// A line with the number of indices, then the indices separated by spaces; the division {1, 3}
// gives "2\n1 3\n".
std::string division_answer(const TestCheck& check) {
    const std::vector<std::int32_t>& division = check.decision.division;
    std::string text = std::to_string(division.size()) + "\n";
    for (std::size_t i = 0; i < division.size(); ++i) {
        if (i > 0) text += ' ';
        text += std::to_string(division[i]);
    }
    return text + "\n";
}

std::string check_report(const TestCheck& check) {
    std::string name = printable(check.file, 200);
    std::string text;
    // A valid check always has a class, a count and a total, because every path that leaves the
    // class empty adds an error.
    if (check.valid) {
        text = name + ": spravny test tridy " + class_letter(*check.test_class) + " (pocet predmetu " +
               std::to_string(*check.items) + ", soucet " + std::to_string(*check.total) + "), " +
               promise_text(check) + "\n";
    } else {
        text = name + ": CHYBA" + place_text(check.errors[0]) + check.errors[0].text + "\n";
        for (std::size_t i = 1; i < check.errors.size(); ++i)
            text += "  chyba" + place_text(check.errors[i]) + check.errors[i].text + "\n";
        // Only a kept promise is restated here; a broken one is already among the errors, and an
        // undecided one, with no value in promise_kept, prints its reason.
        if (check.total && check.promise_kept == true)
            text += "  pocet predmetu " + std::to_string(*check.items) + ", soucet " + std::to_string(*check.total) +
                    ", " + promise_text(check) + "\n";
        else if (check.total && !check.promise_kept)
            text += "  slib ulohy nerozhodnut, " + check.undecided + "\n";
    }
    for (const Finding& warning : check.warnings) text += "  varovani" + place_text(warning) + warning.text + "\n";
    return text;
}

std::string check_json(const TestCheck& check) {
    // Unset optionals become JSON null, as does the division whenever none exists.
    auto number = [](const std::optional<std::int64_t>& value) {
        return value ? std::to_string(*value) : std::string("null");
    };
    std::string division = "null";
    if (check.decision.exists) {
        division = "[";
        for (std::size_t i = 0; i < check.decision.division.size(); ++i) {
            if (i > 0) division += ", ";
            division += std::to_string(check.decision.division[i]);
        }
        division += "]";
    }
    std::string kept = check.promise_kept ? (*check.promise_kept ? "true" : "false") : "null";
    std::string test_class = check.test_class ? json_quoted(class_letter(*check.test_class)) : "null";
    return "{\"file\": " + json_quoted(check.file) + ", \"valid\": " + (check.valid ? "true" : "false") +
           ", \"class\": " + test_class + ", \"items\": " + number(check.items) + ", \"total\": " +
           number(check.total) + ", \"division\": " + division + ", \"promise_kept\": " + kept +
           ", \"promise_undecided\": " + (check.undecided.empty() ? "null" : json_quoted(check.undecided)) +
           ", \"errors\": " + findings_json(check.errors) + ", \"warnings\": " + findings_json(check.warnings) + "}";
}
