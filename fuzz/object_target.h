// The body both object-reader fuzz targets share: load the input with a reader and check what
// every later stage relies on.
#pragma once

#include <cmath>
#include <cstring>
#include <iterator>
#include <vector>

#include "family.h"
#include "fuzz_support.h"
#include "initcode.h"

using object_reader = void (*)(vertex *, int32_t, face *, int32_t, int32_t &, int32_t &);

inline int fuzz_object_reader(object_reader reader, const uint8_t *data, size_t size) {
    const in_work_folder here;
    // The first byte picks the program whose capacities the arrays have.
    const family_member &program = family[size > 0 ? data[0] % std::size(family) : 0];
    const int32_t maxv = program.max_vertices, maxf = program.max_faces;
    write_input("object", data, size);
    std::strcpy(objfile, "object");
    std::vector<vertex> vertices(maxv);
    std::vector<face> faces(maxf);
    int32_t nov = 0, nof = 0;
    const int free_before = lowest_free_descriptor();
    try {
        reader(vertices.data(), maxv, faces.data(), maxf, nov, nof);
    } catch (const fatal_stop &) {
        // A fatal error once left the object file open; thousands of them ran out of descriptors.
        require(lowest_free_descriptor() == free_before, "the object file left open by a fatal error");
        return 0;
    }
    require(lowest_free_descriptor() == free_before, "the object file left open");
    require(nov >= 0 && nov <= maxv, "vertex count outside the array");
    require(nof >= 0 && nof <= maxf, "face count outside the array");
    for (int32_t v = 0; v < nov; v++)
        require(std::isfinite(vertices[v].globalx) && std::isfinite(vertices[v].globaly) &&
                    std::isfinite(vertices[v].globalz),
                "a loaded coordinate that is not finite");
    const vertex *first = vertices.data(), *end = vertices.data() + nov;
    for (int32_t f = 0; f < nof; f++)
        for (const vertex *p : {faces[f].P1, faces[f].P2, faces[f].P3})
            require(p >= first && p < end, "a face corner outside the loaded vertices");
    return 0;
}
