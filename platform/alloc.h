// Zero-filling allocation, as the programs used it for their buffers and arrays.
#pragma once

// A block of nunits * unitsz bytes, all zero, owned by the caller until farfree; a null pointer
// when the memory is not there or the product does not fit in a size. There is no 64 KiB limit.
void *farcalloc(unsigned long nunits, unsigned long unitsz);

// Releases a block from farcalloc; a null pointer is ignored.
void farfree(void *block);
