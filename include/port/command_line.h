// The programs' command line: --help, --version and the scene folder to start in.
#pragma once

// Reads the command line of the program called name, before anything else is done, after
// hold_standard_streams; with no arguments it does nothing more. Returns -1 when the program is
// to run on (in the scene folder, when one was given: it is then the current directory),
// otherwise the exit status to end with at once: 0 after --help or --version (1 when they could
// not be written), 1 for a scene folder that is missing or holds no phong.cfg, 2 for bad usage.
// Everything it says goes to standard error, except the help and the version, which are asked
// for and go to standard output.
int read_command_line(int argc, char **argv, const char *name);
