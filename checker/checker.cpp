// checker: judges the jorp.out in the working directory against the jorp.in
// there, without running anything. The command line is ignored.
#include "answer_checking.h"

int main() {
    load_items();
    verify_answer();
    return 0;
}
