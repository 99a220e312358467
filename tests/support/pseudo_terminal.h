// A pseudo-terminal for a child's standard input, typed into and read back by the test.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <string>

#include "wait.h"

// A pseudo-terminal: the child gets the terminal side as its standard input; the test types on
// the other side and reads there whatever the terminal echoes.
struct pseudo_terminal {
    int master = -1, slave = -1;
    pseudo_terminal() {
        master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
            ADD_FAILURE() << "no pseudo-terminal: " << std::strerror(errno);
            return;
        }
        slave = open(ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (slave < 0) ADD_FAILURE() << "cannot open " << ptsname(master);
    }
    ~pseudo_terminal() {
        if (slave >= 0) close(slave);
        if (master >= 0) close(master);
    }
    termios mode() const {
        termios t{};
        tcgetattr(slave, &t);
        return t;
    }
    bool raw() const { return (mode().c_lflag & (ICANON | ECHO)) == 0; }
    bool wait_until_raw(std::chrono::milliseconds timeout) const {
        return wait_until(
            timeout, [this] { return raw(); }, std::chrono::milliseconds(5));
    }
    void type(const std::string &keys) const {
        ASSERT_EQ(write(master, keys.data(), keys.size()), ssize_t(keys.size()));
    }
    // Whatever the terminal sent back (its echo), waiting briefly for it.
    std::string echoed() const {
        std::string out;
        pollfd p{master, POLLIN, 0};
        char buffer[256];
        while (poll(&p, 1, 100) > 0) {
            ssize_t n = read(master, buffer, sizeof buffer);
            if (n <= 0) break;
            out.append(buffer, static_cast<size_t>(n));
        }
        return out;
    }
};
