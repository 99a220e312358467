// Fatal errors as exceptions, and the fuzz targets' working folder.
#include "fuzz_support.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "common.h"

// The fuzz builds' own error(): the readers stop here as they would end the process.
void error(const char *p) { throw fatal_stop{p}; }

void fuzz_setup() {
    static bool done = false;
    if (done) return;
    done = true;
    std::string dir = (std::filesystem::temp_directory_path() / "tesk-fuzz-XXXXXX").string();
    if (!mkdtemp(dir.data()) || chdir(dir.c_str()) != 0) std::abort();
    if (!std::freopen("/dev/null", "w", stdout)) std::abort();
}

void write_input(const std::string &name, const uint8_t *data, size_t size) {
    FILE *f = std::fopen(name.c_str(), "wb");
    if (!f) std::abort();
    if (size && std::fwrite(data, 1, size, f) != size) std::abort();
    std::fclose(f);
}

int lowest_free_descriptor() {
    int fd = open("/dev/null", O_RDONLY);
    if (fd < 0) std::abort();
    close(fd);
    return fd;
}

void require(bool condition, const char *what) {
    if (!condition) {
        std::fprintf(stderr, "broken invariant: %s\n", what);
        std::abort();
    }
}
