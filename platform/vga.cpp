// Video memory at segment 0xA000 and the input status register's retrace bit.
#include "vga.h"

#include "screen.h"

unsigned char *MK_FP(unsigned short segment, unsigned short offset) {
    if (segment != 0xA000) return nullptr;
    return video_memory + offset;
}

unsigned char inportb(unsigned short port) {
    if (port != vga_status_port) return 0xFF;
    return screen_read_retrace() ? vga_retrace_bit : 0;
}
