"""Checks of the reference model against known numbers, so that it is right before it judges
the programs: shading map samples, pixel rules, projection, rotation, normals, the readers'
corner merge, the triangle walk and the frame loop."""

import decimal
import math
import os
import struct
import sys
import tempfile
import unittest
import zlib
from fractions import Fraction

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import compare_frames  # noqa: E402
import tesk_model as tm  # noqa: E402

HALF_PI = math.pi / 2


def point(x=0.0, y=0.0, z=0.0):
    v = tm.vertex()
    v.globalx, v.globaly, v.globalz = x, y, z
    return v


def screen_corner(drawx, drawy, nx=0.0, ny=0.0, nz=0.0):
    v = tm.vertex()
    v.drawx, v.drawy = drawx, drawy
    v.nx, v.ny, v.nz = nx, ny, nz
    return v


def lamp_direction(nx, ny, nz):
    L = tm.vertex()
    L.nx, L.ny, L.nz = nx, ny, nz
    return L


def write_scene(folder, obj, raw=False, cfg=None, picture=None):
    files = {
        "phong.cfg": cfg if cfg is not None else ("RAW\nobject.raw\n" if raw else "3DG1\nobject.3dg\n")
        + "backgr.pic\ncolors.pal\n",
        "object.raw" if raw else "object.3dg": obj,
    }
    for name, text in files.items():
        with open(os.path.join(folder, name), "w", newline="") as fh:
            fh.write(text)
    with open(os.path.join(folder, "backgr.pic"), "wb") as fh:
        fh.write(picture if picture is not None else bytes((k * 7) % 251 for k in range(64000)))
    with open(os.path.join(folder, "colors.pal"), "wb") as fh:
        fh.write(bytes(range(256)) * 3)


def nearest_double_fault(lo, hi, got):
    """None if the double got is the nearest, ties to even, to every value from lo to hi
    (Fractions), else what is wrong; judged against got's two neighbours."""
    if not math.isfinite(got):
        return "not finite"
    even = struct.unpack("<Q", struct.pack("<d", got))[0] % 2 == 0
    for v in (lo, hi):
        d = abs(v - Fraction(got))
        for other in (math.nextafter(got, math.inf), math.nextafter(got, -math.inf)):
            if not math.isfinite(other):
                continue
            d_other = abs(v - Fraction(other))
            if d_other < d or (d_other == d and not even):
                return "%s is nearer to %s" % (other.hex(), float(v))
    return None


def reference_sin_cos(t):
    """sin(t) and cos(t) as Fractions within 1e-60 relative, computed another way than the
    model: decimal arithmetic, pi by the Gauss-Legendre iteration, the angle reduced modulo
    2 pi and both series summed on the remainder."""
    with decimal.localcontext() as ctx:
        ctx.prec = max(0, decimal.Decimal(t).adjusted()) + 120
        a, b, c, p = decimal.Decimal(1), decimal.Decimal(2).sqrt() / 2, decimal.Decimal(1) / 4, 1
        for _ in range(ctx.prec.bit_length() + 2):
            a, b, c, p = (a + b) / 2, (a * b).sqrt(), c - p * ((a - b) / 2) ** 2, 2 * p
        two_pi = (a + b) ** 2 / (2 * c)
        x = decimal.Decimal(t)
        r = x - (x / two_pi).to_integral_value() * two_pi
        sums = []
        for total, n in ((r, 1), (decimal.Decimal(1), 0)):  # the first terms of sin and cos
            term = total
            while abs(term) > abs(total).scaleb(-ctx.prec - 5):
                term = -term * r * r / ((n + 1) * (n + 2))
                total += term
                n += 2
            sums.append(Fraction(total))
        return sums


class CorrectlyRoundedMath(unittest.TestCase):
    # Spin angles as the frame loop sums them, the edges of the model's own cases (around
    # pi/4, multiples of pi/2, tiny and subnormal angles) and huge ones up to the largest double,
    # with 6381956970095103 * 2**797, the double nearest to a multiple of pi/2.
    @staticmethod
    def angles():
        spun = 0.0
        for _ in range(5000):
            spun += 3 * tm.SPIN_STEP
        table = [0.5, 1.0, 3.0, tm.SPIN_STEP, 7 * tm.LAMP_STEP, spun, 0.7853981633974483, 0.785,
                 0.7850000000000001, math.pi / 2, math.pi, 2 * math.pi, 1e-300, 5e-324, 2.5e-8, 1e15 + 0.3,
                 2.0 ** 53, 1e22, 6381956970095103 * 2.0 ** 797, 1.7976931348623157e308]
        return table + [-t for t in table]

    def check_angles(self):
        for t in self.angles():
            for name, want in zip(("sin", "cos"), reference_sin_cos(t)):
                got = getattr(tm, name)(t)
                margin = abs(want) / 10 ** 60
                fault = nearest_double_fault(want - margin, want + margin, got)
                self.assertIsNone(fault, "%s(%r) = %s" % (name, t, got.hex()))

    def test_sin_cos_are_the_nearest_doubles(self):
        self.check_angles()

    def test_too_little_precision_at_first_is_made_up(self):
        saved = tm.TRIG_EXTRA_BITS
        tm.TRIG_EXTRA_BITS = 1
        try:
            self.check_angles()
        finally:
            tm.TRIG_EXTRA_BITS = saved

    def test_known_sin_cos(self):
        for f, t, want in [(tm.sin, 1e22, -0.8522008497671888), (tm.sin, -0.0, -0.0), (tm.sin, 0.0, 0.0),
                           (tm.cos, -0.0, 1.0), (tm.cos, 0.0, 1.0)]:
            self.assertEqual(f(t).hex(), want.hex(), (f.__name__, t))

    def test_known_powers(self):
        # Ties: (2**18 - 1)**3 and (2**27 - 1)**2 are odd numbers of 54 bits, 243 and 3125 end
        # half way between subnormals; 2**-1075 is half the least subnormal. The square of
        # 2**28 + 1 lies just above half way between two subnormals: rounded to 53 bits first, it
        # would end on the tie and go down.
        cases = [(0.5, 12.0, 2.0 ** -12), (1.0, 45.0, 1.0), (0.75, 2.0, 0.5625), (1.5, 12.0, 129.746337890625),
                 (0.0, 30.0, 0.0), (-0.0, 3.0, -0.0), (-0.0, 12.0, 0.0), (0.3, 0.0, 1.0), (0.0, 0.0, 1.0),
                 (1 - 2.0 ** -18, 3.0, 1 - 3 * 2.0 ** -18 + 3 * 2.0 ** -36), (1 - 2.0 ** -27, 2.0, 1 - 2.0 ** -26),
                 (2.0 ** -23, 45.0, 2.0 ** -1035), (3 * 2.0 ** -215, 5.0, 122 * 2.0 ** -1074),
                 (5 * 2.0 ** -215, 5.0, 1562 * 2.0 ** -1074),
                 ((2 ** 28 + 1) * 2.0 ** -552, 2.0, (2 ** 26 + 1) * 2.0 ** -1074),
                 (2.0 ** -43, 25.0, 0.0), (2.0 ** -25, 45.0, 0.0), (2.0, 1023.0, 2.0 ** 1023), (2.0, 1024.0, math.inf)]
        for x, m, want in cases:
            self.assertEqual(tm.pow(x, m).hex(), want.hex(), (x, m))

    def test_powers_are_the_nearest_doubles(self):
        bases = [k / 97 for k in range(1, 97)] + [0.9999999999999999, 0.99999, 0.123456789, 1e-7, 1.1e-7, 3e-8,
                                                   2.0 ** -1022, 5e-324, 1.0000000000000002, 1.7]
        for x in bases:
            for m in (1.0, 12.0, 30.0, 45.0):
                exact = Fraction(x) ** int(m)
                got = tm.pow(x, m)
                self.assertIsNone(nearest_double_fault(exact, exact, got), "pow(%r, %r) = %s" % (x, m, got.hex()))

    def test_unsupported_arguments_are_refused(self):
        for x, m in [(-0.5, 2.0), (-1.0, 12.0), (0.5, 1.5), (0.5, -1.0), (math.nan, 2.0), (math.inf, 2.0),
                     (0.5, math.nan), (0.5, math.inf), (0.5, 1025.0)]:
            with self.assertRaises(ValueError, msg=(x, m)):
                tm.pow(x, m)
        for f in (tm.sin, tm.cos):
            for t in (math.inf, -math.inf, math.nan):
                with self.assertRaises(ValueError, msg=(f.__name__, t)):
                    f(t)


class ShadingMaps(unittest.TestCase):
    def test_single_map_samples(self):
        env = tm.compute_env_map()
        samples = {(0, 0): 0, (0, 127): 0, (127, 0): 0, (255, 255): 0, (127, 127): 250, (128, 128): 250,
                   (127, 110): 216, (127, 145): 216, (127, 90): 90, (127, 60): 19, (100, 150): 100}
        for (i, j), want in samples.items():
            self.assertEqual(env[i * 256 + j], want, (i, j))

    def test_single_map_profile(self):
        for z, want in [(0.999, 250), (0.995, 244), (0.99, 213), (0.98, 164), (0.97, 127), (0.95, 78),
                        (0.9, 31), (0.8, 15), (0.7, 10), (0.5, 3), (0.3, 0)]:
            self.assertEqual(tm._env_map_value(z), want, z)

    def test_maps_are_mirror_symmetric(self):
        for env in (tm.compute_env_map(), tm.compute_env_map1(), tm.compute_env_map2()):
            for i in range(256):
                for j in range(256):
                    self.assertEqual(env[i * 256 + j], env[(255 - i) * 256 + j])
                    self.assertEqual(env[i * 256 + j], env[i * 256 + 255 - j])

    def test_highlight_map_samples(self):
        env = tm.compute_env_map1()
        samples = {(127, 127): 249, (128, 128): 249, (127, 110): 162, (127, 90): 32, (127, 60): 0,
                   (100, 150): 40}
        for (i, j), want in samples.items():
            self.assertEqual(env[i * 256 + j], want, (i, j))
        self.assertNotIn(250, env)

    def test_diffuse_map_samples(self):
        env = tm.compute_env_map2()
        samples = {(127, 127): 39, (127, 110): 39, (127, 90): 36, (127, 60): 28, (64, 64): 20, (30, 127): 16,
                   (127, 10): 6, (0, 0): 0, (127, 0): 0}
        for (i, j), want in samples.items():
            self.assertEqual(env[i * 256 + j], want, (i, j))
        self.assertEqual(max(env), 39)


class PixelRules(unittest.TestCase):
    def test_teskreal_phong_samples(self):
        cases = [((0, 0, 1), (0, 0, 1), 250), ((0, 0, 1), (0.6, 0, 0.8), 49), ((0.6, 0, 0.8), (0, 0, 1), 32),
                 ((0, 0.28, 0.96), (0, 0, 1), 70), ((0, 0, 2), (0.6, 0, 0.8), 49), ((0, 0, -1), (0, 0, 1), 0),
                 ((0, 0, 0), (0, 0, 1), 0)]
        for normal, lamp, want in cases:
            self.assertEqual(tm.teskreal_phong(*normal, lamp_direction(*lamp)), want, (normal, lamp))

    def test_teskfake_phong_reads_the_renormalised_direction(self):
        env = bytes(k % 251 for k in range(65536))
        L = lamp_direction(0, 0, 1)
        self.assertEqual(tm.teskfake_phong(env, 0.5, 0, 0.5, L), env[217 * 256 + 127])
        self.assertEqual(tm.teskfake_phong(env, 0, 0, 1, L), env[127 * 256 + 127])
        self.assertEqual(tm.teskfake_phong(env, 0, 0, 2, L), env[127 * 256 + 127])
        self.assertEqual(tm.teskfake_phong(env, 0.3, 0.2, 0, L), 0)  # nz not above 0
        self.assertEqual(tm.teskfake_phong(env, 0, 0, 0, L), 0)

    def test_teskenv2_sum_is_capped(self):
        for a, b, want in [(240, 30, 250), (200, 49, 249), (255, 255, 250)]:
            env, env2 = bytearray(65536), bytearray(65536)
            env[127 * 256 + 127] = a
            env2[127 * 256 + 127] = b
            self.assertEqual(tm.teskenv2_pixel(env, env2, [127.5, 127.5, 127.5, 127.5, 1.0]), want)
            # Not lit where the interpolated nz2 is not above 0, whatever the maps hold.
            self.assertEqual(tm.teskenv2_pixel(env, env2, [127.5, 127.5, 127.5, 127.5, 0.0]), 0)


class Projection(unittest.TestCase):
    def test_samples(self):
        for xyz, want in [((0, 0, 0), (159, 99)), ((130, -130, 0), (189, 69)), ((100, 0, 200), (179, 99)),
                          ((-10, 0, 0), (156, 99)), ((-1000, 0, 0), (-71, 99))]:
            v = tm.vertex()
            v.x, v.y, v.z = xyz
            tm.to_2d(v)
            self.assertEqual((v.drawx, v.drawy), want, xyz)

    def test_back_faces_are_left_out(self):
        a, b, c = screen_corner(159, 99), screen_corner(161, 99), screen_corner(159, 101)
        self.assertEqual(tm.test_visibility([tm.face(a, b, c)]), [])
        self.assertEqual(len(tm.test_visibility([tm.face(a, c, b)])), 1)
        self.assertEqual(tm.test_visibility([tm.face(a, a, b)]), [])

    def test_depth_key_truncates_and_sort_is_farthest_first(self):
        faces = []
        for depth in (5, 300, -20, 0.9 / 3, -0.9 / 3):
            a, b, c = screen_corner(159, 99), screen_corner(159, 101), screen_corner(161, 99)
            for v in (a, b, c):
                v.z = depth
            faces.append(tm.face(a, b, c))
        draw_list = tm.sort_draw_list(tm.test_visibility(faces))
        self.assertEqual([s.distance for s in draw_list], [900, 15, 0, 0, -60])
        self.assertIs(draw_list[2].address, faces[3])  # equal keys keep their order


class Rotation(unittest.TestCase):
    def assertClose(self, got, want):
        for g, w in zip(got, want):
            self.assertAlmostEqual(g, w, places=9)

    def test_object_rotation_samples(self):
        for angles, start, want in [((HALF_PI, 0, 0), (1, 2, 3), (-2, 1, 3)), ((0, HALF_PI, 0), (1, 2, 3), (1, -3, 2)),
                                    ((0, 0, HALF_PI), (1, 2, 3), (3, 2, -1)),
                                    ((HALF_PI, HALF_PI, 0), (1, 0, 0), (0, 0, 1)),
                                    ((HALF_PI, HALF_PI, HALF_PI), (1, 2, 3), (1, -3, 2))]:
            v = point(*start)
            tm.rotate_vertices([v], *angles)
            self.assertClose((v.x, v.y, v.z), want)

    def test_all_angles_zero_is_exact(self):
        v = point(1.25, -3.5, 7)
        transform = tm.rotate_vertices([v], 0.0, 0.0, 0.0)
        self.assertEqual((v.x, v.y, v.z), (1.25, -3.5, 7))
        self.assertEqual(transform.m, tm.matrix(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1).m)

    def test_lamp_rotation_samples(self):
        for angles, position, direction in [((HALF_PI, 0), (-300, 0, 0), (1, 0, 0)),
                                            ((0, HALF_PI), (0, 300, 0), (0, -1, 0)),
                                            ((HALF_PI, HALF_PI), (0, 300, 0), (0, -1, 0))]:
            lamp = point(0, 0, -300)
            lamp.normx, lamp.normy, lamp.normz = 0, 0, 1
            tm.rotate_lamp(lamp, *angles)
            self.assertClose((lamp.x, lamp.y, lamp.z), position)
            self.assertClose((lamp.nx, lamp.ny, lamp.nz), direction)

    def test_teskreal_turns_normals_like_points(self):
        v = point()
        v.normx, v.normy, v.normz = 0, 0, 1
        tm.rotate_vertices([v], 0, 0, HALF_PI, turn_normals=True)
        self.assertClose((v.nx, v.ny, v.nz), (1, 0, 0))

    def test_matrix_transpose_and_product(self):
        M = tm.matrix(*range(16))
        M.trans()
        self.assertEqual(M.m, [[4 * j + i for j in range(4)] for i in range(4)])
        identity = tm.matrix(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1)
        self.assertEqual(tm.matrix_product(M, identity).m, M.m)
        self.assertEqual(tm.matrix_product(identity, M).m, M.m)


class MapSpace(unittest.TestCase):
    def test_halfway_vector(self):
        self.assertEqual(tm.halfway_vector(lamp_direction(0, 0, 1)), (0, 0, 1))
        self.assertEqual(tm.halfway_vector(lamp_direction(0, 0, -1)), (0, 0, 0))

    def test_lamp_to_the_side(self):
        v = point()
        v.normx, v.normy, v.normz = 0, 0, 1
        transform = tm.rotate_vertices([v], 0, 0, 0)
        lamp = lamp_direction(1, 0, 0)
        tm.rotate_Vnorm([v], transform, tm.halfway_vector(lamp), lamp)
        self.assertAlmostEqual(v.nx, -math.sqrt(0.5))
        self.assertAlmostEqual(v.nz, math.sqrt(0.5))
        self.assertEqual((int(tm.map_coordinate(v.nx)), int(tm.map_coordinate(v.ny))), (37, 127))
        self.assertEqual((v.nx2, v.ny2, v.nz2), (-1, 0, 0))

    def test_rotate_Vnorm_leaves_transform_transposed(self):
        transform = tm.rotate_vertices([], 0.3, 0.2, 0.1)
        before = [row[:] for row in transform.m]
        tm.rotate_Vnorm([], transform, (0, 0, 1))
        self.assertEqual(transform.m, [[before[j][i] for j in range(4)] for i in range(4)])


class Normals(unittest.TestCase):
    def normal_of(self, *corners):
        f = tm.face(*(point(*c) for c in corners))
        tm.calculate_N_vektor(f)
        return f.P1.normx, f.P1.normy, f.P1.normz

    def test_face_normals(self):
        self.assertEqual(self.normal_of((0, 0, 0), (1, 0, 0), (0, 1, 0)), (0, 0, -1))
        self.assertEqual(self.normal_of((0, 0, 0), (0, 1, 0), (1, 0, 0)), (0, 0, 1))
        self.assertEqual(self.normal_of((0, 0, 0), (1, 0, 0), (2, 0, 0)), (0, 0, 0))

    def test_vertex_normal_is_the_unit_sum(self):
        shared = point(0, 0, 0)
        tm.calculate_N_vektor(tm.face(shared, point(5, 0, 0), point(0, 5, 0)))  # (0, 0, -1)
        tm.calculate_N_vektor(tm.face(shared, point(0, 0, 1), point(1, 0, 0)))  # (0, -1, 0)
        tm.calculate_points_N_vektor(shared)
        self.assertEqual(shared.normx, 0)
        self.assertAlmostEqual(shared.normy, -math.sqrt(0.5))
        self.assertAlmostEqual(shared.normz, -math.sqrt(0.5))


class Readers(unittest.TestCase):
    def load(self, obj, raw=False, cfg=None):
        with tempfile.TemporaryDirectory() as folder:
            write_scene(folder, obj, raw, cfg)
            config = tm.read_config(folder)
            reader = tm.read_raw if config.objraw else tm.read_file
            return reader(folder, config, 492, 5416)

    def test_3dg1_example(self):
        vertices, faces = self.load("3DG1\n4\n0 0 0\n1 0 0\n1 1 0\n0 1 0\n3 0 1 2 7\n3 0 2 3 7")
        self.assertEqual([(v.globalx, v.globaly, v.globalz) for v in vertices],
                         [(0, 0, 0), (512, 0, 0), (512, 512, 0), (0, 512, 0)])
        self.assertEqual([[vertices.index(p) for p in (f.P1, f.P2, f.P3)] for f in faces], [[0, 1, 2], [0, 2, 3]])

    def test_dos_line_ends_and_trailing_text(self):
        text = "3DG1\r\n3\r\n0 0 0\r\n1 0 0\r\n0 1 0\r\n3 0 1 2 0\r\nend of faces\r\n"
        vertices, faces = self.load(text, cfg="3DG1\r\nobject.3dg \r\nbackgr.pic\r\ncolors.pal\r\n")
        self.assertEqual((len(vertices), len(faces)), (3, 1))

    def test_raw_example_merges_shared_corners(self):
        vertices, faces = self.load("0 0 0   1 0 0   0 1 0\n1 0 0   1 1 0   0 1 0\n", raw=True)
        self.assertEqual([(v.globalx, v.globaly, v.globalz) for v in vertices],
                         [(0, 0, 0), (1000, 0, 0), (0, 1000, 0), (1000, 1000, 0)])
        self.assertEqual([[vertices.index(p) for p in (f.P1, f.P2, f.P3)] for f in faces], [[0, 2, 1], [1, 2, 3]])

    def test_raw_tolerance(self):
        vertices, _ = self.load("0 0 0  1 0 0  0 1 0\n0.0005 0 0  0.001 0 0  0 2 0\n", raw=True)
        self.assertEqual([v.globalx for v in vertices], [0, 1000, 0, 1, 0])

    def test_raw_cube_loads_each_corner_once(self):
        corners = [(x, y, z) for x in (0, 1) for y in (0, 1) for z in (0, 1)]
        quads = [(0, 1, 3, 2), (4, 6, 7, 5), (0, 4, 5, 1), (2, 3, 7, 6), (0, 2, 6, 4), (1, 5, 7, 3)]
        lines = []
        for a, b, c, d in quads:
            for tri in ((a, b, c), (a, c, d)):
                lines.append("  ".join("%d %d %d" % corners[i] for i in tri))
        vertices, faces = self.load("\n".join(lines) + "\n", raw=True)
        self.assertEqual((len(vertices), len(faces)), (8, 12))

    def test_config_name_rule(self):
        with tempfile.TemporaryDirectory() as folder:
            write_scene(folder, "", cfg="RAWDATA\nmy-tank.3dg\nc:\\obj\\a.pic\n" + "x" * 30 + "\n")
            config = tm.read_config(folder)
        self.assertEqual((config.objraw, config.objfile, config.picfile, config.palfile), (1, "my", "c", "x" * 12))


class Walk(unittest.TestCase):
    def fill(self, *corners):
        screen = bytearray(64000)
        env = bytearray(65536)
        env[127 * 256 + 127] = 9
        tm.tesk_env_triangle(screen, env, *corners)
        return screen

    def drawn(self, screen):
        return {(k % 320, k // 320) for k, b in enumerate(screen) if b}

    def test_degenerate_triangles_draw_nothing(self):
        self.assertFalse(self.drawn(self.fill(screen_corner(10, 10), screen_corner(20, 10), screen_corner(30, 10))))
        self.assertFalse(self.drawn(self.fill(screen_corner(10, 10), screen_corner(15, 15), screen_corner(20, 20))))

    def test_two_row_triangle_draws_its_top_row_only(self):
        drawn = self.drawn(self.fill(screen_corner(10, 40), screen_corner(20, 40), screen_corner(15, 41)))
        self.assertEqual({y for _, y in drawn}, {40})

    def test_corner_order_does_not_matter(self):
        a, b, c = screen_corner(30, 20), screen_corner(70, 45), screen_corner(10, 60)
        first = self.fill(a, b, c)
        for order in ((b, c, a), (c, a, b), (a, c, b)):
            self.assertEqual(self.fill(*order), first)

    def test_span_and_clip(self):
        screen = bytearray(64000)
        env = bytes(k % 251 for k in range(65536))
        tesk_env_pixel = lambda v: tm.map_byte(env, v[0], v[1])
        tm.line(screen, 10.9, [100.0, 50.0], 20.0, 50, [1.0, 0.5], tesk_env_pixel)
        self.assertEqual(self.drawn(screen), {(x, 50) for x in range(10, 20)})
        self.assertEqual(screen[50 * 320 + 10], env[100 * 256 + 50])
        self.assertEqual(screen[50 * 320 + 12], env[102 * 256 + 51])
        screen = bytearray(64000)
        tm.line(screen, -5.0, [100.0, 50.0], 3.0, 50, [1.0, 1.0], tesk_env_pixel)
        self.assertEqual(self.drawn(screen), {(1, 50), (2, 50)})
        self.assertEqual(screen[50 * 320 + 1], env[106 * 256 + 56])
        for y in (0, 200):
            screen = bytearray(64000)
            tm.line(screen, 5.0, [100.0, 50.0], 30.0, y, [0.0, 0.0], tesk_env_pixel)
            self.assertFalse(any(screen))


class FrameLoop(unittest.TestCase):
    square = "3DG1\n4\n-0.2 -0.2 0\n0.2 -0.2 0\n0.2 0.2 0\n-0.2 0.2 0\n3 0 3 2 0\n3 0 2 1 0\n"

    def test_keys_give_one_frame_each_and_an_a_ends(self):
        with tempfile.TemporaryDirectory() as folder:
            picture = bytes((k * 7) % 251 for k in range(64000))
            write_scene(folder, self.square, picture=picture)
            frames, palette = tm.run("tesk_env", folder, "xy")
            self.assertEqual(len(frames), 3)
            self.assertEqual(palette[1], (0, 1, 1))  # bytes 3, 4, 5 divided by 4
            self.assertEqual(palette[255], (63, 63, 63))
            self.assertEqual(frames[0][0], 0)  # the first frame over index 0
            self.assertEqual(frames[1][0], picture[0])
            # At rest the marker stands at the centre, over the square.
            for x, y in [(159, 94), (159, 104), (154, 99), (164, 99)]:
                self.assertEqual(frames[0][y * 320 + x], 250)
            # The square at rest faces the lamp: all of it at the brightest map entry.
            self.assertEqual(frames[0][80 * 320 + 140], 250)

    def test_lamp_behind_is_hidden_by_the_object(self):
        with tempfile.TemporaryDirectory() as folder:
            write_scene(folder, "3DG1\n4\n-1 -1 0\n1 -1 0\n1 1 0\n-1 1 0\n3 0 3 2 0\n3 0 2 1 0\n",
                        picture=bytes(64000))
            frames, _ = tm.run("teskreal", folder, "k" * 16)
            marker = [k for k, b in enumerate(frames[-1]) if b == 250]
            frames_before, _ = tm.run("teskreal", folder, "k" * 14)
        lamp = point(0, 0, -300)
        tm.rotate_lamp(lamp, 16 * tm.LAMP_STEP, 0)
        self.assertGreater(lamp.z, 0)
        self.assertEqual(marker, [])  # behind the square
        self.assertTrue(any(b == 250 for b in frames_before[-1]))


class CaptureReader(unittest.TestCase):
    def encode(self, width, rows, palette):
        """An indexed PNG whose row n uses filter type n mod 5."""
        def paeth(a, b, c):
            p = a + b - c
            pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
            return a if pa <= pb and pa <= pc else b if pb <= pc else c

        data, previous = bytearray(), bytes(width)
        for n, row in enumerate(rows):
            kind = n % 5
            data.append(kind)
            for x in range(width):
                a, b, c = (row[x - 1] if x else 0), previous[x], (previous[x - 1] if x else 0)
                predictor = [0, a, b, (a + b) // 2, paeth(a, b, c)][kind]
                data.append((row[x] - predictor) & 255)
            previous = row

        def chunk(kind, body):
            return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))

        return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, len(rows), 8, 3, 0, 0, 0))
                + chunk(b"PLTE", bytes(c for entry in palette for c in entry))
                + chunk(b"IDAT", zlib.compress(bytes(data))) + chunk(b"IEND", b""))

    def test_every_filter_type_reads_back(self):
        width = 7
        rows = [bytes((x * 53 + y * 91 + x * y * 7) & 255 for x in range(width)) for y in range(10)]
        palette = [(i, 255 - i, (i * 3) & 255) for i in range(256)]
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "000001.png")
            with open(path, "wb") as fh:
                fh.write(self.encode(width, rows, palette))
            frames = compare_frames.captured_frames(folder)
        self.assertEqual(len(frames), 1)
        self.assertEqual(frames[0], (width, 10, b"".join(rows), palette))

    def test_palette_widening(self):
        self.assertEqual([compare_frames.expand6(c) for c in (0, 1, 32, 63)], [0, 4, 130, 255])


if __name__ == "__main__":
    unittest.main()
