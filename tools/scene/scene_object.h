// Object files for the programs: what each loads, getting a mesh ready for one, and writing
// it in the 3DG1 or the raw triangle format.
#pragma once

#include <string>
#include <vector>

#include "family.h"
#include "scene_mesh.h"

enum class object_format { tdg1, raw };

// What a program of the family loads at most in one format (its capacity); false for a name
// that is not one of the family.
bool program_capacity(const std::string &program, object_format format, capacity &out);
const std::vector<std::string> &program_names();

// What every program of the family loads in one format.
capacity family_capacity(object_format format);

// The factor the program's reader multiplies file coordinates by: 512 for 3DG1, 1000 for raw.
double load_scale(object_format format);

// Raw corners closer than this in every coordinate, in model units (file units x 1000), are
// merged by the raw reader; the tool keeps distinct points twice as far apart.
constexpr double raw_merge_distance = 1.0;

// What preparing a mesh did, for the report.
struct preparation {
    size_t points_before = 0, triangles_before = 0;
    size_t points_after = 0, triangles_after = 0;
    size_t repeats_dropped = 0;  // triangles on the same corners as another, in either winding
    int turned = 0;              // triangles whose winding was changed to face outward
    bool simplified = false;
    bool closed_before = false, closed_after = false;
    // When simplified: the separate pieces there were, how many of them are lost (gone, or cut
    // to at most four points from more), their share of the area, and the simplified surface's
    // area over the original's.
    size_t pieces_before = 0, pieces_lost = 0;
    double area_lost_share = 0, area_kept = 1;
};

// Why a simplified mesh may be hard to recognise, empty when it is not: it uses less than half
// the vertices the capacity allows; or the pieces it lost (gone, or cut to at most four points)
// held more than a quarter of the surface; or its area is below two thirds or above one and a
// half times the original's.
std::vector<std::string> poor_result(const preparation &report, capacity limit);

// Orients the mesh outward, simplifies it until it fits the capacity, centres it and scales it
// to the screen-fit radius, and (raw) merges points as the raw reader would. The mesh ends in
// model units, still in the modeller's frame. False (with why) when it cannot be made to fit.
bool prepare_object(mesh &m, object_format format, capacity limit, preparation &report, std::string &why,
                    const progress_fn &progress = {});

// The object file's text for a prepared mesh: turned into the programs' frame (x right, y down,
// z away from the eye: the model's front faces the eye at rest) and wound so that the faces a
// viewer sees from outside are the ones the back-face test keeps. A triangle with a corner that
// is not one of the points is left out.
std::string object_file_text(const mesh &m, object_format format);
