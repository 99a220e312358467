// The fatal-error routine and phong.cfg: the object format tag and the three data file names.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "common.h"
#include "initcode.h"
#include "port/text_input.h"

// Set by read_config from line 1: 1 when it begins with RAW, else 0.
int16_t objraw;
// The object, picture and palette file names from lines 2 to 4: up to 12 characters and a NUL.
char objfile[13];
char picfile[13];
char palfile[13];
// The line just read by read_line; only its first 21 bytes are ever used.
char rl[256];
// The one message for every corrupt line of phong.cfg.
char cfgerr[23] = "config file is corrupt";

namespace {

constexpr int16_t max_line_chars = 20;
constexpr int name_chars = 12;

// The name rule: ASCII letters, decimal digits and full stops, compared as unsigned bytes so
// that bytes of 128 and above end the name like any other character.
bool is_name_char(char ch) {
    unsigned char c = static_cast<unsigned char>(ch);
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.';
}

// Copies the leading run of name characters of rl, at most 12, into name, NUL-terminated.
void copy_name(char (&name)[13]) {
    int n = 0;
    while (n < name_chars && is_name_char(rl[n])) {
        name[n] = rl[n];
        n++;
    }
    name[n] = '\0';
}

// Reads the next line of phong.cfg into rl, stopping with cfgerr when it is empty or missing.
void read_config_line(FILE *f) {
    if (read_line(f) == 0) error(cfgerr);
}

}  // namespace

int16_t read_line(FILE *f) {
    int16_t stored = 0;
    int c = text_getc(f);
    while (c != EOF && c != '\n' && stored < max_line_chars) {
        rl[stored++] = static_cast<char>(c);
        c = text_getc(f);
    }
    rl[stored] = '\0';
    // Stopped on the limit with a character that did not fit: skip it and the rest of the line.
    while (c != EOF && c != '\n') c = text_getc(f);
    return stored;
}

void read_config() {
    text_stream stream(open_text_file("phong.cfg"));
    FILE *f = stream.get();
    if (!f) error("Cannot open config file\n");

    read_config_line(f);
    objraw = (rl[0] == 'R' && rl[1] == 'A' && rl[2] == 'W') ? 1 : 0;
    read_config_line(f);
    copy_name(objfile);
    read_config_line(f);
    copy_name(picfile);
    read_config_line(f);
    copy_name(palfile);
}
