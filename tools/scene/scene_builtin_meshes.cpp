// The built-in meshes, each closed, wound outward and well inside every program's capacity.
#include "scene_builtin_meshes.h"

#include <cmath>
#include <functional>

#include "scene_named.h"

namespace {

const double pi = 3.14159265358979323846;

// A surface closed in both directions, rings of points along u each running round in v:
// point (i, j) is surface(i / nu, j / nv). surface must turn counter-clockwise about the
// outward normal as u, then v, grows.
mesh wrapped_grid(int nu, int nv, const std::function<point3(double, double)> &surface) {
    mesh m;
    for (int i = 0; i < nu; i++)
        for (int j = 0; j < nv; j++) m.points.push_back(surface(double(i) / nu, double(j) / nv));
    auto at = [&](int i, int j) { return static_cast<uint32_t>((i % nu) * nv + (j % nv)); };
    for (int i = 0; i < nu; i++)
        for (int j = 0; j < nv; j++) {
            m.triangles.push_back({at(i, j), at(i + 1, j), at(i + 1, j + 1)});
            m.triangles.push_back({at(i, j), at(i + 1, j + 1), at(i, j + 1)});
        }
    return m;
}

// The ring lies in the screen plane, so at rest the viewer looks through the hole.
mesh torus() {
    const double ring = 1.0, tube = 0.4;
    return wrapped_grid(24, 20, [&](double u, double v) {
        double a = 2 * pi * u, b = 2 * pi * v;
        double r = ring + tube * std::cos(b);
        return point3{r * std::cos(a), r * std::sin(a), tube * std::sin(b)};
    });
}

// A tube of the given radius round a closed curve, framed by parallel transport so that it
// does not twist; the small mismatch left where the curve closes is spread along it.
mesh closed_tube(int rings, int sides, double radius, const std::function<point3(double)> &curve) {
    std::vector<point3> centre(rings), tangent(rings), normal(rings);
    for (int i = 0; i < rings; i++) centre[i] = curve(double(i) / rings);
    for (int i = 0; i < rings; i++) tangent[i] = normalised(centre[(i + 1) % rings] - centre[(i + rings - 1) % rings]);
    point3 seed = std::fabs(tangent[0].x) < 0.9 ? point3{1, 0, 0} : point3{0, 1, 0};
    normal[0] = normalised(cross(cross(tangent[0], seed), tangent[0]));
    for (int i = 1; i < rings; i++) normal[i] = normalised(normal[i - 1] - dot(normal[i - 1], tangent[i]) * tangent[i]);
    point3 back = normalised(normal[rings - 1] - dot(normal[rings - 1], tangent[0]) * tangent[0]);
    double mismatch = std::atan2(dot(cross(normal[0], back), tangent[0]), dot(normal[0], back));
    return wrapped_grid(rings, sides, [&](double u, double v) {
        int i = static_cast<int>(std::lround(u * rings)) % rings;
        point3 n = normal[i], b = cross(tangent[i], n);
        double turn = -mismatch * i / rings;
        point3 n2 = std::cos(turn) * n + std::sin(turn) * b, b2 = cross(tangent[i], n2);
        // Against the direction of turning the frame gives, so the sides run the outward way.
        double a = -2 * pi * v;
        return centre[i] + radius * (std::cos(a) * n2 + std::sin(a) * b2);
    });
}

// The (2, 3) torus knot, the trefoil.
mesh knot() {
    return closed_tube(80, 6, 0.42, [](double t) {
        double a = 2 * pi * t;
        double r = 2 + std::cos(3 * a);
        return point3{r * std::cos(2 * a), r * std::sin(2 * a), -std::sin(3 * a)};
    });
}

// The icosahedron with every face cut into frequency^2 triangles, pushed out onto the sphere.
mesh sphere() {
    const int frequency = 6;
    const double g = (1 + std::sqrt(5.0)) / 2;
    const point3 corner[12] = {{-1, g, 0},  {1, g, 0},  {-1, -g, 0}, {1, -g, 0}, {0, -1, g},  {0, 1, g},
                               {0, -1, -g}, {0, 1, -g}, {g, 0, -1},  {g, 0, 1},  {-g, 0, -1}, {-g, 0, 1}};
    const int faces[20][3] = {{0, 11, 5},  {0, 5, 1},  {0, 1, 7},  {0, 7, 10}, {0, 10, 11}, {1, 5, 9}, {5, 11, 4},
                              {11, 10, 2}, {10, 7, 6}, {7, 1, 8},  {3, 9, 4},  {3, 4, 2},   {3, 2, 6}, {3, 6, 8},
                              {3, 8, 9},   {4, 9, 5},  {2, 4, 11}, {6, 2, 10}, {8, 6, 7},   {9, 8, 1}};
    mesh m;
    for (const auto &f : faces) {
        point3 a = corner[f[0]], b = corner[f[1]], c = corner[f[2]];
        auto at = [&](int i, int j) {
            // Row i from a towards b, column j towards c; rows hold frequency + 1 - i points.
            int before = 0;
            for (int r = 0; r < i; r++) before += frequency + 1 - r;
            return static_cast<uint32_t>(m.points.size() + before + j);
        };
        std::vector<std::array<uint32_t, 3>> triangles;
        for (int i = 0; i < frequency; i++)
            for (int j = 0; i + j < frequency; j++) {
                triangles.push_back({at(i, j), at(i + 1, j), at(i, j + 1)});
                if (i + j + 1 < frequency) triangles.push_back({at(i + 1, j), at(i + 1, j + 1), at(i, j + 1)});
            }
        for (int i = 0; i <= frequency; i++)
            for (int j = 0; i + j <= frequency; j++) {
                point3 p = a + (double(i) / frequency) * (b - a) + (double(j) / frequency) * (c - a);
                m.points.push_back(normalised(p));
            }
        m.triangles.insert(m.triangles.end(), triangles.begin(), triangles.end());
    }
    weld(m, 1e-9);
    return m;
}

// Each side a grid of 8 x 8 squares: the inner points of a side all get the side's own
// normal, so the sides shade flat and only the edges round off.
mesh cube() {
    const int n = 8;
    struct side {
        point3 normal, du, dv;  // du x dv points along normal
    };
    const side sides[6] = {{{1, 0, 0}, {0, 0, -2}, {0, 2, 0}}, {{-1, 0, 0}, {0, 0, 2}, {0, 2, 0}},
                           {{0, 1, 0}, {2, 0, 0}, {0, 0, -2}}, {{0, -1, 0}, {2, 0, 0}, {0, 0, 2}},
                           {{0, 0, 1}, {2, 0, 0}, {0, 2, 0}},  {{0, 0, -1}, {-2, 0, 0}, {0, 2, 0}}};
    mesh m;
    for (const auto &s : sides) {
        point3 origin = s.normal - 0.5 * s.du - 0.5 * s.dv;
        auto base = static_cast<uint32_t>(m.points.size());
        for (int i = 0; i <= n; i++)
            for (int j = 0; j <= n; j++) m.points.push_back(origin + (double(i) / n) * s.du + (double(j) / n) * s.dv);
        auto at = [&](int i, int j) { return base + static_cast<uint32_t>(i * (n + 1) + j); };
        for (int i = 0; i < n; i++)
            for (int j = 0; j < n; j++) {
                m.triangles.push_back({at(i, j), at(i + 1, j), at(i + 1, j + 1)});
                m.triangles.push_back({at(i, j), at(i + 1, j + 1), at(i, j + 1)});
            }
    }
    weld(m, 1e-9);
    return m;
}

// A closed vase turned about the y axis: foot, belly, neck, lip and a lid; the profile is a
// Catmull-Rom curve through (radius, height) points from the bottom pole to the top pole.
mesh vase() {
    const point3 profile[] = {{0, -1.0, 0},     {0.30, -1.0, 0}, {0.34, -0.92, 0}, {0.30, -0.85, 0}, {0.55, -0.60, 0},
                              {0.72, -0.25, 0}, {0.66, 0.10, 0}, {0.42, 0.45, 0},  {0.24, 0.68, 0},  {0.22, 0.85, 0},
                              {0.34, 0.98, 0},  {0.22, 1.02, 0}, {0, 1.02, 0}};
    const int spans = sizeof profile / sizeof profile[0] - 1;
    auto along = [&](double s) {  // s from 0 (bottom pole) to 1 (top pole)
        double t = s * spans;
        int k = std::min(static_cast<int>(t), spans - 1);
        double f = t - k;
        point3 p0 = profile[std::max(k - 1, 0)], p1 = profile[k], p2 = profile[k + 1],
               p3 = profile[std::min(k + 2, spans)];
        double f2 = f * f, f3 = f2 * f;
        return 0.5 *
               ((2 * p1) + f * (p2 - p0) + f2 * (2 * p0 - 5 * p1 + 4 * p2 - p3) + f3 * (3 * p1 - 3 * p2 + p3 - p0));
    };
    const int around = 24, rings = 18;
    mesh m;
    m.points.push_back({0, profile[0].y, 0});
    for (int r = 1; r <= rings; r++) {
        point3 p = along(double(r) / (rings + 1));
        for (int i = 0; i < around; i++) {
            double a = 2 * pi * i / around;
            m.points.push_back({p.x * std::cos(a), p.y, -p.x * std::sin(a)});
        }
    }
    m.points.push_back({0, profile[spans].y, 0});
    const auto top = static_cast<uint32_t>(m.points.size() - 1);
    auto at = [&](int r, int i) { return static_cast<uint32_t>(1 + (r - 1) * around + i % around); };
    for (int i = 0; i < around; i++) {
        m.triangles.push_back({0, at(1, i + 1), at(1, i)});
        for (int r = 1; r < rings; r++) {
            m.triangles.push_back({at(r, i), at(r, i + 1), at(r + 1, i + 1)});
            m.triangles.push_back({at(r, i), at(r + 1, i + 1), at(r + 1, i)});
        }
        m.triangles.push_back({at(rings, i), at(rings, i + 1), top});
    }
    return m;
}

struct named_mesh {
    std::string name;
    mesh (*build)();
};

const std::vector<named_mesh> &table() {
    static const std::vector<named_mesh> meshes = {
        {"torus", torus}, {"sphere", sphere}, {"cube", cube}, {"knot", knot}, {"vase", vase}};
    return meshes;
}

}  // namespace

const std::vector<std::string> &builtin_mesh_names() {
    static const std::vector<std::string> names = names_of(table());
    return names;
}

bool builtin_mesh(const std::string &name, mesh &out) {
    const named_mesh *m = find_named(table(), name);
    if (m) out = m->build();
    return m;
}
