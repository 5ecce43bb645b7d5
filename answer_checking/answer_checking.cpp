#include "answer_checking.h"

namespace {

constexpr std::int32_t table_room = 501012;  // items

std::int32_t item_count;
std::int32_t item_values[table_room + 1];  // by 1-based item index; 0 where not filled
// Exact: a division is accepted only when it really is half of the total.
std::int64_t total_value;
std::FILE* data_file;

[[noreturn]] void items_unreadable() { finish(1, "SPATNE: Nelze otevrit soubor jorp.in!\n"); }
[[noreturn]] void answer_unreadable() { finish(1, "SPATNE: Nelze otevrit soubor jorp.out!\n"); }

}  // namespace

// Short or malformed content is not reported: the values that cannot be read
// stay 0 and the answer is judged against that.
void load_items() {
    data_file = std::fopen("jorp.in", "rt");
    if (data_file == nullptr) items_unreadable();
    begin_reading(data_file);

    if (read_integer(item_count) == ReadOutcome::read_error) items_unreadable();
    if (item_count > table_room) finish(1, "SPATNE: Soubor jorp.in obsahuje prilis mnoho predmetu!\n");
    for (std::int32_t p = 1; p <= item_count; ++p) {
        if (read_integer(item_values[p]) == ReadOutcome::read_error) items_unreadable();
        total_value += item_values[p];
    }
    std::fclose(data_file);
}

void verify_answer() {
    // Left at -1 when the file ends first, so that the range test rejects it.
    std::int32_t selection_size = -1;
    data_file = std::fopen("jorp.out", "rt");
    if (data_file == nullptr) answer_unreadable();
    begin_reading(data_file);

    switch (read_integer(selection_size)) {
    case ReadOutcome::no_number: finish(1, "SPATNE: Nelze nacist pocet predmetu!\n");
    case ReadOutcome::read_error: answer_unreadable();
    case ReadOutcome::number:
    case ReadOutcome::end_of_input: break;
    }
    if (selection_size < 0 || selection_size > item_count)
        finish(1, "SPATNE: Pocet predmetu je mimo rozsah!\n");

    // The parity of the item count alone decides whether a division exists.
    bool division_exists = item_count % 2 != 0;
    if (selection_size == 0) {
        if (division_exists) finish(1, "SPATNE: Soutezici chybne rekl, ze reseni neexistuje!\n");
        finish(0, "DOBRE: Soutezici spravne rekl, ze reseni neexistuje.\n");
    }
    if (!division_exists) finish(1, "SPATNE: Soutezici chybne rekl, ze reseni existuje!\n");

    std::int64_t selected_sum = 0;
    for (std::int32_t k = 1; k <= selection_size; ++k) {
        std::int32_t index = -1;
        switch (read_integer(index)) {
        case ReadOutcome::no_number: finish(1, "SPATNE: Nelze nacist index %d-teho predmetu!", k);
        case ReadOutcome::read_error: answer_unreadable();
        case ReadOutcome::number:
        case ReadOutcome::end_of_input: break;
        }
        if (index < 1 || index > item_count) finish(1, "SPATNE: Index %d-teho predmetu je mimo rozsah!", k);
        selected_sum += item_values[index];
    }
    if (2 * selected_sum != total_value) finish(1, "SPATNE: Soutezici navrhl reseni, ale je chybne!\n");

    std::fputs("DOBRE: Soutezici navrhl spravne reseni.\n", stdout);
    std::fclose(data_file);
}
