// Zero-filling allocation, as the programs used it for their buffers and arrays.
#pragma once

// nunits * unitsz bytes, all zero, or a null pointer when the memory is not there (or the
// product overflows). Release with farfree.
void *farcalloc(unsigned long nunits, unsigned long unitsz);

// Releases a block from farcalloc; a null pointer is ignored.
void farfree(void *block);
