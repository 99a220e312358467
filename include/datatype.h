// The plain records every program shares: mesh corners (and the lamp), triangles, draw-list entries.
#pragma once

#include <cstdint>

// A corner of the mesh; the lamp is one too. Members in the order the programs rely on.
struct vertex {
    double x, y, z;                    // position after this frame's rotation (view space)
    double globalx, globaly, globalz;  // model position after load-time scaling; the lamp's rest position
    int32_t drawx, drawy;              // projected pixel column and row
    int32_t drawc;                     // declared, never written or read: stays 0
    double normx, normy, normz;        // unit model-space normal; the lamp's rest direction
    double nx, ny, nz;                 // normal after this frame's transform (map space, or view space in teskreal)
    double nx2, ny2, nz2;              // teskenv2 only: normal in the second map's frame
};

// A triangle: three corners, each an element of the program's one vertex array.
struct face {
    vertex *P1, *P2, *P3;
};

// One entry of the per-frame draw list; a null address ends the list.
struct sort_face {
    face *address;
    int32_t distance;  // sum of the three rotated z, truncated; larger is farther
};
