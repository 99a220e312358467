// The programs' standard output: no file of ours ever takes its place, and output lost is said.
#pragma once

// The exit status of a run whose standard output could not be written.
constexpr int output_lost_status = 1;

// Puts /dev/null, opened for reading only, on each of standard input, output and error that is
// closed, so that no file the program opens later takes its number (a capture frame receiving
// the report) and a write there still fails. Called first thing.
void hold_standard_streams();

// Flushes standard output. status when everything written there so far arrived; otherwise it
// says once on standard error that standard output could not be written, and why, and returns
// output_lost_status.
int standard_output_status(int status);
