#!/usr/bin/python3
"""Render the faded office photograph the setup program shows full screen.

The picture is a small ray-traced scene: an empty, windowless office room
with zig-zag wallpaper, a suspended ceiling of tiles and fluorescent light
panels, and a damp, stained carpet. A wide opening in the back wall shows
the next room, and a smaller opening in that room's back wall shows a
third one, so the space seems to go on and on.

Every surface is an axis-aligned box, so one slab test per box finds what
each ray hits. Light comes from the ceiling panels (each treated as a
downward-facing light that only lights its own room and throws a pool on
the carpet below it), with soft shadows behind the pillars and the
partition, a little fake bounce light, contact darkening where surfaces
meet, and haze that swallows the far rooms.

The rendered grey image is then turned into an old print seen on a
limited-colour screen: film grain, a vignette, an amber tint, and ordered
dithering down to a 12-shade warm palette at half resolution, so every
dither dot is a 2 x 2 block on the final 640 x 480 image.

Run from anywhere with the system interpreter (needs python3-pil and
python3-numpy):

    /usr/bin/python3 tools/pictures/office_photo.py [output.png]

It writes src/setup/pictures/office.png unless told otherwise. Output is
deterministic: same code, same bytes.
"""

import os
import sys

import numpy as np
from PIL import Image

REPO = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
OUTPUT = os.path.join(REPO, "src", "setup", "pictures", "office.png")

WIDTH, HEIGHT = 640, 480
DOT = 2                      # screen pixels per dither dot
SUPERSAMPLE = 3              # rays per dot, per axis
SEED = 1987

# ---------------------------------------------------------------- scene ---
# Units are metres: x to the right, y up, z away from the camera.

CEILING = 2.6
WALL = 0.25                  # wall thickness
TILE = 0.6                   # ceiling tile size

# Rooms, front to back: (x min, x max, z min, z max). Each room is lit only
# by its own panels.
ROOMS = (
    (-6.0, 7.0, -3.0, 9.0),
    (-5.0, 8.0, 9.0 + WALL, 17.0),
    (-3.0, 9.0, 17.0 + WALL, 27.0),
)

# Openings in the back wall of the first two rooms: (x from, x to, top).
OPENINGS = (
    (-0.5, 2.1, 2.3),
    (2.4, 3.8, 2.2),
)
TRIM = 0.07                  # width of the dark frame round an opening

# Things standing in the rooms, (x0, x1, y0, y1, z0, z1): a square pillar
# in the first room, a partition wall sticking out from its left wall, and
# a pillar in the second room, half hidden by the doorway. These are the
# only things that cast shadows; the rooms' own walls never come between a
# panel and what it lights.
STANDING = (
    (2.9, 3.5, 0.0, CEILING, 4.2, 4.8),
    (-6.0, -3.4, 0.0, CEILING, 5.0, 5.15),
    (-0.2, 0.4, 0.0, CEILING, 13.0, 13.6),
)

# Panels that are not working properly, by (room, tile across, tile deep):
# one in the first room has died, one far in is failing.
FAULTY = {(0, 2, 7): 0.0, (2, 7, 36): 0.3}

# Box kinds.
FLOOR, CEIL, PAPER, FRAME = 0, 1, 2, 3


def build_boxes():
    """Return the scene as rows of (x0, x1, y0, y1, z0, z1, kind, group).

    Boxes in the same group are pieces of one surface (a wall cut round its
    doorway, and the doorway's frame), so they cast no contact shadow on
    each other.
    """
    boxes = []
    groups = iter(range(1000))

    def add(x0, x1, y0, y1, z0, z1, kind, group):
        boxes.append((x0, x1, y0, y1, z0, z1, kind, group))

    big = 100.0
    add(-big, big, -1.0, 0.0, -big, big, FLOOR, next(groups))
    add(-big, big, CEILING, CEILING + 1.0, -big, big, CEIL, next(groups))
    for index, (x0, x1, z0, z1) in enumerate(ROOMS):
        # Side walls and the wall behind the camera.
        add(x0 - WALL, x0, 0.0, CEILING, z0 - WALL, z1 + WALL, PAPER,
            next(groups))
        add(x1, x1 + WALL, 0.0, CEILING, z0 - WALL, z1 + WALL, PAPER,
            next(groups))
        if index == 0:
            add(x0, x1, 0.0, CEILING, z0 - WALL, z0, PAPER, next(groups))
        # Back wall, split around its opening (the last room's is solid).
        group = next(groups)
        if index < len(OPENINGS):
            ox0, ox1, top = OPENINGS[index]
            add(x0 - WALL, ox0, 0.0, CEILING, z1, z1 + WALL, PAPER, group)
            add(ox1, x1 + WALL, 0.0, CEILING, z1, z1 + WALL, PAPER, group)
            add(ox0, ox1, top, CEILING, z1, z1 + WALL, PAPER, group)
            # Door frame, standing a little proud of the wall on both sides
            # and lining the opening.
            f0, f1 = z1 - 0.015, z1 + WALL + 0.015
            lip = 0.012
            add(ox0 - TRIM, ox0 + lip, 0.0, top + TRIM, f0, f1, FRAME, group)
            add(ox1 - lip, ox1 + TRIM, 0.0, top + TRIM, f0, f1, FRAME, group)
            add(ox0, ox1, top - lip, top + TRIM, f0, f1, FRAME, group)
        else:
            add(x0 - WALL, x1 + WALL, 0.0, CEILING, z1, z1 + WALL, PAPER,
                group)
    for box in STANDING:
        add(*box, PAPER, next(groups))
    return np.array(boxes, dtype=np.float64)


def build_panels():
    """Ceiling light panels: rows of (x0, x1, z0, z1, power, room).

    Each panel covers one tile across and two tiles deep, placed every five
    tiles both ways so they line up with the ceiling grid.
    """
    panels = []
    for room, (x0, x1, z0, z1) in enumerate(ROOMS):
        i_first = int(np.ceil(x0 / TILE)) + 2
        i_last = int(np.floor(x1 / TILE)) - 3
        j_first = int(np.ceil(z0 / TILE)) + 2
        j_last = int(np.floor(z1 / TILE)) - 3
        for i in range(i_first, i_last + 1, 5):
            for j in range(j_first, j_last + 1, 5):
                power = FAULTY.get((room, i, j), (1.0, 1.0, 0.9)[room])
                panels.append((i * TILE, (i + 1) * TILE,
                               j * TILE, (j + 2) * TILE, power, room))
    return np.array(panels, dtype=np.float64)


# ---------------------------------------------------------------- noise ---

class ValueNoise:
    """Smooth 2-D value noise on a wrapped random lattice."""

    SIZE = 256

    def __init__(self, seed):
        rng = np.random.RandomState(seed)
        self.table = rng.rand(self.SIZE, self.SIZE)

    def __call__(self, x, y):
        xf = np.floor(x)
        yf = np.floor(y)
        tx = x - xf
        ty = y - yf
        tx = tx * tx * (3 - 2 * tx)
        ty = ty * ty * (3 - 2 * ty)
        xi = xf.astype(np.int64) % self.SIZE
        yi = yf.astype(np.int64) % self.SIZE
        xj = (xi + 1) % self.SIZE
        yj = (yi + 1) % self.SIZE
        t = self.table
        a = t[xi, yi] + (t[xj, yi] - t[xi, yi]) * tx
        b = t[xi, yj] + (t[xj, yj] - t[xi, yj]) * tx
        return a + (b - a) * ty

    def fbm(self, x, y, octaves):
        total = np.zeros_like(x)
        amp = 0.5
        norm = 0.0
        for octave in range(octaves):
            # Offset each octave so the lattices do not line up.
            total += amp * self(x + 17.3 * octave, y - 31.7 * octave)
            norm += amp
            x = x * 2.03
            y = y * 2.03
            amp *= 0.5
        return total / norm


def smoothstep(edge0, edge1, x):
    t = np.clip((x - edge0) / (edge1 - edge0), 0.0, 1.0)
    return t * t * (3 - 2 * t)


# ------------------------------------------------------------- materials ---

def carpet(x, z, noise):
    """Albedo of the carpet: short pile, mottled, with water stains."""
    pile = 0.3 + 0.05 * (noise(x * 9.0, z * 9.0) - 0.5)
    mottle = noise.fbm(x * 0.9 + 40.0, z * 0.9, 4)
    albedo = pile * (0.85 + 0.3 * mottle)
    # Broad damp areas where the carpet has soaked up water for years.
    damp = noise.fbm(x * 0.2 + 7.0, z * 0.2 - 3.0, 4)
    albedo *= 1.0 - 0.45 * smoothstep(0.55, 0.75, damp)
    # Water stains: blobs of noise, darker towards the middle, each ringed
    # by a dark tide line where the water dried.
    blob = noise.fbm(x * 0.55 - 30.0, z * 0.55 + 14.0, 3)
    threshold = 0.63
    inside = smoothstep(threshold, threshold + 0.08, blob)
    tide = np.exp(-((blob - threshold) / 0.018) ** 2)
    albedo *= (1.0 - 0.4 * inside) * (1.0 - 0.35 * tide)
    # A few small spills.
    spots = noise.fbm(x * 1.3 - 11.0, z * 1.3 + 5.0, 3)
    albedo *= 1.0 - 0.35 * smoothstep(0.78, 0.82, spots)
    return albedo


def wallpaper(u, v, noise):
    """Albedo of the walls: pale paper printed with zig-zag bands."""
    period_u = 0.32          # width of one zig
    period_v = 0.26          # height of one band
    amplitude = 0.16
    zig = np.abs((u / period_u) % 1.0 - 0.5) * 2.0
    band = ((v + amplitude * zig) / period_v) % 1.0
    # A broad darker zig-zag, then a thin line inside the light band.
    dark = smoothstep(0.0, 0.05, band) * smoothstep(0.40, 0.35, band)
    line = smoothstep(0.64, 0.68, band) * smoothstep(0.76, 0.72, band)
    albedo = 0.8 - 0.32 * dark - 0.16 * line
    # Faint seams between the rolls, and uneven fading.
    seam = np.abs((u / 0.53) % 1.0 - 0.5)
    albedo *= 1.0 - 0.12 * smoothstep(0.48, 0.5, seam)
    albedo *= 0.9 + 0.2 * noise.fbm(u * 0.7 + 90.0, v * 0.7, 3)
    # Damp creeping up from the carpet: a dark wavy band near the floor.
    damp_top = 0.22 + 0.3 * noise.fbm(u * 0.8 - 50.0, 3.0, 4)
    damp = smoothstep(damp_top, damp_top - 0.15, v)
    albedo *= 1.0 - 0.3 * damp
    # Skirting board.
    albedo = np.where(v < 0.09, 0.28, albedo)
    return albedo


def ceiling(x, z, panels, noise):
    """Albedo and glow of the ceiling: tile grid with light panels."""
    gx = np.abs((x / TILE) % 1.0 - 0.5)
    gz = np.abs((z / TILE) % 1.0 - 0.5)
    grid = np.maximum(smoothstep(0.455, 0.475, gx), smoothstep(0.455, 0.475, gz))
    albedo = 0.62 * (1.0 - 0.55 * grid)
    # Water-marked tiles here and there.
    tile_x = np.floor(x / TILE)
    tile_z = np.floor(z / TILE)
    marked = noise(tile_x * 0.37 + 3.1, tile_z * 0.37 + 8.3) > 0.72
    ring = noise.fbm(x * 3.0, z * 3.0, 3)
    albedo = np.where(marked, albedo * (1.0 - 0.25 * smoothstep(0.45, 0.6, ring)),
                      albedo)
    glow = np.zeros_like(x)
    for x0, x1, z0, z1, power, _room in panels:
        inside = (x > x0) & (x < x1) & (z > z0) & (z < z1)
        if not inside.any():
            continue
        px = x[inside]
        pz = z[inside]
        # Metal frame round the edge, and the diffuser's cross bars.
        edge = np.minimum(np.minimum(px - x0, x1 - px),
                          np.minimum(pz - z0, z1 - pz))
        bars = np.abs(((pz - z0) / (z1 - z0) * 4.0) % 1.0 - 0.5)
        # A dead panel still shows as a dull grey diffuser.
        lit = max(3.2 * power, 0.16)
        bright = lit * (1.0 - 0.35 * smoothstep(0.44, 0.5, bars))
        bright = np.where(edge < 0.035, 0.3 * lit, bright)
        glow[inside] = bright
        albedo[inside] = 0.0
    return albedo, glow


# --------------------------------------------------------------- render ---

def camera_rays(width, height):
    """Ray directions for a camera standing near the front of the room."""
    eye = np.array([-1.2, 1.55, -2.2])
    yaw = np.radians(7.0)        # turned a little to the right
    pitch = np.radians(2.0)      # and a little up, to show the ceiling
    fov = np.radians(80.0)
    half = np.tan(fov / 2)
    xs = (np.arange(width) + 0.5) / width * 2 - 1
    ys = 1 - (np.arange(height) + 0.5) / height * 2
    sx, sy = np.meshgrid(xs * half, ys * half * height / width)
    d = np.stack([sx, sy, np.ones_like(sx)], axis=-1)
    cp, sp = np.cos(pitch), np.sin(pitch)
    d = d @ np.array([[1, 0, 0], [0, cp, sp], [0, -sp, cp]])
    cy, sy_ = np.cos(yaw), np.sin(yaw)
    d = d @ np.array([[cy, 0, -sy_], [0, 1, 0], [sy_, 0, cy]])
    d /= np.linalg.norm(d, axis=-1, keepdims=True)
    return eye, d.reshape(-1, 3)


def trace(eye, d, boxes):
    """Nearest hit of every ray: distance, box index, normal."""
    n = d.shape[0]
    safe = np.where(np.abs(d) < 1e-9, 1e-9, d)
    inv = 1.0 / safe
    best_t = np.full(n, np.inf)
    best_box = np.full(n, -1, dtype=np.int64)
    best_axis = np.zeros(n, dtype=np.int64)
    for index, box in enumerate(boxes):
        lo = np.array([box[0], box[2], box[4]])
        hi = np.array([box[1], box[3], box[5]])
        t0 = (lo - eye) * inv
        t1 = (hi - eye) * inv
        near = np.minimum(t0, t1)
        far = np.maximum(t0, t1)
        axis = np.argmax(near, axis=1)
        t_near = near[np.arange(n), axis]
        t_far = far.min(axis=1)
        hit = (t_near <= t_far) & (t_near > 1e-4) & (t_near < best_t)
        best_t[hit] = t_near[hit]
        best_box[hit] = index
        best_axis[hit] = axis[hit]
    normal = np.zeros_like(d)
    rows = np.arange(n)
    normal[rows, best_axis] = -np.sign(d[rows, best_axis])
    return best_t, best_box, best_axis, normal


def box_distance(p, box):
    """Distance from points to an axis-aligned box (zero inside)."""
    lo = np.array([box[0], box[2], box[4]])
    hi = np.array([box[1], box[3], box[5]])
    gap = np.maximum(np.maximum(lo - p, p - hi), 0.0)
    return np.linalg.norm(gap, axis=1)


def blocked(points, target, box):
    """Whether the segments from points to target pass through box."""
    d = target - points
    safe = np.where(np.abs(d) < 1e-9, 1e-9, d)
    lo = np.array([box[0], box[2], box[4]])
    hi = np.array([box[1], box[3], box[5]])
    t0 = (lo - points) / safe
    t1 = (hi - points) / safe
    near = np.minimum(t0, t1).max(axis=1)
    far = np.maximum(t0, t1).min(axis=1)
    return (near < far) & (far > 1e-4) & (near < 1.0)


def unshadowed(points, panel):
    """Share of a panel each point can see past the standing things.

    Four spots spread over the panel stand in for its whole area, which
    gives the shadows a soft edge.
    """
    x0, x1, z0, z1 = panel
    seen = np.ones(len(points))
    for fx, fz in ((0.25, 0.2), (0.75, 0.45), (0.25, 0.55), (0.75, 0.8)):
        spot = np.array([x0 + (x1 - x0) * fx, CEILING - 0.02,
                         z0 + (z1 - z0) * fz])
        hit = np.zeros(len(points), dtype=bool)
        for box in STANDING:
            hit |= blocked(points, spot, box)
        seen -= 0.25 * hit
    return seen


def room_of(p):
    """Index of the room a point (nudged off its surface) belongs to."""
    room = np.zeros(p.shape[0], dtype=np.int64)
    for index, (_x0, _x1, z0, _z1) in enumerate(ROOMS):
        room[p[:, 2] > z0 - 1e-3] = index
    return room


def shade(eye, d, boxes, panels):
    """Linear brightness seen along every ray."""
    noise = ValueNoise(SEED)
    t, box, axis, normal = trace(eye, d, boxes)
    p = eye + d * t[:, None]
    kind = boxes[box, 6].astype(np.int64)
    albedo = np.zeros(len(t))
    glow = np.zeros(len(t))

    floor = kind == FLOOR
    albedo[floor] = carpet(p[floor, 0], p[floor, 2], noise)

    ceil = kind == CEIL
    albedo[ceil], glow[ceil] = ceiling(p[ceil, 0], p[ceil, 2], panels, noise)

    paper = kind == PAPER
    along = np.where(axis[paper] == 0, p[paper, 2], p[paper, 0])
    albedo[paper] = wallpaper(along, p[paper, 1], noise)

    albedo[kind == FRAME] = 0.22

    # Direct light from the panels of the same room.
    lifted = p + normal * 0.02
    room = room_of(lifted)
    light = np.zeros(len(t))
    for x0, x1, z0, z1, power, panel_room in panels:
        if power <= 0:
            continue
        mine = room == int(panel_room)
        centre = np.array([(x0 + x1) / 2, CEILING - 0.02, (z0 + z1) / 2])
        to_light = centre - p[mine]
        dist2 = np.sum(to_light * to_light, axis=1)
        dist = np.sqrt(dist2)
        facing = np.maximum(np.sum(to_light * normal[mine], axis=1) / dist, 0)
        beam = np.maximum(to_light[:, 1] / dist, 0)
        direct = 3.6 * power * facing * beam ** 3 / (dist2 + 0.3)
        light[mine] += direct * unshadowed(p[mine], (x0, x1, z0, z1))
        # The diffusers throw a brighter pool straight down on the carpet.
        pool = mine & floor
        across = (p[pool, 0] - centre[0]) ** 2 + (p[pool, 2] - centre[2]) ** 2
        light[pool] += 0.5 * power * np.exp(-across / 0.8)

    # Bounce light: a flat share, brighter on the walls low down where the
    # lit carpet throws some back.
    bounce = 0.08 + 0.06 * (1.0 - p[:, 1] / CEILING) * (kind != FLOOR)
    light += bounce * np.array([1.0, 0.9, 0.8])[room]

    # Darken where surfaces meet: floor and wall, wall and ceiling, corners.
    occlusion = np.ones(len(t))
    group = boxes[box, 7]
    for other in boxes:
        away = box_distance(lifted, other)
        occlusion *= np.where(group == other[7], 1.0,
                              1.0 - 0.45 * np.exp(-away / 0.25))

    colour = albedo * light * occlusion + glow
    # Haze: the far rooms fade into gloom.
    colour *= np.exp(-np.maximum(t - 8.0, 0) / 30.0)
    return colour


def downsample(image, factor):
    h, w = image.shape
    return image.reshape(h // factor, factor, w // factor, factor).mean(axis=(1, 3))


def blur(image, radius):
    """Three passes of a box blur: close enough to a Gaussian."""
    out = image
    for _ in range(3):
        for ax in (0, 1):
            pad = [(0, 0), (0, 0)]
            pad[ax] = (radius + 1, radius)
            c = np.cumsum(np.pad(out, pad, mode="edge"), axis=ax)
            if ax == 0:
                out = (c[2 * radius + 1:] - c[:-2 * radius - 1]) / (2 * radius + 1)
            else:
                out = (c[:, 2 * radius + 1:] - c[:, :-2 * radius - 1]) / (2 * radius + 1)
    return out


# ------------------------------------------------------------ the print ---

# Warm ramp from the darkest brown to the palest yellow; the palette is
# sampled evenly along it.
RAMP = (
    (0.00, (20, 9, 4)),
    (0.22, (78, 34, 10)),
    (0.45, (160, 78, 20)),
    (0.68, (224, 146, 46)),
    (0.86, (246, 200, 100)),
    (1.00, (255, 240, 184)),
)
SHADES = 12

BAYER4 = np.array([[0, 8, 2, 10],
                   [12, 4, 14, 6],
                   [3, 11, 1, 9],
                   [15, 7, 13, 5]], dtype=np.float64)


def palette():
    stops = np.array([s for s, _ in RAMP])
    colours = np.array([c for _, c in RAMP], dtype=np.float64)
    at = np.linspace(0, 1, SHADES)
    return np.stack([np.interp(at, stops, colours[:, k]) for k in range(3)],
                    axis=1).round().astype(np.uint8)


def develop(linear):
    """Turn linear brightness into a print: glow, vignette, grain, tone."""
    h, w = linear.shape
    glow = blur(np.maximum(linear - 1.0, 0), 4) * 0.5 + \
        blur(np.maximum(linear - 1.0, 0), 12) * 0.35
    image = np.minimum(linear, 1.6) + glow
    ys, xs = np.mgrid[0:h, 0:w]
    r2 = ((xs - w / 2) / (w / 2)) ** 2 + ((ys - h / 2) / (h / 2)) ** 2
    image *= 1.0 - 0.35 * np.clip(r2 / 2.0, 0, 1) ** 1.2
    # Film-like response: soft shoulder, lifted blacks.
    image = image / (image + 0.42) * 1.42
    image = np.clip(image, 0, 1) ** 0.85
    # A touch more contrast in the middle, as a cheap print would have.
    image = image + 0.35 * image * (1 - image) * (2 * image - 1)
    image = 0.05 + 0.95 * image
    rng = np.random.RandomState(SEED + 1)
    image += blur(rng.randn(h, w), 1) * 0.035
    return np.clip(image, 0, 1)


def dither(image):
    """Ordered dithering to palette indices."""
    h, w = image.shape
    threshold = (BAYER4 + 0.5) / 16.0 - 0.5
    tiled = np.tile(threshold, (h // 4 + 1, w // 4 + 1))[:h, :w]
    level = image * (SHADES - 1) + tiled
    return np.clip(np.floor(level + 0.5), 0, SHADES - 1).astype(np.uint8)


def render():
    dots_w, dots_h = WIDTH // DOT, HEIGHT // DOT
    eye, d = camera_rays(dots_w * SUPERSAMPLE, dots_h * SUPERSAMPLE)
    linear = shade(eye, d, build_boxes(), build_panels())
    linear = linear.reshape(dots_h * SUPERSAMPLE, dots_w * SUPERSAMPLE)
    linear = downsample(linear, SUPERSAMPLE)
    indices = dither(develop(linear))
    indices = indices.repeat(DOT, axis=0).repeat(DOT, axis=1)
    picture = Image.fromarray(indices, mode="P")
    picture.putpalette(palette().reshape(-1).tolist())
    return picture


def main(argv):
    path = argv[1] if len(argv) > 1 else OUTPUT
    os.makedirs(os.path.dirname(os.path.abspath(path)), exist_ok=True)
    render().save(path, optimize=True)
    print(path)


if __name__ == "__main__":
    main(sys.argv)
