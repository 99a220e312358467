// The names a scene folder's phong.cfg gives, read as the programs read them, for every tool.
#pragma once

#include <string>

// What the first four lines of phong.cfg say to the programs. Each line is its first 20
// characters, the rest of a longer line skipped and a carriage return just before the line feed
// dropped, as DOS text mode did; the names of lines 2 to 4 are each line's leading run of
// letters, digits and full stops, at most 12.
struct config_names {
    std::string format_line;               // line 1: the object is RAW when it begins so
    std::string object, picture, palette;  // empty where a line gives no name or is missing
    bool complete = false;                 // four lines, none empty: what the programs require
};

// Opens a regular file for reading, refusing a FIFO, a device or a folder without blocking on
// it; the descriptor, or -1 with why (which does not repeat the path). What every tool reads a
// scene's or a user's file with.
int open_regular_file(const std::string &path, std::string &why);

// Reads the phong.cfg at path up to the end of its fourth line. Only a regular file is read: a
// FIFO, a device or a folder is refused without blocking on it. False, with why (which does not
// repeat the path), when the file cannot be read.
bool read_config_names(const std::string &path, config_names &out, std::string &why);

// A character the names may hold: an ASCII letter or digit, or a full stop.
bool config_name_character(unsigned char c);
