// Zero-filling allocation.
#include "alloc.h"

#include <cstdlib>

// Checks the size product for overflow, then leaves zeroing to calloc.
void *farcalloc(unsigned long nunits, unsigned long unitsz) {
    // Dividing cannot wrap; testing nunits first avoids division by zero.
    if (nunits != 0 && unitsz > static_cast<unsigned long>(-1) / nunits) return nullptr;
    return std::calloc(nunits, unitsz);
}

void farfree(void *block) { std::free(block); }
