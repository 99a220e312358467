// Video memory at segment 0xA000 and the input status register's retrace bit.
#include "vga.h"

#include "screen.h"

namespace {

// True between the status read that began a retrace and the read that ends it.
bool in_retrace = false;

}  // namespace

unsigned char *MK_FP(unsigned short segment, unsigned short offset) {
    if (segment != 0xA000) return nullptr;
    return video_memory + offset;
}

unsigned char inportb(unsigned short port) {
    if (port != vga_status_port) return 0xFF;
    if (in_retrace) {
        in_retrace = false;
        return 0;
    }
    screen_retrace();
    in_retrace = true;
    return vga_retrace_bit;
}
