// Welding, clean-up, outward winding, centring and fitting of the tool's triangle meshes.
#include "scene_mesh.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

#include "scene_flat_table.h"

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

constexpr uint32_t none = UINT32_MAX;

// A triangle's corners rotated so that the smallest index comes first: equal for the three
// ways of writing one triangle with the same winding.
triangle canonical(triangle t) {
    std::rotate(t.begin(), std::min_element(t.begin(), t.end()), t.end());
    return t;
}

// The corners in increasing order: equal for the six ways of writing one triangle, in either
// winding.
triangle corner_set(triangle t) {
    std::sort(t.begin(), t.end());
    return t;
}

struct triangle_hash {
    uint64_t operator()(const triangle &t) const {
        return mix_bits((static_cast<uint64_t>(t[0]) << 32 | t[1]) ^ mix_bits(t[2]));
    }
};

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
    uint64_t operator()(const cell_key &k) const {
        return mix_bits(static_cast<uint64_t>(k.x)) ^ (mix_bits(static_cast<uint64_t>(k.y)) * 3) ^
               (mix_bits(static_cast<uint64_t>(k.z)) * 5);
    }
};

bool within(point3 a, point3 b, double tolerance) {
    return std::fabs(a.x - b.x) < tolerance && std::fabs(a.y - b.y) < tolerance && std::fabs(a.z - b.z) < tolerance;
}

uint64_t edge_key(uint32_t a, uint32_t b) { return (static_cast<uint64_t>(a) << 32) | b; }
uint64_t undirected_key(uint32_t a, uint32_t b) { return edge_key(std::min(a, b), std::max(a, b)); }

struct same_key {
    uint64_t operator()(uint64_t k) const { return k; }
};

// The triangles along one undirected edge: the first two in the order met, or `many` in first
// when there are three or more.
struct edge_users {
    static constexpr uint32_t many = UINT32_MAX - 1;
    uint32_t first = none, second = none;
    void add(uint32_t f) {
        if (first == many) return;
        if (second == none)
            second = f;
        else
            first = many;
    }
    bool exactly_two() const { return first != many && second != none; }
};

using edge_table = flat_table<uint64_t, edge_users, same_key>;

// Every undirected edge of the mesh's triangles with the triangles along it; triangles with a
// corner outside the points are left out.
edge_table edges_of(const mesh &m) {
    edge_table users(m.triangles.size() * 3 / 2);
    for (uint32_t f = 0; f < m.triangles.size(); f++) {
        const triangle &t = m.triangles[f];
        if (!corners_valid(m, t)) continue;
        for (int k = 0; k < 3; k++) {
            auto [u, is_new] = users.insert(undirected_key(t[k], t[(k + 1) % 3]), edge_users{f, none});
            if (!is_new) u->add(f);
        }
    }
    return users;
}

// Closed: every edge has exactly two triangles, which run along it in opposite directions.
bool closed_triangles(const std::vector<triangle> &triangles) {
    struct directions {
        uint32_t up = 0, down = 0;  // triangles running from the smaller index to the larger, and back
    };
    flat_table<uint64_t, directions, same_key> seen(triangles.size() * 3 / 2);
    for (const auto &t : triangles)
        for (int k = 0; k < 3; k++) {
            uint32_t a = t[k], b = t[(k + 1) % 3];
            directions *d = seen.insert(undirected_key(a, b), directions{}).first;
            if (a < b ? ++d->up > 1 : ++d->down > 1) return false;
        }
    bool closed = !triangles.empty();
    seen.for_each([&](uint64_t, const directions &d) { closed = closed && d.up == 1 && d.down == 1; });
    return closed;
}

}  // namespace

void weld(mesh &m, double tolerance) {
    // Cells twice the tolerance wide: the points within the tolerance of p lie in the one or two
    // cells per axis that p - tolerance and p + tolerance fall in. Each cell holds a chain of its
    // kept points through next.
    const double cell = 2 * tolerance;
    flat_table<cell_key, uint32_t, cell_hash> cells(m.points.size());
    std::vector<uint32_t> next(m.points.size(), none);
    std::vector<uint32_t> kept_as(m.points.size());
    for (uint32_t i = 0; i < m.points.size(); i++) {
        const point3 p = m.points[i];
        cell_key low{cell_of(p.x - tolerance, cell), cell_of(p.y - tolerance, cell), cell_of(p.z - tolerance, cell)};
        cell_key high{cell_of(p.x + tolerance, cell), cell_of(p.y + tolerance, cell), cell_of(p.z + tolerance, cell)};
        uint32_t match = none;
        for (int64_t x = low.x; x <= high.x; x++)
            for (int64_t y = low.y; y <= high.y; y++)
                for (int64_t z = low.z; z <= high.z; z++) {
                    const uint32_t *head = cells.find({x, y, z});
                    for (uint32_t k = head ? *head : none; k != none; k = next[k])
                        if (k < match && within(m.points[k], p, tolerance)) match = k;
                }
        if (match == none) {
            cell_key home{cell_of(p.x, cell), cell_of(p.y, cell), cell_of(p.z, cell)};
            auto [head, is_new] = cells.insert(home, i);
            if (!is_new) {
                next[i] = *head;
                *head = i;
            }
            kept_as[i] = i;
        } else {
            kept_as[i] = match;
        }
    }
    std::vector<triangle> kept;
    kept.reserve(m.triangles.size());
    for (const auto &t : m.triangles)
        if (corners_valid(m, t)) kept.push_back({kept_as[t[0]], kept_as[t[1]], kept_as[t[2]]});
    m.triangles = std::move(kept);
    clean(m);
}

bool corners_valid(const mesh &m, const std::array<uint32_t, 3> &t) {
    return t[0] < m.points.size() && t[1] < m.points.size() && t[2] < m.points.size();
}

void clean(mesh &m, std::vector<uint32_t> *origin) {
    struct nothing {};
    std::vector<triangle> kept;
    flat_table<triangle, nothing, triangle_hash> seen(m.triangles.size());
    for (const auto &t : m.triangles) {
        if (!corners_valid(m, t) || t[0] == t[1] || t[1] == t[2] || t[0] == t[2]) continue;
        if (!seen.insert(canonical(t), nothing{}).second) continue;
        kept.push_back(t);
    }
    // Renumber the points in order of first use, dropping the rest.
    std::vector<uint32_t> renumber(m.points.size(), none);
    std::vector<point3> points;
    if (origin) origin->clear();
    for (auto &t : kept)
        for (auto &c : t) {
            if (renumber[c] == none) {
                renumber[c] = static_cast<uint32_t>(points.size());
                points.push_back(m.points[c]);
                if (origin) origin->push_back(c);
            }
            c = renumber[c];
        }
    m.points = std::move(points);
    m.triangles = std::move(kept);
}

size_t drop_repeated_faces(mesh &m) {
    struct nothing {};
    flat_table<triangle, nothing, triangle_hash> seen(m.triangles.size());
    size_t kept = 0;
    for (const auto &t : m.triangles)
        if (seen.insert(corner_set(t), nothing{}).second) m.triangles[kept++] = t;
    size_t dropped = m.triangles.size() - kept;
    m.triangles.resize(kept);
    return dropped;
}

size_t drop_opposite_pairs(mesh &m) {
    // A triangle's winding, for its corner set: whether its corners, smallest first, rise.
    auto rises = [](const triangle &t) {
        const triangle c = canonical(t);
        return c[1] < c[2];
    };
    auto counted = [](const triangle &t) { return t[0] != t[1] && t[1] != t[2] && t[0] != t[2]; };
    struct windings {
        uint32_t rising = 0, falling = 0;            // triangles on the corner set
        uint32_t rising_gone = 0, falling_gone = 0;  // of them dropped so far
    };
    flat_table<triangle, windings, triangle_hash> seen(m.triangles.size());
    for (const auto &t : m.triangles) {
        if (!counted(t)) continue;
        windings *w = seen.insert(corner_set(t), windings{}).first;
        ++(rises(t) ? w->rising : w->falling);
    }
    // As many of each winding go as make pairs with the other.
    size_t kept = 0;
    for (const auto &t : m.triangles) {
        windings *w = counted(t) ? seen.find(corner_set(t)) : nullptr;
        uint32_t *gone = w ? (rises(t) ? &w->rising_gone : &w->falling_gone) : nullptr;
        if (gone && *gone < std::min(w->rising, w->falling))
            ++*gone;
        else
            m.triangles[kept++] = t;
    }
    const size_t dropped = m.triangles.size() - kept;
    m.triangles.resize(kept);
    return dropped;
}

bool is_closed(const mesh &m) { return closed_triangles(m.triangles); }

int orient_outward(mesh &m) {
    const size_t n = m.triangles.size();
    // Triangles are linked across the edges along which exactly two of them run.
    edge_table along = edges_of(m);
    auto runs_forward = [&](uint32_t f, uint32_t a, uint32_t b) {
        for (int k = 0; k < 3; k++)
            if (m.triangles[f][k] == a && m.triangles[f][(k + 1) % 3] == b) return true;
        return false;
    };

    // Each piece is found from its first triangle outwards, turning each newly reached neighbour
    // to run along the shared edge the other way. On the way it is seen whether the piece is
    // closed: every edge shared by exactly two of its triangles, which then run along it in
    // opposite directions; an edge that more triangles share, some of them perhaps in other
    // pieces, leaves that to a count of the piece's own triangles.
    enum class shape : uint8_t { closed, open, shared };
    std::vector<int> piece(n, -1);
    std::vector<bool> flip(n, false);
    std::vector<shape> shapes;
    std::vector<uint32_t> queue;
    for (uint32_t seed = 0; seed < n; seed++) {
        if (piece[seed] >= 0 || !corners_valid(m, m.triangles[seed])) continue;
        const int pieces = static_cast<int>(shapes.size());
        shape found = shape::closed;
        queue.assign(1, seed);
        piece[seed] = pieces;
        for (size_t q = 0; q < queue.size(); q++) {
            uint32_t f = queue[q];
            for (int k = 0; k < 3; k++) {
                uint32_t a = m.triangles[f][k], b = m.triangles[f][(k + 1) % 3];
                if (flip[f]) std::swap(a, b);  // the direction f runs along the edge once turned
                const edge_users &users = *along.find(undirected_key(a, b));
                if (!users.exactly_two()) {
                    if (users.first == edge_users::many)
                        found = shape::shared;
                    else if (found == shape::closed)
                        found = shape::open;
                    continue;
                }
                uint32_t g = users.first == f ? users.second : users.first;
                if (piece[g] >= 0) {
                    // Already placed: running the same way as f means a one-sided surface.
                    if (runs_forward(g, a, b) != flip[g] && found == shape::closed) found = shape::open;
                    continue;
                }
                piece[g] = pieces;
                // A consistent neighbour runs along the shared edge the other way.
                flip[g] = runs_forward(g, a, b);
                queue.push_back(g);
            }
        }
        shapes.push_back(found);
    }
    const size_t pieces = shapes.size();

    // The triangles of each piece in index order, its first one first: piece p's run starts at
    // start[p] in members.
    std::vector<size_t> start(pieces + 1, 0);
    for (uint32_t f = 0; f < n; f++)
        if (piece[f] >= 0) start[static_cast<size_t>(piece[f]) + 1]++;
    for (size_t p = 0; p < pieces; p++) start[p + 1] += start[p];
    std::vector<uint32_t> members(start[pieces]);
    {
        std::vector<size_t> fill(start.begin(), start.end() - 1);
        for (uint32_t f = 0; f < n; f++)
            if (piece[f] >= 0) members[fill[static_cast<size_t>(piece[f])]++] = f;
    }
    auto corners_of = [&](uint32_t f) {
        triangle t = m.triangles[f];
        if (flip[f]) std::swap(t[1], t[2]);
        return t;
    };

    std::vector<triangle> part;
    for (size_t p = 0; p < pieces; p++) {
        const size_t first = start[p], end = start[p + 1];
        bool closed = shapes[p] == shape::closed;
        if (shapes[p] == shape::shared) {
            part.clear();
            for (size_t i = first; i < end; i++) part.push_back(corners_of(members[i]));
            closed = closed_triangles(part);
        }
        bool invert;
        if (closed) {
            // Volume from a point of the piece, for precision far from the origin.
            point3 o = m.points[corners_of(members[first])[0]];
            double volume = 0;
            for (size_t i = first; i < end; i++) {
                triangle t = corners_of(members[i]);
                volume += dot(m.points[t[0]] - o, cross(m.points[t[1]] - o, m.points[t[2]] - o));
            }
            invert = volume < 0;
        } else {
            size_t turned = 0;
            for (size_t i = first; i < end; i++) turned += flip[members[i]];
            invert = 2 * turned > end - first;
        }
        if (invert)
            for (size_t i = first; i < end; i++) flip[members[i]] = !flip[members[i]];
    }

    int turned = 0;
    for (uint32_t f = 0; f < n; f++)
        if (flip[f]) {
            std::swap(m.triangles[f][1], m.triangles[f][2]);
            turned++;
        }
    return turned;
}

std::vector<uint32_t> piece_of_each_point(const mesh &m, size_t &pieces) {
    // Union-find with path halving; the smaller index becomes the root, so numbering the roots
    // in order numbers the pieces in order of their first point.
    std::vector<uint32_t> parent(m.points.size());
    for (uint32_t k = 0; k < parent.size(); k++) parent[k] = k;
    auto root = [&](uint32_t k) {
        while (parent[k] != k) k = parent[k] = parent[parent[k]];
        return k;
    };
    for (const auto &t : m.triangles) {
        if (!corners_valid(m, t)) continue;
        for (int c = 1; c < 3; c++) {
            uint32_t a = root(t[0]), b = root(t[c]);
            if (a != b) parent[std::max(a, b)] = std::min(a, b);
        }
    }
    std::vector<uint32_t> piece(m.points.size());
    pieces = 0;
    for (uint32_t k = 0; k < piece.size(); k++) {
        uint32_t r = root(k);
        piece[k] = r == k ? static_cast<uint32_t>(pieces++) : piece[r];
    }
    return piece;
}

double triangle_area(const mesh &m, const std::array<uint32_t, 3> &t) {
    if (!corners_valid(m, t)) return 0;
    point3 a = m.points[t[0]];
    return 0.5 * length(cross(m.points[t[1]] - a, m.points[t[2]] - a));
}

double surface_area(const mesh &m) {
    double area = 0;
    for (const auto &t : m.triangles) area += triangle_area(m, t);
    return area;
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
