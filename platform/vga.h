// Video memory and the retrace status register, as the programs saw them on the VGA.
#pragma once

// Input status register: bit 3 is set while a vertical retrace is in progress.
constexpr unsigned short vga_status_port = 0x3DA;
constexpr unsigned char vga_retrace_bit = 8;

// The address of real-mode memory at segment:offset. Segment 0xA000 is the 64 KiB graphics
// window, whose first 64000 bytes are the frame (320 palette indices a row, 200 rows, from the
// top); the platform owns it for the whole process and the caller writes it at will. Any other
// segment gives a null pointer.
unsigned char *MK_FP(unsigned short segment, unsigned short offset);

// Reads an I/O port. At vga_status_port the reads alternate: one that finds no retrace in
// progress sleeps until the next retrace begins, shows video memory on the display then, and
// reports vga_retrace_bit set; the read after it reports the retrace over (bit clear). So the
// wait "until bit 3 is set, then until it is clear" is one retrace and never spins. Headless,
// and with no graphics mode open, retraces come at once. Any other port reads 0xFF.
unsigned char inportb(unsigned short port);
