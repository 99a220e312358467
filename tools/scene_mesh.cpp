// Welding, clean-up, outward winding, centring and fitting of the tool's triangle meshes.
#include "scene_mesh.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <unordered_map>
#include <utility>

point3 operator+(point3 a, point3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
point3 operator-(point3 a, point3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
point3 operator*(double s, point3 a) { return {s * a.x, s * a.y, s * a.z}; }
double dot(point3 a, point3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
point3 cross(point3 a, point3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
double length(point3 a) { return std::sqrt(dot(a, a)); }
point3 normalised(point3 a) {
    double l = length(a);
    return l > 0 ? (1 / l) * a : a;
}

namespace {

using triangle = std::array<uint32_t, 3>;

// A triangle's corners rotated so that the smallest index comes first: equal for the three
// ways of writing one triangle with the same winding.
triangle canonical(triangle t) {
    std::rotate(t.begin(), std::min_element(t.begin(), t.end()), t.end());
    return t;
}

// Grid cell of a coordinate, kept inside the range of the key even for absurd inputs.
int64_t cell_of(double v, double size) {
    double c = std::floor(v / size);
    if (std::isnan(c)) c = 0;
    return static_cast<int64_t>(std::clamp(c, -1e15, 1e15));
}

struct cell_key {
    int64_t x, y, z;
    bool operator==(const cell_key &o) const = default;
};

struct cell_hash {
    size_t operator()(const cell_key &k) const {
        uint64_t h = static_cast<uint64_t>(k.x) * 0x9E3779B97F4A7C15ull;
        h ^= static_cast<uint64_t>(k.y) * 0xC2B2AE3D27D4EB4Full + (h << 6) + (h >> 2);
        h ^= static_cast<uint64_t>(k.z) * 0x165667B19E3779F9ull + (h << 6) + (h >> 2);
        return static_cast<size_t>(h);
    }
};

bool within(point3 a, point3 b, double tolerance) {
    return std::fabs(a.x - b.x) < tolerance && std::fabs(a.y - b.y) < tolerance && std::fabs(a.z - b.z) < tolerance;
}

uint64_t edge_key(uint32_t a, uint32_t b) { return (static_cast<uint64_t>(a) << 32) | b; }

}  // namespace

void weld(mesh &m, double tolerance) {
    // Cells as large as the tolerance: a match lies in the point's own cell or a neighbour.
    std::unordered_map<cell_key, std::vector<uint32_t>, cell_hash> cells;
    std::vector<uint32_t> kept_as(m.points.size());
    for (uint32_t i = 0; i < m.points.size(); i++) {
        const point3 p = m.points[i];
        cell_key home{cell_of(p.x, tolerance), cell_of(p.y, tolerance), cell_of(p.z, tolerance)};
        uint32_t match = UINT32_MAX;
        for (int64_t dx = -1; dx <= 1; dx++)
            for (int64_t dy = -1; dy <= 1; dy++)
                for (int64_t dz = -1; dz <= 1; dz++) {
                    auto found = cells.find({home.x + dx, home.y + dy, home.z + dz});
                    if (found == cells.end()) continue;
                    for (uint32_t k : found->second)
                        if (k < match && within(m.points[k], p, tolerance)) match = k;
                }
        if (match == UINT32_MAX) {
            cells[home].push_back(i);
            kept_as[i] = i;
        } else {
            kept_as[i] = match;
        }
    }
    for (auto &t : m.triangles)
        for (auto &c : t) c = kept_as[c];
    clean(m);
}

void clean(mesh &m) {
    std::vector<triangle> kept;
    std::map<triangle, bool> seen;
    for (const auto &t : m.triangles) {
        if (t[0] == t[1] || t[1] == t[2] || t[0] == t[2]) continue;
        if (!seen.emplace(canonical(t), true).second) continue;
        kept.push_back(t);
    }
    // Renumber the points in order of first use, dropping the rest.
    std::vector<uint32_t> renumber(m.points.size(), UINT32_MAX);
    std::vector<point3> points;
    for (auto &t : kept)
        for (auto &c : t) {
            if (renumber[c] == UINT32_MAX) {
                renumber[c] = static_cast<uint32_t>(points.size());
                points.push_back(m.points[c]);
            }
            c = renumber[c];
        }
    m.points = std::move(points);
    m.triangles = std::move(kept);
}

bool is_closed(const mesh &m) {
    std::unordered_map<uint64_t, int> directed;
    for (const auto &t : m.triangles)
        for (int k = 0; k < 3; k++)
            if (++directed[edge_key(t[k], t[(k + 1) % 3])] > 1) return false;
    for (const auto &[key, count] : directed) {
        auto reverse = directed.find(edge_key(static_cast<uint32_t>(key), static_cast<uint32_t>(key >> 32)));
        if (reverse == directed.end()) return false;
    }
    return !m.triangles.empty();
}

int orient_outward(mesh &m) {
    const size_t n = m.triangles.size();
    // Undirected edge -> the triangles along it; only edges of exactly two link triangles.
    std::unordered_map<uint64_t, std::vector<uint32_t>> along;
    for (uint32_t f = 0; f < n; f++)
        for (int k = 0; k < 3; k++) {
            uint32_t a = m.triangles[f][k], b = m.triangles[f][(k + 1) % 3];
            along[edge_key(std::min(a, b), std::max(a, b))].push_back(f);
        }
    auto runs_forward = [&](uint32_t f, uint32_t a, uint32_t b) {
        for (int k = 0; k < 3; k++)
            if (m.triangles[f][k] == a && m.triangles[f][(k + 1) % 3] == b) return true;
        return false;
    };

    std::vector<int> piece(n, -1);
    std::vector<bool> flip(n, false);
    int pieces = 0;
    for (uint32_t seed = 0; seed < n; seed++) {
        if (piece[seed] >= 0) continue;
        std::vector<uint32_t> queue{seed};
        piece[seed] = pieces;
        for (size_t q = 0; q < queue.size(); q++) {
            uint32_t f = queue[q];
            for (int k = 0; k < 3; k++) {
                uint32_t a = m.triangles[f][k], b = m.triangles[f][(k + 1) % 3];
                if (flip[f]) std::swap(a, b);  // the direction f runs along the edge once turned
                const auto &users = along[edge_key(std::min(a, b), std::max(a, b))];
                if (users.size() != 2) continue;
                uint32_t g = users[0] == f ? users[1] : users[0];
                if (piece[g] >= 0) continue;  // already placed; a conflict means a one-sided surface
                piece[g] = pieces;
                // A consistent neighbour runs along the shared edge the other way.
                flip[g] = runs_forward(g, a, b);
                queue.push_back(g);
            }
        }
        pieces++;
    }

    for (int p = 0; p < pieces; p++) {
        mesh part;
        part.points = m.points;
        size_t turned = 0, members = 0;
        for (uint32_t f = 0; f < n; f++) {
            if (piece[f] != p) continue;
            members++;
            triangle t = m.triangles[f];
            if (flip[f]) {
                std::swap(t[1], t[2]);
                turned++;
            }
            part.triangles.push_back(t);
        }
        bool invert;
        if (is_closed(part)) {
            // Volume from a point of the piece, for precision far from the origin.
            point3 o = part.points[part.triangles[0][0]];
            double volume = 0;
            for (const auto &t : part.triangles)
                volume += dot(part.points[t[0]] - o, cross(part.points[t[1]] - o, part.points[t[2]] - o));
            invert = volume < 0;
        } else {
            invert = 2 * turned > members;
        }
        if (invert)
            for (uint32_t f = 0; f < n; f++)
                if (piece[f] == p) flip[f] = !flip[f];
    }

    int turned = 0;
    for (uint32_t f = 0; f < n; f++)
        if (flip[f]) {
            std::swap(m.triangles[f][1], m.triangles[f][2]);
            turned++;
        }
    return turned;
}

double largest_radius(const mesh &m) {
    double r = 0;
    for (const auto &p : m.points) r = std::max(r, length(p));
    return r;
}

void bounding_box(const mesh &m, point3 &lo, point3 &hi) {
    lo = hi = m.points.empty() ? point3{} : m.points[0];
    for (const auto &p : m.points) {
        lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
        hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
    }
}

void centre_and_fit(mesh &m, double r) {
    if (m.points.empty()) return;
    point3 lo, hi;
    bounding_box(m, lo, hi);
    point3 centre = 0.5 * (lo + hi);
    for (auto &p : m.points) p = p - centre;
    double largest = largest_radius(m);
    if (largest > 0)
        for (auto &p : m.points) p = (r / largest) * p;
}

double screen_fit_radius() {
    // Seen from the eye 1300 units away with the image plane at 300, a point at distance R
    // from the origin lands at most 300 R / sqrt(1300^2 - R^2) pixels from the screen centre,
    // whatever the rotation. The screen's half height is 99 pixels; keep 90.
    const double eye = 1300, plane = 300, pixels = 90;
    return pixels * eye / std::sqrt(plane * plane + pixels * pixels);
}
