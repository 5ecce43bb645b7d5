// What the tests and the fuzz targets need of answer checking beyond what the
// programs use: judging many times in one process, and each path of the read.
#pragma once

// answer_checking.cpp

// Back to the state of a process that has read nothing, for judging again in
// the same process: the table cleared, the open file closed (a verdict that
// did not end the process may leave one open).
void reset_answer_checking();

// integer_read.cpp

// The read looks at sixteen bytes at a time where the processor can (SSE4.1),
// and otherwise at eight; both give the same outcomes. With forced set, the
// next begin_reading chooses the eight-byte read on any processor.
void force_scalar_read(bool forced);
