// Video memory and the retrace status register, as the programs saw them on the VGA.
#pragma once

// Input status register: bit 3 is set while a vertical retrace is in progress.
constexpr unsigned short vga_status_port = 0x3DA;
constexpr unsigned char vga_retrace_bit = 8;

// The address of real-mode memory segment:offset. Segment 0xA000 is the 64000-byte frame
// (320 bytes a row, 200 rows), owned by the platform for the life of the process; any other
// segment gives a null pointer.
unsigned char *MK_FP(unsigned short segment, unsigned short offset);

// Reads an I/O port. Only vga_status_port is known: each read reports whether a retrace is in
// progress; the backend shows video memory as each retrace begins, and a read that waits for
// the next retrace sleeps. Any other port reads 0xFF.
unsigned char inportb(unsigned short port);
