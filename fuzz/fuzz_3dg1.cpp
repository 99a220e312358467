// Fuzzes the 3DG1 object reader.
#include "object_target.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    return fuzz_object_reader(read_file, data, size);
}
