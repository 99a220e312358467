"""A second, independent implementation of the four viewers in plain Python, frame for frame.

run(program, folder, keys) loads the scene in folder the way the program does and returns the
frames it shows (each 64000 palette indices) and its palette (256 entries of 6-bit red, green,
blue). Python floats are IEEE doubles; sqrt is math.sqrt, which IEEE arithmetic makes exact,
and sin, cos and pow are computed here, exactly or to a proven error bound, and rounded to the
nearest double (ties to even), so that the model holds the one right result and not a C
library's. Every expression below is written in the order and association the programs use;
int() of a float truncates toward zero.

Fatal errors are not modelled: a scene that would stop a program raises SceneError.
"""

import math
import os
import re
import sys


def read_family(path):
    """The rows of the programs' table: name, vertex and face capacities, maps, pixel rule."""
    rows = []
    with open(path) as f:
        for line in f:
            line = line.strip()
            if line and not line.startswith("#"):
                name, vertices, faces, maps, rule = line.split()
                rows.append((name, int(vertices), int(faces), int(maps), rule))
    return rows


FAMILY = read_family(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "programs", "family.txt"))
PROGRAMS = tuple(name for name, _, _, _, _ in FAMILY)

# Capacities of the vertex and face arrays, and the pixel rule (named after the program that
# brought it) of every program.
CAPACITY = {name: (vertices, faces) for name, vertices, faces, _, _ in FAMILY}
RULE = {name: rule for name, _, _, _, rule in FAMILY}

WIDTH, HEIGHT = 320, 200
FRAME_BYTES = WIDTH * HEIGHT
MAP_BYTES = 256 * 256

SPIN_STEP = 0.031415926535897934  # pi / 100 per key press
LAMP_STEP = 0.10471975511965977  # pi / 30 per key press
LAMP_COLOUR = 250


class SceneError(Exception):
    """A scene that the program would refuse, with the program's message."""


def wrap_int32(v):
    return ((v + 0x80000000) & 0xFFFFFFFF) - 0x80000000


def wrap_int16(v):
    return ((v + 0x8000) & 0xFFFF) - 0x8000


# ---------------------------------------------------------------------------------------------
# sin, cos and pow, correctly rounded

POW_MAX_EXPONENT = 1024  # the exact power of a 53-bit significand grows with the exponent


def pow(x, m):
    """x ** m rounded to the nearest double, for a finite x >= 0 and an integer-valued m from 0
    to POW_MAX_EXPONENT: the power of the 53-bit significand is exact in an int, and one
    correctly rounded conversion makes it a double."""
    if not 0 <= x < math.inf:
        raise ValueError("pow: the base must be finite and not below 0, not %r" % x)
    if not (0 <= m <= POW_MAX_EXPONENT and m == int(m)):
        raise ValueError("pow: the exponent must be an integer from 0 to %d, not %r" % (POW_MAX_EXPONENT, m))
    n = int(m)
    if n == 0:
        return 1.0
    if x == 0:
        return math.copysign(0.0, x) if n % 2 else 0.0
    f, e = math.frexp(x)
    p = int(f * 9007199254740992.0) ** n  # x ** m = p * 2**scale exactly
    scale = (e - 53) * n
    try:
        if p.bit_length() < 1024:
            # float() of an int rounds correctly, and scaling by a power of 2 is exact as long as
            # the result is normal; teskreal takes this way at every pixel.
            y = math.ldexp(float(p), scale)
            if y >= sys.float_info.min:
                return y
        # int true division rounds correctly, subnormals included.
        return p / (1 << -scale) if scale < 0 else float(p << scale)
    except OverflowError:
        return math.inf


# Extra bits of working precision beyond those the argument needs; more than doubled until the
# result's error interval rounds to a single double. 192 bits leave the reduced argument of every
# double accurate to well past 2**-120 relative (no double but 0 comes within 2**-61 of a
# multiple of pi/2).
TRIG_EXTRA_BITS = 192

_half_pi_cache = {}


def _arccot_scaled(x, bits):
    """(A, e) with |A - arctan(1/x) * 2**bits| <= e, by the alternating series."""
    power = (1 << bits) // x
    x2 = x * x
    total, k, sign, terms = 0, 1, 1, 0
    while power:
        total += sign * (power // k)
        power //= x2
        k += 2
        sign = -sign
        terms += 1
    # Each power is below its exact value by less than 1.25 and each term by less than 2.25;
    # the first term left out, which bounds the tail, is below 2.25.
    return total, 3 * terms + 3


def _half_pi(w):
    """(H, e) with |H - pi/2 * 2**w| <= e, by Machin's pi/4 = 4 arctan(1/5) - arctan(1/239)."""
    if w not in _half_pi_cache:
        guard = 64
        a, ea = _arccot_scaled(5, w + guard)
        b, eb = _arccot_scaled(239, w + guard)
        h = 8 * a - 2 * b  # pi/2 = 8 arctan(1/5) - 2 arctan(1/239)
        err = 8 * ea + 2 * eb
        # Rounding off the guard bits adds up to half a unit.
        _half_pi_cache[w] = ((h + (1 << (guard - 1))) >> guard, (err >> guard) + 2)
    return _half_pi_cache[w]


def _sin_cos_series(R, w, odd):
    """(S, e): S * 2**-w is sin (odd) or cos of r = R * 2**-w, for 0 <= r <= 0.8, within
    e * 2**-w. Every term is truncated (less than 1 unit), and carries the error of the one before
    times r*r / (k(k+1)) <= 0.32 and the error of X (below 1 unit) times at most 1/2, so each
    stays within 2 units; the tail of the alternating series is below the first term left out,
    which the loop finds below 2 units."""
    X = (R * R) >> w
    term = R if odd else 1 << w
    k = 2 if odd else 1  # the term r**n / n! becomes r**(n+2) / (n+2)! by dividing by k(k+1)
    total, terms = 0, 0
    while term:
        total += -term if terms % 2 else term
        term = term * X // ((k * (k + 1)) << w)
        k += 2
        terms += 1
    return total, 2 * terms + 2


def _nearest(V, E, w):
    """The double nearest to every value in [V - E, V + E] * 2**-w, or None if they differ."""
    lo, hi = (V - E) / (1 << w), (V + E) / (1 << w)
    if lo == hi and math.copysign(1.0, lo) == math.copysign(1.0, hi):
        return lo
    return None


def _sin_cos(t, want_sin):
    if not math.isfinite(t):
        raise ValueError("sin and cos need a finite argument, not %r" % t)
    if t == 0:
        return t if want_sin else 1.0
    num, den = abs(t).as_integer_ratio()
    s = den.bit_length() - 1  # |t| = num * 2**-s
    extra = TRIG_EXTRA_BITS
    while True:
        # |t| * 2**w must be an integer, and the error of pi/2 times the quotient must stay far
        # below 2**w.
        w = max(s, int(abs(t)).bit_length()) + extra
        w = -(-w // 64) * 64  # in steps of 64 bits, so that few precisions of pi are computed
        T = num << (w - s)
        if abs(t) < 0.785:  # below pi/4: no reduction
            q, R, eR = 0, T, 0
        else:
            H, eH = _half_pi(w)
            q = (2 * T + H) // (2 * H)  # the nearest multiple of pi/2
            R, eR = T - q * H, q * eH
        # sin(|t|) and cos(|t|) from the reduced argument's quadrant; sin and cos have slope at
        # most 1, so the reduction's error adds as it is.
        odd = (q % 2 == 0) == want_sin
        V, E = _sin_cos_series(abs(R), w, odd)
        if odd and R < 0:
            V = -V
        if (q % 4 >= 2) if want_sin else (q % 4 in (1, 2)):
            V = -V
        if want_sin and t < 0:
            V = -V
        result = _nearest(V, E + eR, w)
        if result is not None:
            return result
        extra = 2 * extra + 64


def sin(t):
    """sin(t) rounded to the nearest double, for every finite double t."""
    return _sin_cos(t, True)


def cos(t):
    """cos(t) rounded to the nearest double, for every finite double t."""
    return _sin_cos(t, False)


# ---------------------------------------------------------------------------------------------
# Records

class vertex:
    __slots__ = ("x", "y", "z", "globalx", "globaly", "globalz", "drawx", "drawy", "drawc",
                 "normx", "normy", "normz", "nx", "ny", "nz", "nx2", "ny2", "nz2")

    def __init__(self):
        for name in self.__slots__:
            setattr(self, name, 0.0)
        self.drawx = self.drawy = self.drawc = 0

    def copy(self):
        c = vertex()
        for name in self.__slots__:
            setattr(c, name, getattr(self, name))
        return c


class face:
    __slots__ = ("P1", "P2", "P3")

    def __init__(self, P1=None, P2=None, P3=None):
        self.P1, self.P2, self.P3 = P1, P2, P3


class sort_face:
    __slots__ = ("address", "distance")

    def __init__(self, address, distance):
        self.address, self.distance = address, distance


# ---------------------------------------------------------------------------------------------
# Matrix

class matrix:
    __slots__ = ("m",)

    def __init__(self, *values):
        if values:
            assert len(values) == 16
            self.m = [[float(values[4 * r + c]) for c in range(4)] for r in range(4)]
        else:
            self.m = [[0.0] * 4 for _ in range(4)]

    def _apply(self, a, b, c):
        m = self.m
        return (m[0][0] * a + m[0][1] * b + m[0][2] * c,
                m[1][0] * a + m[1][1] * b + m[1][2] * c,
                m[2][0] * a + m[2][1] * b + m[2][2] * c)

    def rotate(self, p):
        p.x, p.y, p.z = self._apply(p.globalx, p.globaly, p.globalz)

    def rotatenorm(self, p):
        p.nx, p.ny, p.nz = self._apply(p.normx, p.normy, p.normz)

    def rotatenorm2(self, p):
        p.nx2, p.ny2, p.nz2 = self._apply(p.normx, p.normy, p.normz)

    def trans(self):
        m = self.m
        for i in range(1, 4):
            for j in range(i):
                m[i][j], m[j][i] = m[j][i], m[i][j]


def matrix_product(M1, M2):
    """operator*: the full 4 x 4 product, each term added onto the running element."""
    M = matrix()
    for i in range(4):
        for j in range(4):
            for k in range(4):
                M.m[i][j] = M1.m[i][k] * M2.m[k][j] + M.m[i][j]
    return M


def rotation_z(t):
    c, s = cos(t), sin(t)
    return matrix(c, -s, 0, 0, s, c, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1)


def rotation_x(t):
    c, s = cos(t), sin(t)
    return matrix(1, 0, 0, 0, 0, c, -s, 0, 0, s, c, 0, 0, 0, 0, 1)


def rotation_y(t):
    c, s = cos(t), sin(t)
    return matrix(c, 0, s, 0, 0, 1, 0, 0, -s, 0, c, 0, 0, 0, 0, 1)


# ---------------------------------------------------------------------------------------------
# Configuration file

def text_mode(data):
    """What DOS text-mode reading makes of a file: a carriage return before a line feed goes."""
    return data.replace(b"\r\n", b"\n")


class text_stream:
    """A file read in text mode, with the end-of-file indicator of a C stream and the few
    formatted conversions the readers use."""

    _integer = re.compile(rb"[+-]?[0-9]+")
    _real = re.compile(rb"[+-]?(?:[0-9]+\.?[0-9]*|\.[0-9]+)(?:[eE][+-]?[0-9]+)?")

    def __init__(self, data):
        self.data = text_mode(data)
        self.pos = 0
        self.eof = False

    def getc(self):
        if self.pos >= len(self.data):
            self.eof = True
            return None
        c = self.data[self.pos]
        self.pos += 1
        return c

    def _scan(self, pattern):
        while self.pos < len(self.data) and self.data[self.pos] in b" \t\n\v\f\r":
            self.pos += 1
        if self.pos >= len(self.data):
            self.eof = True
            return None
        found = pattern.match(self.data, self.pos)
        if not found:
            return None
        self.pos = found.end()
        if self.pos >= len(self.data):
            self.eof = True  # the conversion looked one character further and met the end
        return found.group()

    def scan_int(self):
        text = self._scan(self._integer)
        return None if text is None else int(text)

    def scan_double(self):
        text = self._scan(self._real)
        return None if text is None else float(text)


def read_line(f):
    """Up to 20 characters of one line; the rest of a longer line is skipped."""
    stored = bytearray()
    c = f.getc()
    while c is not None and c != 0x0A and len(stored) < 20:
        stored.append(c)
        c = f.getc()
    if c is not None and c != 0x0A:
        while c is not None and c != 0x0A:
            c = f.getc()
    return bytes(stored)


def file_name(line):
    name = bytearray()
    for c in line:
        if not (0x30 <= c <= 0x39 or 0x41 <= c <= 0x5A or 0x61 <= c <= 0x7A or c == 0x2E):
            break
        name.append(c)
    return bytes(name[:12]).decode("ascii")


class config:
    __slots__ = ("objraw", "objfile", "picfile", "palfile")


def read_config(folder):
    try:
        with open(folder + "/phong.cfg", "rb") as fh:
            f = text_stream(fh.read())
    except OSError:
        raise SceneError("Cannot open config file\n")
    cfg = config()
    lines = []
    for _ in range(4):
        rl = read_line(f)
        if len(rl) == 0:
            raise SceneError("config file is corrupt")
        lines.append(rl)
    cfg.objraw = 1 if lines[0][:3] == b"RAW" else 0
    cfg.objfile, cfg.picfile, cfg.palfile = (file_name(rl) for rl in lines[1:])
    return cfg


# ---------------------------------------------------------------------------------------------
# Object files

def open_object(folder, name, message):
    try:
        with open(folder + "/" + name, "rb") as fh:
            return text_stream(fh.read())
    except OSError:
        raise SceneError(message)


def read_file(folder, cfg, maxv, maxf):
    """The 3DG1 reader: returns the vertex list and the face list."""
    f = open_object(folder, cfg.objfile, "Cannot open given file!\n")
    for want in b"3DG1\n":
        if f.getc() != want:
            raise SceneError("file is corrupt\n")
    nov = f.scan_int()
    if nov is None:
        raise SceneError("file is corrupt")
    if nov > maxv:
        raise SceneError("too many vertices")
    vertices = [vertex() for _ in range(max(nov, 0))]
    for v in vertices:
        xyz = [f.scan_double() for _ in range(3)]
        if None in xyz:
            raise SceneError("file is corrupt")
        v.globalx, v.globaly, v.globalz = (c * 256 * 2 for c in xyz)
    faces = []
    while not f.eof:
        corners = f.scan_int()
        if corners is None or f.eof:
            break
        if corners != 3:
            raise SceneError("faces may be only from triangles!")
        indices = [f.scan_int() for _ in range(4)]
        if None in indices:
            raise SceneError("file is corrupt")
        if not all(0 <= i < nov for i in indices[:3]):
            raise SceneError("a face names a vertex the file does not have")
        faces.append(face(vertices[indices[0]], vertices[indices[1]], vertices[indices[2]]))
        if len(faces) >= maxf - 1:
            raise SceneError("too many faces")
    return vertices, faces


def place_corner(vertices, X, Y, Z):
    """The raw reader's corner search: the first vertex within 1 scaled unit on every axis,
    or a new one."""
    for v in vertices:
        if (v.globalx - 1 < X and v.globaly - 1 < Y and v.globalz - 1 < Z and
                v.globalx + 1 > X and v.globaly + 1 > Y and v.globalz + 1 > Z):
            return v
    v = vertex()
    v.globalx, v.globaly, v.globalz = X, Y, Z
    vertices.append(v)
    return v


def read_raw(folder, cfg, maxv, maxf):
    """The raw triangle reader: returns the vertex list and the face list."""
    f = open_object(folder, cfg.objfile, "Cannot open given object file!\n")
    vertices, faces = [], []
    while not f.eof:
        X1 = f.scan_double()
        if X1 is None or f.eof:
            break
        rest = [f.scan_double() for _ in range(8)]
        if None in rest:
            raise SceneError("file is corrupt")
        c = [n * 1000 for n in [X1] + rest]
        P1 = place_corner(vertices, c[0], c[1], c[2])
        P3 = place_corner(vertices, c[3], c[4], c[5])
        P2 = place_corner(vertices, c[6], c[7], c[8])
        faces.append(face(P1, P2, P3))
        if len(vertices) > maxv - 5:
            raise SceneError("Too many vertices")
        if len(faces) > maxf - 3:
            raise SceneError("Too many faces")
    return vertices, faces


# ---------------------------------------------------------------------------------------------
# Background picture and palette

def read_picture(folder, cfg):
    try:
        with open(folder + "/" + cfg.picfile, "rb") as fh:
            data = fh.read(FRAME_BYTES)
    except OSError:
        raise SceneError("Error opening bckground picture\n")
    screen3 = bytearray(FRAME_BYTES)
    screen3[:len(data)] = data
    return screen3


def setup_palette(folder, cfg):
    """The 256 entries as 6-bit (red, green, blue). Entries a short file does not cover are
    taken as 0 here."""
    try:
        with open(folder + "/" + cfg.palfile, "rb") as fh:
            paleta = fh.read(768)
    except OSError:
        raise SceneError("Error Opening Palette File\n")
    paleta = paleta + bytes(768 - len(paleta))
    return [(paleta[3 * l] // 4, paleta[3 * l + 1] // 4, paleta[3 * l + 2] // 4) for l in range(256)]


# ---------------------------------------------------------------------------------------------
# Surface normals

def calculate_N_vektor(f):
    X1, Y1, Z1 = f.P1.globalx, f.P1.globaly, f.P1.globalz
    X2, Y2, Z2 = f.P2.globalx, f.P2.globaly, f.P2.globalz
    X3, Y3, Z3 = f.P3.globalx, f.P3.globaly, f.P3.globalz
    Xa, Ya, Za = X2 - X1, Y2 - Y1, Z2 - Z1
    Xb, Yb, Zb = X2 - X3, Y2 - Y3, Z2 - Z3
    Nx = Yb * Za - Ya * Zb
    Ny = Xa * Zb - Xb * Za
    Nz = Xb * Ya - Xa * Yb
    dl = math.sqrt(Nx * Nx + Ny * Ny + Nz * Nz)
    if dl == 0:
        Nx = Ny = Nz = 0.0
    else:
        Nx, Ny, Nz = Nx / -dl, Ny / -dl, Nz / -dl
    for P in (f.P1, f.P2, f.P3):
        P.normx += Nx
        P.normy += Ny
        P.normz += Nz


def calculate_points_N_vektor(P):
    dl = math.sqrt(P.normx * P.normx + P.normy * P.normy + P.normz * P.normz)
    if dl != 0:
        P.normx, P.normy, P.normz = P.normx / dl, P.normy / dl, P.normz / dl


# ---------------------------------------------------------------------------------------------
# Object and lamp rotation

def rotate_vertices(vertices, alfa, beta, gamma, turn_normals=False):
    """Turns every vertex (and in teskreal its normal); returns the rotation, which the
    map-based programs keep as transform."""
    transform = matrix_product(matrix_product(rotation_y(gamma), rotation_x(beta)), rotation_z(alfa))
    for v in vertices:
        transform.rotate(v)
        if turn_normals:
            transform.rotatenorm(v)
    return transform


def rotate_lamp(lamp, alfa, beta):
    transform = matrix_product(rotation_y(alfa), rotation_x(beta))
    transform.rotate(lamp)
    transform.rotatenorm(lamp)


# ---------------------------------------------------------------------------------------------
# Projection, visibility and depth sort

D = 300
XADD = 319 // 2
YADD = 199 // 2


def to_2d(v):
    q = v.z + D + 1000.0
    v.drawx = int(v.x * D / q + XADD)
    v.drawy = int(v.y * D / q + YADD)


def test_visibility(faces):
    """The draw list (without its terminator): the faces whose projected corners run
    counter-clockwise, each with its depth key."""
    sort_faces = []
    for f in faces:
        P1, P2, P3 = f.P1, f.P2, f.P3
        v1x = wrap_int32(P2.drawx - P1.drawx)
        v1y = wrap_int32(P2.drawy - P1.drawy)
        v2x = wrap_int32(P2.drawx - P3.drawx)
        v2y = wrap_int32(P2.drawy - P3.drawy)
        Nz = wrap_int32(wrap_int32(v1x * v2y) - wrap_int32(v1y * v2x))
        if Nz > 0:
            sort_faces.append(sort_face(f, int(P1.z + P2.z + P3.z)))
    return sort_faces


def sort_draw_list(sort_faces):
    """qsort with sortfn, farthest first; the library's sort keeps equal keys in list order."""
    return sorted(sort_faces, key=lambda s: -s.distance)


# ---------------------------------------------------------------------------------------------
# Display

def draw_light(screen2, lamp):
    """The marker, on a copy of the lamp so the caller's record keeps its own projection."""
    lamp = lamp.copy()
    to_2d(lamp)
    for a in range(-5, 6):
        screen2[(lamp.drawy + a) * WIDTH + lamp.drawx] = LAMP_COLOUR
    for a in range(-5, 6):
        screen2[lamp.drawy * WIDTH + lamp.drawx + a] = LAMP_COLOUR


def to_screen(screen2, screen3):
    """Returns video memory after the copy and refills the draw buffer with the background."""
    video = bytes(screen2)
    screen2[:] = screen3
    return video


# ---------------------------------------------------------------------------------------------
# Shading maps

def map_cosine(i, j):
    """The z of the unit vector that map entry (i, j) stands for, or None outside the disc."""
    x = (i - 127.5) / 127.5
    y = (j - 127.5) / 127.5
    temp = (1 - x * x) - y * y
    if temp < 0:
        return None
    return math.sqrt(temp)


def build_map(value_of_cosine):
    env = bytearray(MAP_BYTES)
    for i in range(256):
        for j in range(256):
            z = map_cosine(i, j)
            env[i * 256 + j] = 0 if z is None else value_of_cosine(z)
    return env


def _env_map_value(z):
    m = 30.0
    col = wrap_int16(int(30 * z * z * z))
    z1 = pow(z, m)
    col = wrap_int16(int(col + 250 * z1))
    return 250 if col > 250 else col


def _env_map1_value(z):
    m = 45.0
    z1 = pow(z, m)
    col = wrap_int16(int(250 * z1))
    return 250 if col > 250 else col


def _env_map2_value(z):
    return wrap_int16(int(z * z * 40))


_maps = {}


def _cached_map(name, value_of_cosine):
    if name not in _maps:
        _maps[name] = bytes(build_map(value_of_cosine))
    return _maps[name]


def compute_env_map():
    return _cached_map("env_map", _env_map_value)


def compute_env_map1():
    return _cached_map("env_map1", _env_map1_value)


def compute_env_map2():
    return _cached_map("env_map2", _env_map2_value)


def map_space(transform, vx, vy, vz):
    """The map-space matrix around the view-space vector (vx, vy, vz), turned back into object
    space with transform as it stands."""
    H = vertex()
    H.normx, H.normy, H.normz = vx, vy, vz
    transform.rotatenorm(H)
    hx, hy, hz = H.nx, H.ny, H.nz
    A = math.sqrt(hx * hx + hz * hz)
    if A == 0:
        A = 1.0
    return matrix(hz / A, 0, -hx / A, 0,
                  -hx * hy / A, A, -hz * hy / A, 0,
                  hx, hy, hz, 0,
                  0, 0, 0, 1)


def rotate_Vnorm(vertices, transform, H, lamp=None):
    """Map-space normals around the halfway vector H; with the lamp (teskenv2) also the second
    set around the lamp direction. Leaves transform transposed."""
    transform.trans()
    M = map_space(transform, *H)
    for v in vertices:
        M.rotatenorm(v)
    if lamp is not None:
        M1 = map_space(transform, lamp.nx, lamp.ny, lamp.nz)
        for v in vertices:
            M1.rotatenorm2(v)


def halfway_vector(lamp):
    Hx = lamp.nx / 2
    Hy = lamp.ny / 2
    Hz = (lamp.nz + 1) / 2
    length = math.sqrt(Hx * Hx + Hy * Hy + Hz * Hz)
    if length != 0:
        Hx, Hy, Hz = Hx / length, Hy / length, Hz / length
    return Hx, Hy, Hz


# ---------------------------------------------------------------------------------------------
# The triangle walk shared by the four rasterisers

def triangle_walk(P1, P2, P3, corner_values, line):
    """Walks the triangle row by row. corner_values(P) gives the interpolated quantities of a
    corner; line(xl, left_values, xp, y, increments) draws one span, left end first."""
    if P1.drawy > P2.drawy:
        P1, P2 = P2, P1
    if P1.drawy > P3.drawy:
        P1, P3 = P3, P1
    if P2.drawy > P3.drawy:
        P2, P3 = P3, P2
    v1, v2, v3 = corner_values(P1), corner_values(P2), corner_values(P3)
    dy12 = wrap_int32(P2.drawy - P1.drawy)
    dy13 = wrap_int32(P3.drawy - P1.drawy)
    dy23 = wrap_int32(P3.drawy - P2.drawy)
    if dy13 == 0:
        return
    dx12 = d12 = dx23 = d23 = None
    if dy12 > 0:
        dx12 = wrap_int32(P2.drawx - P1.drawx) / dy12
        d12 = [(b - a) / dy12 for a, b in zip(v1, v2)]
    dx13 = wrap_int32(P3.drawx - P1.drawx) / dy13
    d13 = [(b - a) / dy13 for a, b in zip(v1, v3)]
    if dy23 > 0:
        dx23 = wrap_int32(P3.drawx - P2.drawx) / dy23
        d23 = [(b - a) / dy23 for a, b in zip(v2, v3)]
    p4x = P1.drawx + dy12 * dx13
    p4 = [a + dy12 * d for a, d in zip(v1, d13)]
    dx = p4x - P2.drawx
    if dx == 0:
        return
    increments = [(p - b) / dx for p, b in zip(p4, v2)]

    xl = xp = float(P1.drawx)
    left, right = list(v1), list(v1)
    dxl, dl = dx12, d12
    dxp, dp = dx13, d13
    yline = P1.drawy

    def rows(until):
        nonlocal xl, xp, left, right, yline
        while yline < until:
            if xl < xp:
                line(xl, left, xp, yline, increments)
            else:
                line(xp, right, xl, yline, increments)
            xl += dxl
            left = [a + d for a, d in zip(left, dl)]
            xp += dxp
            right = [a + d for a, d in zip(right, dp)]
            yline += 1

    rows(P2.drawy)
    xl = float(P2.drawx)
    left = list(v2)
    dxl, dl = dx23, d23
    rows(P3.drawy)


def line(screen2, xl, left, xp, y, increments, pixel):
    """One row of a triangle: columns trunc(xl) up to trunc(xp) - 1, the values starting at the
    left end's and stepped by the per-pixel increments; pixel(values) colours each visible one."""
    if not 0 < y < HEIGHT:
        return  # nothing of the row is visible, and a span carries nothing over
    x1, x2 = int(xl), int(xp)
    row = y * WIDTH
    values = left
    while x1 < x2:
        if 0 < x1:
            if x1 >= WIDTH:
                break
            screen2[row + x1] = pixel(values)
        values = [v + d for v, d in zip(values, increments)]
        x1 += 1


def map_coordinate(n):
    return n * 127.5 + 127.5


def map_byte(env_map, row, column):
    return env_map[(int(row) * 256 + int(column)) & 0xFFFF]


def draw_triangle(screen2, P1, P2, P3, corner_values, pixel):
    triangle_walk(P1, P2, P3, corner_values,
                  lambda xl, left, xp, y, inc: line(screen2, xl, left, xp, y, inc, pixel))


# tesk_env: two map coordinates, one map byte per pixel.

def tesk_env_corner(P):
    return (map_coordinate(P.nx), map_coordinate(P.ny))


def tesk_env_triangle(screen2, env_map, P1, P2, P3):
    draw_triangle(screen2, P1, P2, P3, tesk_env_corner, lambda v: map_byte(env_map, v[0], v[1]))


# teskenv2: two pairs of map coordinates and the second normal's nz2; two bytes added.

def teskenv2_corner(P):
    return (map_coordinate(P.nx), map_coordinate(P.ny),
            map_coordinate(P.nx2), map_coordinate(P.ny2), P.nz2)


def teskenv2_pixel(env_map, env_map2, values):
    nxl, nyl, nx2l, ny2l, nz2l = values
    if nz2l <= 0:
        return 0
    s = map_byte(env_map, nxl, nyl) + map_byte(env_map2, nx2l, ny2l)
    return 250 if s >= 250 else s


def teskenv2_triangle(screen2, env_map, env_map2, P1, P2, P3):
    draw_triangle(screen2, P1, P2, P3, teskenv2_corner, lambda v: teskenv2_pixel(env_map, env_map2, v))


# teskfake and teskreal: the normal itself is carried and renormalised per pixel.

def teskfake_phong(env_map, Nx, Ny, Nz, L):
    d = math.sqrt(Nx * Nx + Ny * Ny + Nz * Nz)
    if d != 0:
        Nx, Ny, Nz = Nx / d, Ny / d, Nz / d
    Nx = 127.5 * Nx + 127.5
    Ny = 127.5 * Ny + 127.5
    x = wrap_int16(int(Nx))
    y = wrap_int16(int(Ny))
    if Nz > 0:
        return env_map[(x * 256 + y) & 0xFFFF]
    return 0


def teskreal_phong(Nx, Ny, Nz, L):
    d = math.sqrt(Nx * Nx + Ny * Ny + Nz * Nz)
    if d != 0:
        Nx, Ny, Nz = Nx / d, Ny / d, Nz / d
    nol = L.nx * Nx + L.ny * Ny + L.nz * Nz
    vorl = 2.0 * nol * Nz - L.nz
    col = 0
    if vorl > 1:
        vorl = 1.0
    if nol > 0:
        col = wrap_int16(int(col + nol * 40.0))
        if vorl > 0:
            vorl1 = pow(vorl, 12.0)
            col = wrap_int16(int(col + vorl1 * 250.0))
    return 250 if col >= 250 else col


def normal_corner(P):
    return (P.nx, P.ny, P.nz)


def teskfake_triangle(screen2, phong, P1, P2, P3, L):
    """The normal-carrying triangle of teskfake, which teskreal uses with its own phong."""
    draw_triangle(screen2, P1, P2, P3, normal_corner, lambda v: phong(v[0], v[1], v[2], L))


# ---------------------------------------------------------------------------------------------
# Loading and the frame loop

class scene:
    __slots__ = ("vertices", "faces", "screen3", "palette")


def load_scene(program, folder):
    maxv, maxf = CAPACITY[program]
    cfg = read_config(folder)
    reader = read_raw if cfg.objraw else read_file
    vertices, faces = reader(folder, cfg, maxv, maxf)
    s = scene()
    s.vertices, s.faces = vertices, faces
    s.screen3 = read_picture(folder, cfg)
    if not vertices or not faces:
        raise SceneError("plik uszkodzony")
    s.palette = setup_palette(folder, cfg)
    for f in faces:
        calculate_N_vektor(f)
    for v in vertices:
        calculate_points_N_vektor(v)
    return s


def draw_faces(rule, screen2, draw_list, lamp, maps):
    if rule == "teskfake":
        env_map = maps[0]
        phong = lambda Nx, Ny, Nz, L: teskfake_phong(env_map, Nx, Ny, Nz, L)
    elif rule == "teskreal":
        phong = teskreal_phong
    for entry in draw_list:
        f = entry.address
        if rule == "tesk_env":
            tesk_env_triangle(screen2, maps[0], f.P1, f.P2, f.P3)
        elif rule == "teskenv2":
            teskenv2_triangle(screen2, maps[0], maps[1], f.P1, f.P2, f.P3)
        else:
            teskfake_triangle(screen2, phong, f.P1, f.P2, f.P3, lamp)


def shading_maps(program):
    """The shading maps the program builds before its loop: env_map (and env_map2), as bytes."""
    rule = RULE[program]
    if rule not in ("tesk_env", "teskenv2", "teskfake", "teskreal"):
        raise ValueError("the model has no pixel rule " + rule)
    if rule in ("tesk_env", "teskfake"):
        return (compute_env_map(),)
    if rule == "teskenv2":
        return (compute_env_map1(), compute_env_map2())
    return ()


def run(program, folder, keys, drawn=None):
    """The frames the program shows in the scene folder with these keys typed (an "a" follows
    when they are used up), and its palette. drawn(screen2, draw_list, faces, lamp, maps), when
    given, is called once each frame is drawn, before it is shown."""
    if program not in PROGRAMS:
        raise ValueError("unknown program " + program)
    rule = RULE[program]
    s = load_scene(program, folder)
    maps = shading_maps(program)

    screen2 = bytearray(FRAME_BYTES)
    alfa = beta = gamma = 0.0
    dalfa = dbeta = dgamma = 0.0
    lamp = vertex()
    lamp.globalx, lamp.globaly, lamp.globalz = 0.0, 0.0, -300.0
    lamp.normx, lamp.normy, lamp.normz = 0.0, 0.0, 1.0
    lamp_alfa = lamp_beta = 0.0

    frames = []
    typed = iter(keys)
    while True:
        alfa += dalfa
        beta += dbeta
        gamma += dgamma
        rotate_lamp(lamp, lamp_alfa, lamp_beta)
        transform = rotate_vertices(s.vertices, alfa, beta, gamma, turn_normals=rule == "teskreal")
        if maps:
            H = halfway_vector(lamp)
            rotate_Vnorm(s.vertices, transform, H, lamp if rule == "teskenv2" else None)
        for v in s.vertices:
            to_2d(v)
        draw_list = sort_draw_list(test_visibility(s.faces))
        if lamp.z > 0:
            draw_light(screen2, lamp)
        draw_faces(rule, screen2, draw_list, lamp, maps)
        if lamp.z <= 0:
            draw_light(screen2, lamp)
        if drawn:
            drawn(screen2, draw_list, s.faces, lamp, maps)
        frames.append(to_screen(screen2, s.screen3))

        c = next(typed, "a")
        if c == "a":
            break
        elif c == "k":
            lamp_alfa += LAMP_STEP
        elif c == ";":
            lamp_alfa -= LAMP_STEP
        elif c == "o":
            lamp_beta -= LAMP_STEP
        elif c == "l":
            lamp_beta += LAMP_STEP
        elif c == "f":
            dalfa += SPIN_STEP
        elif c == "r":
            dalfa -= SPIN_STEP
        elif c == "g":
            dbeta += SPIN_STEP
        elif c == "t":
            dbeta -= SPIN_STEP
        elif c == "h":
            dgamma += SPIN_STEP
        elif c == "y":
            dgamma -= SPIN_STEP
    return frames, s.palette


# ---------------------------------------------------------------------------------------------
# One pixel's story, as the pixel inspector tells it

def carried_at(P1, P2, P3, corner_values, x, y):
    """The values the walk of the triangle carries at pixel (x, y), or None when it does not
    draw it."""
    found = []

    def at(xl, left, xp, yline, increments):
        if yline != y or not 0 < y < HEIGHT:
            return
        x1, x2 = int(xl), int(xp)
        values = left
        while x1 < x2:
            if 0 < x1:
                if x1 >= WIDTH:
                    break
                if x1 == x:
                    found.append(values)
            values = [v + d for v, d in zip(values, increments)]
            x1 += 1

    triangle_walk(P1, P2, P3, corner_values, at)
    return found[-1] if found else None


def _map_entry(row, column):
    return (int(row) * 256 + int(column)) & 0xFFFF


def _unit_normal(story, values):
    Nx, Ny, Nz = values
    story.update(normal_x=Nx, normal_y=Ny, normal_z=Nz)
    d = math.sqrt(Nx * Nx + Ny * Ny + Nz * Nz)
    story["length"] = d
    if d != 0:
        Nx, Ny, Nz = Nx / d, Ny / d, Nz / d
    story.update(unit_x=Nx, unit_y=Ny, unit_z=Nz)
    return Nx, Ny, Nz


def rule_story(rule, values, lamp, maps):
    """What the rule makes of the values carried at a pixel, in the inspector's names."""
    story = {}
    if rule == "tesk_env":
        story.update(map_row=values[0], map_column=values[1])
        entry = _map_entry(values[0], values[1])
        story.update(map_entry=entry, index=maps[0][entry])
    elif rule == "teskenv2":
        story.update(map_row=values[0], map_column=values[1], map2_row=values[2], map2_column=values[3],
                     normal2_z=values[4])
        if values[4] <= 0:
            story["index"] = 0
        else:
            entry, entry2 = _map_entry(values[0], values[1]), _map_entry(values[2], values[3])
            total = maps[0][entry] + maps[1][entry2]
            story.update(map_entry=entry, map_byte=maps[0][entry], map2_entry=entry2, map2_byte=maps[1][entry2],
                         sum=total, index=min(total, 250))
    elif rule == "teskfake":
        Nx, Ny, Nz = _unit_normal(story, values)
        row, column = wrap_int16(int(127.5 * Nx + 127.5)), wrap_int16(int(127.5 * Ny + 127.5))
        story.update(map_row=row, map_column=column)
        if Nz > 0:
            entry = (row * 256 + column) & 0xFFFF
            story.update(map_entry=entry, index=maps[0][entry])
        else:
            story["index"] = 0
    elif rule == "teskreal":
        Nx, Ny, Nz = _unit_normal(story, values)
        nol = lamp.nx * Nx + lamp.ny * Ny + lamp.nz * Nz
        vorl = min(2.0 * nol * Nz - lamp.nz, 1.0)
        story.update(lamp_dot=nol, reflection=vorl)
        col = 0
        if nol > 0:
            col = wrap_int16(int(col + nol * 40.0))
            story["diffuse"] = col
            if vorl > 0:
                highlight = pow(vorl, 12.0)
                story["highlight"] = highlight
                col = wrap_int16(int(col + highlight * 250.0))
        story["index"] = 250 if col >= 250 else col
    else:
        raise ValueError("the model has no pixel rule " + rule)
    return story


def on_cross(lamp, x, y):
    lamp = lamp.copy()
    to_2d(lamp)
    dx, dy = x - lamp.drawx, y - lamp.drawy
    return (dx == 0 and -5 <= dy <= 5) or (dy == 0 and -5 <= dx <= 5)


def pixel_story(rule, screen2, draw_list, faces, lamp, maps, x, y):
    """How pixel (x, y) of the frame just drawn got its colour: the last triangle of the draw list
    that drew it, with what its walk carried there and the rule made of it; else the lamp cross or
    the background, with the frame's index there."""
    story = {"x": x, "y": y}
    cross = on_cross(lamp, x, y)
    last = None
    if not (cross and lamp.z <= 0):  # the cross drawn after the faces covers them
        corner = {"tesk_env": tesk_env_corner, "teskenv2": teskenv2_corner}.get(rule, normal_corner)
        for entry in draw_list:
            f = entry.address
            values = carried_at(f.P1, f.P2, f.P3, corner, x, y)
            if values is not None:
                last = f, values
    if last is None:
        story.update(source="cross" if cross else "background", index=screen2[y * WIDTH + x])
        return story
    f, values = last
    story.update(source="face", face=next(i for i, g in enumerate(faces) if g is f))
    story.update(rule_story(rule, values, lamp, maps))
    return story


def inspect(program, folder, keys, x, y):
    """The story of pixel (x, y) in every frame the program shows with these keys, and the
    frames."""
    rule = RULE[program]
    stories = []
    frames, _ = run(program, folder, keys,
                    lambda screen2, draw_list, faces, lamp, maps: stories.append(
                        pixel_story(rule, screen2, draw_list, faces, lamp, maps, x, y)))
    return stories, frames
