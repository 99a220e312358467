// The family of programs: each one's name, capacities, shading maps and pixel rule, one row a
// program as programs/family.txt lists them, and what each object format may hold for a row.
#pragma once

#include <cstdint>
#include <string_view>

// The triangle routines of raster/, each named after the program that brought it.
enum class pixel_rule { tesk_env, teskenv2, teskfake, teskreal };

struct family_member {
    std::string_view name;
    int32_t max_vertices;  // capacity of the vertex array
    int32_t max_faces;     // capacity of the face array; the draw list holds one entry more
    int shading_maps;      // 65536-byte maps allocated: 0, 1 (env_map) or 2 (env_map and env_map2)
    pixel_rule rule;
};

// Every program, in the table's order.
inline constexpr family_member family[] = {
#include "family_rows.inc"
};

// The most one object file may hold for a program.
struct capacity {
    int32_t vertices;
    int32_t faces;
};

// read_file takes as many vertices as the array holds, and stops when the face count reaches
// max_faces - 1.
constexpr capacity capacity_3dg1(const family_member &m) { return {m.max_vertices, m.max_faces - 2}; }

// read_raw tests its counts only after a whole triangle, which can add three vertices and a face,
// and keeps that much room: more than max_vertices - 5 vertices or max_faces - 3 faces stop it.
constexpr capacity capacity_raw(const family_member &m) { return {m.max_vertices - 5, m.max_faces - 3}; }

// The program called name, or null.
constexpr const family_member *find_family_member(std::string_view name) {
    for (const family_member &m : family)
        if (m.name == name) return &m;
    return nullptr;
}

// The row of a program, for the program itself: a name the table lacks does not compile.
consteval const family_member &family_row(std::string_view name) {
    for (const family_member &m : family)
        if (m.name == name) return m;
    throw "no such program in programs/family.txt";
}
