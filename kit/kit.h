// The kit's library, room by room; a source includes the rooms it uses.
//   program.h       what the kit's programs do alike on their command line
//   test_names.h    the test names and the command line's numbers
//   text.h          what is printed of a solution's bytes (terminal, JSON, XML)
//   terminal.h      lines laid out for the terminal they are printed on
//   files.h         a file written whole under its name, a file read whole
//   run.h           a run, its record and how it ended; the contained run
//   launcher.h      how a run's processes are started and ended
//   accounting.h    which processes are the run's, and what they cost
//   sandbox.h       the sandbox's layers; sandbox_options.h, its options
//   sandbox_view.h  what a sandboxed run sees of the files
//   records.h       the records that cross between the kit's programs
//   batch_protocol.h  what tarvik-vse and tarvik-mereni hand each other
//   json.h          the JSON reader
//   answer_sums.h   the sums behind a wrong division
//   mistakes.h      the usual mistakes of a solution
//   random_tests.h  random tests that follow the task's rule
// This header gathers the rooms that most programs use.
#pragma once

#include "answer_sums.h"
#include "files.h"
#include "mistakes.h"
#include "program.h"
#include "random_tests.h"
#include "run.h"
#include "terminal.h"
#include "test_names.h"
#include "text.h"
