// For the page's map view: where a program keeps its shading maps, read by the page from the
// module's memory once they are built.
#include "initcode.h"

// Map 1 (env_map) or 2 (env_map2); null where the program has none.
extern "C" [[gnu::used]] unsigned char *tesk_shading_map(int which) { return which == 2 ? env_map2 : env_map; }
