// A long option of the tools' command lines, "--name" or "--name=value".
#pragma once

#include <string>

struct long_option {
    std::string name, value;
    bool has_value = false;  // given after "=" in the same argument
};

// The option in an argument that starts with "--".
inline long_option split_long_option(const std::string &argument) {
    long_option o{argument.substr(2), "", false};
    if (auto eq = o.name.find('='); eq != std::string::npos) {
        o.value = o.name.substr(eq + 1);
        o.name.erase(eq);
        o.has_value = true;
    }
    return o;
}
