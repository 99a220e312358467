// How the value of a setting (an environment variable) is shown in a message about it.
#pragma once

#include <string>

// The most characters of a value a message shows.
constexpr size_t shown_setting_length = 40;

// value in double quotes, cut after its first shown_setting_length bytes (never inside a UTF-8
// character) and marked "..." when longer, so that a huge value cannot flood standard error.
std::string quoted_setting(const char *value);
