// A setting's value as a message quotes it.
#include "setting_text.h"

#include <cstring>

std::string quoted_setting(const char *value) {
    size_t length = std::strlen(value);
    if (length <= shown_setting_length) return "\"" + std::string(value, length) + "\"";
    size_t cut = shown_setting_length;
    // Back to the first byte of a character: continuation bytes are 10xxxxxx.
    while (cut > 0 && (static_cast<unsigned char>(value[cut]) & 0xC0) == 0x80) cut--;
    return "\"" + std::string(value, cut) + "...\"";
}
