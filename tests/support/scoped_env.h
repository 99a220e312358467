// An environment variable set for one test, and put back as it was afterwards.
#pragma once

#include <cstdlib>
#include <string>

// Sets name to value (null: unsets it) for the object's life.
struct scoped_env {
    std::string name;
    bool had;
    std::string old;
    scoped_env(const char *n, const char *value)
        : name(n), had(std::getenv(n) != nullptr), old(had ? std::getenv(n) : "") {
        if (value)
            setenv(n, value, 1);
        else
            unsetenv(n);
    }
    ~scoped_env() {
        if (had)
            setenv(name.c_str(), old.c_str(), 1);
        else
            unsetenv(name.c_str());
    }
    scoped_env(const scoped_env &) = delete;
    scoped_env &operator=(const scoped_env &) = delete;
};
