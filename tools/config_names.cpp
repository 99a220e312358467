// phong.cfg's format line and names, read line by line as the programs' read_config reads them.
#include "config_names.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

constexpr size_t line_characters = 20;
constexpr size_t name_characters = 12;

std::string reason(int error) { return std::strerror(error); }

// One line as the programs read it; false at the end of the file. However long the line, only
// its first 21 characters are held.
bool config_line(std::FILE *in, std::string &line) {
    int c = std::getc(in);
    if (c == EOF) return false;
    std::string start;
    size_t length = 0;
    for (; c != EOF && c != '\n'; c = std::getc(in), length++)
        if (start.size() <= line_characters) start += static_cast<char>(c);
    // DOS text mode reads a carriage return just before the line feed as nothing, so that it
    // shortens a line of up to 21 characters. One at the end of the file stays.
    if (c == '\n' && length == start.size() && !start.empty() && start.back() == '\r') start.pop_back();
    line = start.substr(0, line_characters);
    return true;
}

std::string name_in(const std::string &line) {
    size_t n = 0;
    while (n < line.size() && n < name_characters && config_name_character(static_cast<unsigned char>(line[n]))) n++;
    return line.substr(0, n);
}

}  // namespace

bool config_name_character(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.';
}

int open_regular_file(const std::string &path, std::string &why) {
    // Non-blocking, so that a FIFO with no writer is refused at once instead of waiting.
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        why = "cannot be opened (" + reason(errno) + ")";
        return -1;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0)
        why = "cannot be read (" + reason(errno) + ")";
    else if (S_ISDIR(st.st_mode))
        why = "is a folder, not a file";
    else if (!S_ISREG(st.st_mode))
        why = "is not a regular file (a device, a FIFO or a socket)";
    else
        return fd;
    close(fd);
    return -1;
}

bool read_config_names(const std::string &path, config_names &out, std::string &why) {
    out = config_names{};
    const int fd = open_regular_file(path, why);
    if (fd < 0) return false;
    std::FILE *in = fdopen(fd, "rb");
    if (!in) {
        why = "cannot be read (" + reason(errno) + ")";
        close(fd);
        return false;
    }
    std::string lines[4];
    int count = 0;
    bool empty = false;
    while (count < 4 && config_line(in, lines[count])) empty = empty || lines[count++].empty();
    std::fclose(in);
    out.format_line = lines[0];
    out.object = name_in(lines[1]);
    out.picture = name_in(lines[2]);
    out.palette = name_in(lines[3]);
    out.complete = count == 4 && !empty;
    return true;
}
