#!/usr/bin/python3
"""Paint the eight dog photographs of the dog encyclopedia website.

    /usr/bin/python3 tools/pictures/dog_photos.py [output-folder]

Writes into src/browser/pictures/ (sizes in pixels, width x height):
    dog-afghan.png      100 x 95,  an Afghan hound's head in profile: cream silky hair
                        falling from a topknot and the long ears, a dark mask and muzzle.
    dog-dalmatian.png    99 x 128, a Dalmatian sitting, seen from the front: white coat
                        with round black spots, hanging ears, on a darker floor.
    dog-bulldog.png     112 x 128, a French bulldog sitting, seen from the front: big
                        upright bat ears open to the front, flat wrinkled face with a
                        pushed-up nose and heavy flews, stocky dark brindle body with a
                        white chest and paws, on a paler backdrop.
    dog-ridgeback.png   134 x 100, a Rhodesian ridgeback standing in profile: wheaten
                        coat, the darker ridge of hair along its back, dark muzzle.
    dog-basset.png      100 x 128, a basset hound's head and chest from the front:
                        long ears down to the chest, droopy red-rimmed eyes, tricolour.
    dog-golden.png      100 x 116, a golden retriever's head and shoulders turned to the
                        left: broad skull, straight muzzle with a black nose and a soft
                        smile, dark eyes, feathered drop ears, smooth coat, feathered chest.
    dog-greyhound.png   100 x 134, a fawn greyhound sitting in profile: narrow long head,
                        folded rose ear, long neck, deep chest, slim legs and tucked
                        waist. The head sits in the top square, so the messenger can
                        crop the picture to a square avatar.
    dog-hound.png       100 x 137, the hound of the levels crawling towards the camera
                        down a pale corridor: a hunched black-haired back with dog haunches,
                        long human arms with jutting elbows and clawed fingers, a grey human
                        face peering through hanging hair, glowing eyes, a grin of fangs.

Every picture is painted at six times its size: each body part is a soft-edged shape
(ellipse, spline outline or tapered limb) inflated into a relief and lit from the upper
left, with fur streaks, patterns and cast shadows. It is then boxed down to its size,
given a print's tone curve and grain, and error-diffused to eight brown tones from dark
brown to cream, like an old photograph shown on a screen with few colours.

Output is deterministic: same code, same bytes.
"""

import math
import os
import sys

import numpy as np
from PIL import Image, ImageDraw
from scipy import ndimage

OUT = os.path.join(os.path.dirname(__file__), "..", "..", "src", "browser", "pictures")
SS = 6  # painted at six times the final size
SEED = 1986

# Light from the upper left, a little in front of the subject.
LIGHT = np.array((-0.5, -0.65, 0.58))
LIGHT = LIGHT / np.linalg.norm(LIGHT)

# Brown ramp, darkest to palest; the palette is sampled along it.
RAMP = (
    (0.00, (28, 16, 10)),
    (0.25, (82, 48, 26)),
    (0.50, (146, 98, 58)),
    (0.75, (206, 164, 112)),
    (1.00, (246, 232, 204)),
)
TONES = 8


# ---------------------------------------------------------------- shapes ---


def catmull_rom(points, closed=True, steps=12):
    """A smooth curve through `points`, as a list of (x, y)."""
    pts = [np.array(p, float) for p in points]
    n = len(pts)
    out = []
    count = n if closed else n - 1
    for i in range(count):
        p0 = pts[(i - 1) % n] if closed or i > 0 else pts[0]
        p1 = pts[i]
        p2 = pts[(i + 1) % n]
        p3 = pts[(i + 2) % n] if closed or i + 2 < n else pts[-1]
        for s in range(steps):
            t = s / steps
            t2, t3 = t * t, t * t * t
            q = 0.5 * (
                2 * p1
                + (-p0 + p2) * t
                + (2 * p0 - 5 * p1 + 4 * p2 - p3) * t2
                + (-p0 + 3 * p1 - 3 * p2 + p3) * t3
            )
            out.append((q[0], q[1]))
    if not closed:
        out.append(tuple(pts[-1]))
    return out


class Canvas:
    """A grey picture in linear brightness, painted part by part."""

    def __init__(self, width, height, seed):
        self.w, self.h = width, height
        self.W, self.H = width * SS, height * SS
        ys, xs = np.mgrid[0 : self.H, 0 : self.W]
        # Coordinates in final pixels, so shapes are given at the picture's own size.
        self.x = (xs + 0.5) / SS
        self.y = (ys + 0.5) / SS
        self.img = np.zeros((self.H, self.W))
        self.rng = np.random.RandomState(seed)
        self.noise_table = self.rng.rand(256, 256)

    # -- masks --

    def ellipse(self, cx, cy, rx, ry, degrees=0.0):
        a = math.radians(degrees)
        dx, dy = self.x - cx, self.y - cy
        u = dx * math.cos(a) + dy * math.sin(a)
        v = -dx * math.sin(a) + dy * math.cos(a)
        return (u / rx) ** 2 + (v / ry) ** 2 <= 1.0

    def polygon(self, points):
        mask = Image.new("L", (self.W, self.H), 0)
        ImageDraw.Draw(mask).polygon([(x * SS, y * SS) for x, y in points], fill=255)
        return np.asarray(mask) > 127

    def blob(self, points, steps=12):
        """A closed smooth outline through the given points."""
        return self.polygon(catmull_rom(points, True, steps))

    def limb(self, path, radii):
        """A tapered tube along a smooth path, its radius going through `radii`."""
        curve = catmull_rom(path, False, 16)
        r = np.interp(np.linspace(0, 1, len(curve)), np.linspace(0, 1, len(radii)), radii)
        mask = Image.new("L", (self.W, self.H), 0)
        draw = ImageDraw.Draw(mask)
        for (x, y), rad in zip(curve, r):
            draw.ellipse(
                ((x - rad) * SS, (y - rad) * SS, (x + rad) * SS, (y + rad) * SS), fill=255
            )
        return np.asarray(mask) > 127

    def stroke(self, path, width, closed=False):
        """A thin line along a smooth path (creases, mouth lines, whiskers)."""
        curve = catmull_rom(path, closed, 16)
        mask = Image.new("L", (self.W, self.H), 0)
        ImageDraw.Draw(mask).line(
            [(x * SS, y * SS) for x, y in curve], fill=255, width=max(1, int(width * SS)), joint="curve"
        )
        return np.asarray(mask) > 127

    # -- textures --

    def noise(self, fx, fy, degrees=0.0, octaves=3):
        """Smooth value noise, stretched: frequency fx across and fy along the angle."""
        a = math.radians(degrees)
        u = self.x * math.cos(a) + self.y * math.sin(a)
        v = -self.x * math.sin(a) + self.y * math.cos(a)
        total = np.zeros_like(self.x)
        amp, norm = 1.0, 0.0
        for octave in range(octaves):
            px = (v * fx * 2**octave + 37.1 * octave) % 255
            py = (u * fy * 2**octave + 11.7 * octave) % 255
            total += amp * ndimage.map_coordinates(self.noise_table, [px, py], order=1, mode="wrap")
            norm += amp
            amp *= 0.55
        return total / norm

    def fur(self, degrees, strength=0.25, fine=1.6, length=0.12):
        """A multiplier of streaks lying along `degrees` (0 = to the right, 90 = down)."""
        n = self.noise(fine, length, degrees, 3)
        return 1.0 + strength * (n - 0.5) * 2.0

    def strands(self, mask, count, direction, length, wave, width=0.35, spread=0.5):
        """Silky hair: many thin wavy strands inside `mask`, light and dark by turns.

        Returns a multiplier that is about 1 on average.
        """
        tex = Image.new("L", (self.W, self.H), 128)
        draw = ImageDraw.Draw(tex)
        ys, xs = np.nonzero(mask[:: SS * 2, :: SS * 2])
        if len(xs) == 0:
            return np.ones_like(self.x)
        rng = self.rng
        for _ in range(count):
            k = rng.randint(len(xs))
            x0, y0 = xs[k] * 2 + rng.rand() * 2, ys[k] * 2 + rng.rand() * 2
            ang = math.radians(direction + rng.randn() * 8)
            phase = rng.rand() * 6.3
            pts = []
            steps = 14
            for s in range(steps + 1):
                t = s / steps * length * (0.6 + 0.6 * rng.rand())
                bend = wave * math.sin(phase + t * 0.35)
                px = x0 + t * math.cos(ang) - bend * math.sin(ang)
                py = y0 + t * math.sin(ang) + bend * math.cos(ang)
                pts.append((px * SS, py * SS))
            shade = int(np.clip(128 + rng.randn() * 90 * spread * 2, 0, 255))
            draw.line(pts, fill=shade, width=max(1, int(width * SS)))
        arr = np.asarray(tex, float) / 128.0
        arr = ndimage.gaussian_filter(arr, SS * 0.25)
        return arr

    # -- painting --

    def backdrop(self, top, bottom, vignette=0.25):
        """A studio backdrop: a vertical gradient with darker corners."""
        t = self.y / self.h
        g = top + (bottom - top) * t
        r2 = ((self.x - self.w / 2) / (self.w / 2)) ** 2 + ((self.y - self.h / 2) / (self.h / 2)) ** 2
        g = g * (1 - vignette * np.clip(r2 / 2, 0, 1))
        g = g * (1 + 0.06 * (self.noise(0.08, 0.08, 0, 2) - 0.5))
        self.img = g

    def shadow(self, mask, dx=1.5, dy=2.0, blur=2.5, strength=0.45):
        """Darken what lies under a part about to be painted, offset away from the light."""
        m = ndimage.shift(mask.astype(float), (dy * SS, dx * SS), order=0)
        m = ndimage.gaussian_filter(m, blur * SS)
        self.img *= 1 - strength * m

    def relief(self, mask, depth):
        """Heights of a part inflated like a cushion, rounded over `depth` pixels."""
        d = ndimage.distance_transform_edt(mask) / SS
        t = np.clip(d / depth, 0, 1)
        h = depth * np.sqrt(t * (2 - t))
        return ndimage.gaussian_filter(h, SS * 0.6)

    def paint(
        self,
        mask,
        albedo,
        depth=6.0,
        ambient=0.35,
        diffuse=0.75,
        gloss=0.0,
        cast=0.0,
        bump=None,
        bump_scale=1.0,
        edge=0.0,
    ):
        """Paint a lit part. `albedo` is a number or an array; `bump` adds small relief."""
        if cast:
            self.shadow(mask, strength=cast)
        h = self.relief(mask, depth)
        if bump is not None:
            h = h + bump_scale * bump
        gy, gx = np.gradient(h * SS)
        nx, ny, nz = -gx, -gy, np.ones_like(gx)
        norm = np.sqrt(nx * nx + ny * ny + nz * nz)
        ndl = (nx * LIGHT[0] + ny * LIGHT[1] + nz * LIGHT[2]) / norm
        shade = ambient + diffuse * np.clip(ndl, 0, 1)
        if gloss:
            # Highlight: reflection of the light towards the viewer.
            half = LIGHT + np.array((0, 0, 1.0))
            half = half / np.linalg.norm(half)
            ndh = (nx * half[0] + ny * half[1] + nz * half[2]) / norm
            shade = shade + gloss * np.clip(ndh, 0, 1) ** 40
        value = albedo * shade
        if np.ndim(value) == 0:
            value = np.full_like(self.img, value)
        self.img = np.where(mask, value, self.img)
        if edge:
            # A faint dark rim where the part turns away, so it stays apart from what lies
            # behind it once the picture is small.
            rim = mask & ~ndimage.binary_erosion(mask, iterations=int(SS * 0.7))
            self.darken(rim, edge, 0.3)

    def flat(self, mask, value):
        """Paint a part in one brightness (eye shine, deep shadow lines)."""
        if np.ndim(value) == 0:
            self.img = np.where(mask, value, self.img)
        else:
            self.img = np.where(mask, value, self.img)

    def darken(self, mask, amount, blur=0.6):
        """Soften a shadow or crease into what is already painted."""
        m = ndimage.gaussian_filter(mask.astype(float), blur * SS)
        self.img *= 1 - amount * m

    def lighten(self, mask, amount, blur=0.6):
        m = ndimage.gaussian_filter(mask.astype(float), blur * SS)
        self.img = self.img + (1.0 - self.img) * amount * m

    def eye(self, cx, cy, rx, ry, degrees=0.0, shine=0.95, rim=0.12):
        """A dark glossy eye with a small catch light towards the light."""
        self.darken(self.ellipse(cx, cy, rx * 1.5, ry * 1.6, degrees), 0.35, 0.5)
        self.flat(self.ellipse(cx, cy, rx, ry, degrees), rim)
        self.flat(self.ellipse(cx - rx * 0.3, cy - ry * 0.35, rx * 0.32, ry * 0.32), shine)

    def nose(self, cx, cy, rx, ry, value=0.1):
        """A dark leathery nose with a sheen on top and two nostrils."""
        mask = self.ellipse(cx, cy, rx, ry)
        self.paint(mask, value, depth=min(rx, ry), ambient=0.6, diffuse=0.6, gloss=1.6)
        for side in (-1, 1):
            self.flat(self.ellipse(cx + side * rx * 0.45, cy + ry * 0.3, rx * 0.22, ry * 0.2, side * 30), 0.03)

    # -- output --

    def develop(self, contrast=1.0, gamma=1.0):
        """Box down to the final size, tone it like a print and dither to the brown palette."""
        img = self.img.reshape(self.h, SS, self.w, SS).mean(axis=(1, 3))
        img = np.clip(img, 0, 1.2)
        img = img / (img + 0.6) * 1.6  # soft shoulder for the brightest lights
        img = np.clip(img, 0, 1) ** gamma
        img = 0.5 + (img - 0.5) * contrast
        grain = ndimage.gaussian_filter(self.rng.randn(self.h, self.w), 0.6) * 0.03
        img = np.clip(img + grain, 0, 1)
        return dither(img)


def palette():
    stops = np.array([s for s, _ in RAMP])
    colours = np.array([c for _, c in RAMP], float)
    at = np.linspace(0, 1, TONES)
    return np.stack([np.interp(at, stops, colours[:, k]) for k in range(3)], axis=1).round()


def dither(grey):
    """Floyd-Steinberg error diffusion to the palette's tones, in serpentine order."""
    h, w = grey.shape
    work = grey * (TONES - 1)
    out = np.zeros((h, w), np.uint8)
    for y in range(h):
        xs = range(w) if y % 2 == 0 else range(w - 1, -1, -1)
        step = 1 if y % 2 == 0 else -1
        for x in xs:
            old = work[y, x]
            new = int(np.clip(round(old), 0, TONES - 1))
            out[y, x] = new
            err = old - new
            if 0 <= x + step < w:
                work[y, x + step] += err * 7 / 16
            if y + 1 < h:
                if 0 <= x - step < w:
                    work[y + 1, x - step] += err * 3 / 16
                work[y + 1, x] += err * 5 / 16
                if 0 <= x + step < w:
                    work[y + 1, x + step] += err * 1 / 16
    picture = Image.fromarray(out, mode="P")
    picture.putpalette(palette().astype(np.uint8).reshape(-1).tolist())
    return picture


# ------------------------------------------------------------- greyhound ---


def greyhound():
    c = Canvas(100, 134, SEED + 7)
    c.backdrop(0.3, 0.2, vignette=0.4)
    floor = c.y > 121
    c.img = np.where(floor, 0.38 - 0.1 * (c.y - 121) / 13, c.img)
    c.darken(c.ellipse(66, 128, 38, 4), 0.5, 1.5)
    fawn = 0.58 * c.fur(80, 0.14, 1.2, 0.25)
    pale = 0.9 * c.fur(90, 0.08, 1.2, 0.25)

    tail = c.limb([(90, 112), (95, 122), (86, 128.5), (70, 129.5)], [2.6, 2.2, 1.8, 1.2])
    c.paint(tail, fawn, depth=2, cast=0.3)
    far_leg = c.limb([(59, 98), (57, 112), (56, 123), (51, 127.5)], [4.5, 2.8, 2.3, 2.4])
    c.paint(far_leg, 0.62, depth=2.5)
    # Neck, chest and body as one outline, so the long neck runs into the deep chest.
    trunk = c.blob(
        [(55, 25), (58, 36), (62, 48), (70, 59), (82, 68), (91, 86), (94, 104), (84, 104),
         (74, 95), (64, 103), (55, 104), (48, 95), (44, 80), (43, 66), (41, 52), (37, 40)],
        steps=10,
    )
    chest_light = np.clip((c.y - 56) / 18, 0, 1) * np.clip((58 - c.x) / 8, 0, 1)
    c.paint(trunk, fawn + (pale - fawn) * chest_light, depth=10, cast=0.25)
    c.darken(c.stroke([(60, 60), (64, 72), (63, 86), (58, 96)], 1.2), 0.18, 1.5)
    c.darken(c.stroke([(68, 96), (76, 93), (84, 96)], 1.0), 0.2, 1.2)
    haunch = c.ellipse(80, 107, 14, 18, -25)
    c.paint(haunch, fawn, depth=10, cast=0.35)
    hind = c.limb([(80, 121), (67, 125.5), (56, 127)], [5, 3.4, 3.0])
    c.paint(hind, pale, depth=3, cast=0.3)
    near_leg = c.limb([(50, 94), (47, 110), (45, 122), (39, 127.5)], [5, 3.2, 2.6, 2.9])
    c.paint(near_leg, pale, depth=3, cast=0.35)
    head = c.blob(
        [(54, 20), (46, 15), (36, 16.5), (24, 22.5), (13, 29), (7, 33), (8, 37), (14, 39),
         (24, 39), (36, 37.5), (46, 37), (55, 31)]
    )
    muzzle_dark = np.clip((26 - c.x) / 18, 0, 1)
    c.paint(head, fawn * (1 - 0.3 * muzzle_dark), depth=7, cast=0.35, gloss=0.1)
    c.darken(c.stroke([(33, 19), (27, 21.5), (19, 26)], 0.7), 0.15, 0.8)
    ear = c.blob([(45, 21), (50, 15), (58, 13.5), (63, 16.5), (58, 21), (51, 23.5)])
    c.paint(ear, 0.4, depth=2.5, cast=0.5)
    c.darken(c.stroke([(50, 19), (56, 16.5), (61, 16.5)], 0.6), 0.4, 0.4)
    c.darken(c.stroke([(11, 37.8), (19, 38), (27, 37)], 0.6), 0.6, 0.3)
    c.eye(31, 24.3, 2.3, 1.5, -18)
    c.nose(8.6, 34, 2.4, 2.3)
    return c.develop(contrast=1.1)


def afghan():
    c = Canvas(100, 95, SEED + 1)
    c.backdrop(0.26, 0.18, vignette=0.4)
    cream = 0.86
    # Hair of the neck and shoulders behind the head, falling to the bottom edge.
    mane = c.blob([(56, 24), (74, 20), (92, 30), (100, 50), (100, 95), (40, 95), (46, 70), (50, 44)])
    c.paint(mane, 0.72 * c.strands(mane, 900, 95, 40, 2.5, spread=0.35), depth=12, cast=0.2)
    head = c.blob(
        [(58, 17), (48, 12.5), (36, 14), (25, 21), (14, 30), (6, 36), (5, 40.5), (9, 44),
         (18, 45), (30, 44), (42, 42), (52, 40), (59, 33)]
    )
    mask_dark = np.clip((34 - c.x) / 20, 0, 1) ** 0.8
    c.paint(head, (cream - 0.55 * mask_dark) * c.fur(20, 0.1, 1.5, 0.3), depth=7, cast=0.4)
    c.darken(c.stroke([(8, 43.5), (20, 44), (30, 42.5)], 0.6), 0.5, 0.3)
    c.eye(35, 25.5, 2.4, 1.3, -25)
    c.nose(6.8, 38.2, 2.3, 2.4)
    # The topknot, swept back over the skull.
    topknot = c.blob([(34, 15), (42, 6), (54, 2), (68, 5), (80, 13), (72, 18), (58, 15), (46, 16)])
    c.paint(topknot, (cream - 0.06) * c.strands(topknot, 320, 15, 22, 1.5, spread=0.45), depth=3, cast=0.15)
    # The long ear: a curtain of silky hair from the side of the skull to the bottom.
    ear = c.blob(
        [(50, 20), (58, 17), (66, 22), (70, 36), (73, 52), (78, 70), (82, 86), (84, 95),
         (48, 95), (50, 82), (46, 66), (45, 50), (45, 34)],
        steps=10,
    )
    ear_hair = c.strands(ear, 1400, 92, 34, 3.0, spread=0.45)
    c.paint(ear, cream * ear_hair, depth=9, cast=0.45)
    return c.develop(contrast=1.1)


def spots(c, region, count, rmin, rmax, seed):
    """Round black spots scattered over `region`, none of them touching."""
    rng = np.random.RandomState(seed)
    ys, xs = np.nonzero(region[::SS, ::SS])
    mask = np.zeros_like(region)
    placed = []
    tries = 0
    while len(placed) < count and tries < count * 40:
        tries += 1
        k = rng.randint(len(xs))
        x, y = xs[k] + 0.5, ys[k] + 0.5
        r = rmin + (rmax - rmin) * rng.rand() ** 2
        if any((x - px) ** 2 + (y - py) ** 2 < (r + pr + 1.6) ** 2 for px, py, pr in placed):
            continue
        placed.append((x, y, r))
        mask |= c.ellipse(x, y, r, r * (0.8 + 0.4 * rng.rand()), rng.rand() * 180)
    return mask


def dalmatian():
    c = Canvas(99, 128, SEED + 2)
    c.backdrop(0.36, 0.26, vignette=0.35)
    c.img = np.where(c.y > 112, 0.3 + 0.08 * (c.y - 112) / 16, c.img)
    c.darken(c.ellipse(50, 124, 38, 4), 0.5, 1.5)
    white = 0.9
    body = c.blob([(38, 56), (61, 56), (70, 80), (82, 102), (86, 118), (76, 124), (22, 124), (13, 118), (17, 102), (29, 80)])
    body_spots = spots(c, body, 32, 1.2, 2.8, 21)
    c.paint(body, np.where(body_spots, 0.1, white), depth=14, cast=0.2)
    for x0, x1 in ((39, 37.5), (60, 61.5)):
        leg = c.limb([(x0, 78), (x0 + (x1 - x0) * 0.5, 100), (x1, 119), (x1, 123)], [5.5, 4, 3.6, 4.2])
        leg_spots = spots(c, leg, 5, 0.9, 1.6, int(x0))
        c.paint(leg, np.where(leg_spots, 0.1, white), depth=4, cast=0.4, edge=0.35)
        c.darken(c.stroke([(x1 - 1.5, 122), (x1 - 1.5, 124)], 0.4) | c.stroke([(x1 + 1.5, 122), (x1 + 1.5, 124)], 0.4), 0.4, 0.3)
    neck = c.ellipse(49.5, 55, 14, 13)
    c.paint(neck, np.where(spots(c, neck, 8, 1.0, 2.0, 5), 0.1, white), depth=10, cast=0.3)
    skull = c.ellipse(49.5, 30, 14, 14)
    head_spots = spots(c, skull, 9, 0.8, 1.8, 9) & ~c.ellipse(49.5, 30, 3, 14)
    c.paint(skull, np.where(head_spots, 0.1, white), depth=9, cast=0.3)
    muzzle = c.ellipse(49.5, 43, 8.5, 8.5)
    c.paint(muzzle, np.where(spots(c, muzzle, 5, 0.5, 0.8, 12) & (c.y > 44), 0.2, white), depth=6, cast=0.3)
    for side in (-1, 1):
        ear = c.blob([(49.5 + side * 10, 19), (49.5 + side * 17, 22), (49.5 + side * 19, 32),
                      (49.5 + side * 17, 41), (49.5 + side * 13, 38), (49.5 + side * 11, 28)])
        c.paint(ear, np.where(spots(c, ear, 4, 1.0, 2.0, 30 + side), 0.1, 0.8), depth=3, cast=0.45)
        c.eye(49.5 + side * 6.2, 30.5, 2.1, 1.8)
    c.nose(49.5, 41.5, 3.6, 2.6)
    c.darken(c.stroke([(49.5, 44), (49.5, 46.5)], 0.4), 0.5, 0.3)
    c.darken(c.stroke([(44, 47), (47, 48.5), (49.5, 47), (52, 48.5), (55, 47)], 0.5), 0.5, 0.3)
    return c.develop(contrast=1.05)


def bulldog():
    c = Canvas(112, 128, SEED + 3)
    c.backdrop(0.56, 0.44, vignette=0.35)
    c.img = np.where(c.y > 112, 0.36 + 0.06 * (c.y - 112) / 16, c.img)
    c.darken(c.ellipse(56, 123, 40, 4), 0.5, 1.5)
    # A dark brindle coat: wavy stripes of lighter hair running down the body.
    stripes = c.noise(2.4, 0.35, 96, 2)
    brindle = 0.2 * (1 + 0.55 * np.clip((stripes - 0.5) * 4, 0, 1))
    white = 0.86
    # Haunches bulging at the sides of the seated body, then the broad chest.
    for side in (-1, 1):
        haunch = c.ellipse(56 + side * 30, 106, 15, 16, side * 15)
        c.paint(haunch, brindle, depth=10, cast=0.3, edge=0.3)
        foot = c.ellipse(56 + side * 40, 120, 7, 3.6)
        c.paint(foot, brindle, depth=3, cast=0.3)
    body = c.blob([(40, 62), (72, 62), (86, 78), (90, 100), (84, 118), (56, 121), (28, 118), (22, 100), (26, 78)])
    blaze = c.blob([(50, 66), (62, 66), (66, 78), (63, 94), (56, 104), (49, 94), (46, 78)])
    c.paint(body, np.where(blaze, white, brindle), depth=16, cast=0.25, edge=0.2, gloss=0.25)
    # Short thick front legs, set wide and a little bowed, white socks on the paws.
    for side in (-1, 1):
        x0 = 56 + side * 14
        leg = c.limb([(x0, 84), (x0 + side * 2, 104), (x0 + side * 1, 118), (x0, 122)], [7, 5.5, 5, 6])
        sock = c.y > 114
        c.paint(leg, np.where(sock, white, brindle * 1.25), depth=5, cast=0.6, edge=0.5, gloss=0.3)
        for k in (-2.2, 0, 2.2):
            c.darken(c.stroke([(x0 + k, 120), (x0 + k, 123.5)], 0.35), 0.45, 0.3)
    # The bat ears: very large, upright, wide at the base and round at the tip, open to
    # the front.
    for side in (-1, 1):
        def px(x):
            return 56 + side * x
        ear = c.blob([(px(9), 31), (px(12), 18), (px(16), 8), (px(20.5), 2), (px(26), 0.5), (px(31), 2.5), (px(34), 9), (px(35), 20), (px(32), 30), (px(25), 38), (px(14), 37)])
        c.paint(ear, brindle, depth=4, cast=0.4, edge=0.3)
        inner = c.blob([(px(13.5), 31), (px(15.5), 19), (px(19), 9.5), (px(23.5), 4.5), (px(28), 4.5), (px(31), 9.5), (px(31.5), 20), (px(29), 29), (px(21), 34)])
        hollow = np.clip((c.y - 8) / 26, 0, 1)
        c.paint(inner, 0.62 * (1 - 0.55 * hollow), depth=3, ambient=0.55, diffuse=0.5)
        c.darken(c.ellipse(px(21), 30, 6, 4), 0.6, 1.0)
    # A broad, square head with a flat short face.
    head = c.blob([(56, 21), (70, 21.5), (82, 26), (88, 40), (86, 56), (78, 67), (64, 71), (48, 71), (34, 67), (26, 56), (24, 40), (30, 26), (42, 21.5)])
    c.paint(head, brindle * c.fur(90, 0.05, 1.5, 0.4), depth=12, cast=0.4, gloss=0.35)
    c.lighten(c.stroke([(56, 24), (56, 40)], 1.6), 0.35, 1.2)
    # Folds of skin: the frown between the eyes and the roll over the nose.
    c.darken(c.stroke([(52, 33), (53.5, 40)], 0.5) | c.stroke([(60, 33), (58.5, 40)], 0.5), 0.45, 0.4)
    c.lighten(c.stroke([(45, 48), (50, 45.2), (56, 44.6), (62, 45.2), (67, 48)], 0.9), 0.35, 0.5)
    c.darken(c.stroke([(45, 49.5), (50, 47), (56, 46.4), (62, 47), (67, 49.5)], 0.7), 0.5, 0.4)
    # The flews: two heavy pads under the nose, hanging past the chin.
    for side in (-1, 1):
        pad = c.ellipse(56 + side * 6.5, 59, 8, 6.5)
        c.paint(pad, brindle * 1.1, depth=5, cast=0.35, gloss=0.4)
        c.lighten(c.stroke([(56 + side * 2, 55.5), (56 + side * 7, 54.5), (56 + side * 12, 57)], 0.8), 0.25, 0.6)
    c.darken(c.stroke([(56, 53), (56, 60), (51, 64.5), (45, 63)], 0.6) | c.stroke([(56, 60), (61, 64.5), (67, 63)], 0.6), 0.7, 0.3)
    c.nose(56, 51.5, 5.8, 3.6, value=0.05)
    for side in (-1, 1):
        ex = 56 + side * 13.5
        c.flat(c.ellipse(ex, 42, 4.6, 4.3), 0.5)
        c.eye(ex, 42, 3.8, 3.6, shine=1.0, rim=0.04)
    return c.develop(contrast=1.1)


def ridgeback():
    c = Canvas(134, 100, SEED + 4)
    c.backdrop(0.3, 0.22, vignette=0.35)
    ground = c.y > 74 + 2 * np.sin(c.x / 9)
    c.img = np.where(ground, (0.34 + 0.08 * (c.y - 74) / 26) * c.fur(90, 0.3, 3, 0.6), c.img)
    c.darken(c.ellipse(76, 93, 46, 3.5), 0.5, 1.5)
    wheat = 0.7 * c.fur(10, 0.1, 1.2, 0.3)
    far_front = c.limb([(52, 58), (54, 74), (55, 86), (51, 92)], [4.5, 3, 2.6, 2.8])
    far_hind = c.limb([(98, 58), (104, 70), (104, 80), (101, 91)], [6, 3.5, 2.5, 2.8])
    c.paint(far_front | far_hind, 0.46, depth=3)
    tail = c.limb([(112, 44), (120, 54), (124, 68), (122, 80)], [3.5, 2.8, 2, 1.2])
    c.paint(tail, wheat, depth=2.5, cast=0.3)
    # Neck and body as one outline, the deep chest low in front and the waist tucked up.
    body = c.blob(
        [(29, 12), (37, 19), (46, 31), (62, 35.5), (90, 36), (106, 37), (114, 45), (112, 60),
         (100, 64), (88, 60), (70, 64), (52, 66), (38, 58), (33, 46), (24, 30)]
    )
    c.paint(body, wheat, depth=10, cast=0.25)
    # The ridge: hair growing the wrong way along the spine, two crowns at its front end.
    c.darken(c.stroke([(54, 38.4), (74, 37.8), (96, 38.4)], 1.6), 0.5, 0.5)
    c.lighten(c.stroke([(54, 36.8), (74, 36.2), (96, 36.8)], 0.6), 0.35, 0.3)
    for cx in (55.5, 60):
        c.darken(c.ellipse(cx, 38.4, 1.6, 1.4), 0.3, 0.3)
        c.lighten(c.ellipse(cx - 0.4, 38.0, 0.6, 0.5), 0.5, 0.2)
    c.darken(c.stroke([(46, 42), (52, 52), (50, 62)], 0.8), 0.15, 1.2)
    thigh = c.ellipse(104, 52, 10, 12, 15)
    c.paint(thigh, wheat, depth=8, cast=0.25)
    hind = c.limb([(104, 58), (111, 70), (110, 82), (106, 91.5)], [6.5, 4, 2.8, 3])
    c.paint(hind, wheat, depth=3, cast=0.35, edge=0.25)
    front = c.limb([(44, 56), (43, 72), (42, 86), (38, 92)], [6, 3.4, 2.8, 3])
    c.paint(front, wheat, depth=3, cast=0.35, edge=0.25)
    head = c.blob([(35, 13), (29, 7.5), (21, 7.5), (14, 12), (7, 16.5), (2.5, 20), (2, 24), (5, 27.5), (14, 29), (24, 29.5), (33, 24)])
    muzzle_dark = np.clip((15 - c.x) / 11, 0, 1)
    c.paint(head, wheat * (1 - 0.6 * muzzle_dark), depth=6, cast=0.35)
    ear = c.blob([(25, 10.5), (32, 9.5), (35, 16), (34, 24), (30, 24.5), (27, 17)])
    c.paint(ear, 0.4, depth=2.5, cast=0.45)
    c.eye(18.5, 14.5, 1.9, 1.4, -15)
    c.nose(3.4, 21.5, 2.1, 2.2)
    c.darken(c.stroke([(4.5, 27), (12, 28), (19, 27.5)], 0.5), 0.5, 0.3)
    return c.develop(contrast=1.1)


def basset():
    c = Canvas(100, 128, SEED + 5)
    c.backdrop(0.3, 0.2, vignette=0.35)
    white = 0.9
    tan = 0.5
    chest = c.blob([(20, 86), (50, 76), (80, 86), (96, 108), (104, 134), (-4, 134), (4, 108)])
    c.paint(chest, white * c.fur(90, 0.12, 1.5, 0.3), depth=16, cast=0.2)
    c.darken(c.stroke([(36, 104), (50, 110), (64, 104)], 1.2), 0.2, 1.5)
    skull = c.blob([(50, 12), (62, 16), (68, 30), (66, 46), (50, 50), (34, 46), (32, 30), (38, 16)])
    blaze = np.clip(1 - np.abs(c.x - 50) / 5, 0, 1) * (c.y > 14)
    c.paint(skull, tan + (white - tan) * blaze, depth=9, cast=0.3)
    for k, y in enumerate((22, 25.5)):
        c.darken(c.stroke([(42, y + 2), (46, y), (50, y + 1), (54, y), (58, y + 2)], 0.5), 0.3, 0.4)
    # Long muzzle with hanging flews.
    muzzle = c.blob([(50, 40), (60, 44), (66, 60), (66, 74), (58, 82), (50, 80), (42, 82), (34, 74), (34, 60), (40, 44)])
    c.paint(muzzle, white * c.fur(90, 0.08, 1.5, 0.3), depth=9, cast=0.3)
    c.darken(c.stroke([(50, 72), (50, 76), (44, 80), (38, 76)], 0.6) | c.stroke([(50, 76), (56, 80), (62, 76)], 0.6), 0.55, 0.4)
    c.nose(50, 68, 6, 4.4)
    # Sad eyes: a droop of red lower lid under each, and tan brows.
    for side in (-1, 1):
        cx = 50 + side * 9
        c.darken(c.ellipse(cx, 38, 5, 3.5), 0.25, 0.8)
        c.flat(c.ellipse(cx + side * 0.5, 40.5, 3.2, 1.8, side * 15), 0.3)
        c.eye(cx, 38.5, 2.3, 1.7, side * 12)
        c.darken(c.stroke([(cx - side * 3, 34.5), (cx, 33.5), (cx + side * 4, 35)], 0.6), 0.3, 0.5)
        # Ears longer than the head, hanging in soft folds down to the chest.
        ear = c.blob([(50 + side * 14, 20), (50 + side * 22, 24), (50 + side * 30, 46), (50 + side * 33, 76),
                      (50 + side * 31, 100), (50 + side * 24, 106), (50 + side * 18, 98), (50 + side * 15, 74),
                      (50 + side * 15, 48)])
        fold = 1 - 0.25 * np.exp(-((c.x - (50 + side * 22)) / 2.5) ** 2)
        c.paint(ear, 0.4 * fold * c.fur(90, 0.08, 1.5, 0.3), depth=6, cast=0.45)
    return c.develop(contrast=1.1)


def feathered(c, mask, reach, degrees):
    """`mask` with a fringe of long hair: wisps reaching up to `reach` pixels beyond its edge."""
    near = ndimage.distance_transform_edt(~mask) / SS
    wisps = c.noise(2.2, 0.15, degrees, 2)
    return mask | (near < reach * np.clip((wisps - 0.4) * 3, 0, 1))


def golden():
    c = Canvas(100, 116, SEED + 6)
    c.backdrop(0.22, 0.14, vignette=0.4)
    gold = 0.53
    pale = 0.62
    ear_tone = 0.27
    # Shoulders and chest: a smooth coat, the feathering of the neck hanging down the front.
    chest = feathered(c, c.blob([(36, 62), (64, 60), (82, 70), (92, 92), (98, 118), (4, 118), (12, 96), (22, 76)]), 2.5, 100)
    front = np.clip(1 - np.abs(c.x - 44) / 26, 0, 1) * np.clip((c.y - 70) / 20, 0, 1)
    locks = c.strands(chest, 200, 96, 34, 1.2, width=1.0, spread=0.1)
    side = 1 - 0.3 * np.clip((c.x - 50) / 40, 0, 1)
    c.paint(chest, (gold + (pale - gold) * front) * side * c.fur(95, 0.08, 0.7, 0.2) * locks, depth=18, cast=0.25)
    for x0 in (33, 41, 49, 57):
        c.darken(c.stroke([(x0, 80), (x0 - 2, 90), (x0 + 1, 100), (x0 - 1, 112)], 0.8), 0.1, 1.2)
    # The far ear, mostly hidden behind the skull on the left.
    far_ear = c.blob([(38, 13), (44, 14), (41, 28), (37, 40), (30, 46), (26, 40), (29, 24)])
    c.paint(far_ear, ear_tone * c.fur(95, 0.15, 1.2, 0.3), depth=4, cast=0.3, edge=0.3)
    # Skull and muzzle in one outline: a broad head, a clear stop, and a moderately long
    # straight muzzle reaching out to the left.
    head = c.blob(
        [(54, 6), (68, 8), (78, 16), (82, 30), (81, 46), (75, 58), (64, 67), (50, 70),
         (38, 66), (28, 62), (18, 59), (11, 55.5), (8.5, 47), (9.5, 40), (16, 37.5), (26, 35.5),
         (33, 32), (36, 24), (42, 12)],
        steps=10,
    )
    muzzle = c.blob([(36, 32), (26, 35.5), (14, 38), (10, 44), (12, 54), (30, 60), (46, 60), (49, 48), (44, 36)])
    under = np.clip((c.y - 52) / 10, 0, 1) * (c.x < 52)
    c.paint(head, gold * (1 - 0.3 * under) * c.fur(80, 0.05, 1.6, 0.5), depth=12, cast=0.45,
            bump=c.relief(muzzle, 5), bump_scale=0.5)
    c.darken(c.ellipse(52, 71, 18, 4), 0.4, 1.5)
    c.darken(c.stroke([(44, 18), (42, 26), (39, 33)], 0.8), 0.2, 0.9)
    # Closed lips in a soft smile, turning up at the corner.
    c.darken(c.stroke([(12, 47), (12, 54)], 0.5) | c.stroke([(12, 54), (22, 57), (32, 58), (42, 57), (47, 54)], 0.7), 0.7, 0.35)
    c.darken(c.stroke([(47, 54), (49.5, 51.5)], 0.5), 0.5, 0.3)
    c.nose(12.5, 43, 5, 4, value=0.06)
    c.eye(39.5, 31.5, 2.7, 2.3, -15, rim=0.04)
    c.eye(56, 31.5, 3.2, 2.6, 8, rim=0.04)
    # The near ear drops beside the cheek, darker, its edge feathered.
    ear = c.blob([(66, 12), (75, 12), (82, 19), (87, 34), (88, 52), (84, 68), (76, 76), (70, 68), (68, 50), (66, 28)])
    ear = ear | (feathered(c, ear, 2.0, 95) & (c.y > 34))
    c.paint(ear, ear_tone * c.strands(ear, 300, 92, 16, 1.2, width=0.6, spread=0.2), depth=6, cast=0.6, edge=0.3)
    return c.develop(contrast=1.15)


def hound():
    c = Canvas(100, 137, SEED + 8)
    # A corridor of the levels: pale walls, a light panel in the ceiling, a damp carpet.
    vx, vy = 50, 44
    c.backdrop(0.62, 0.52, vignette=0.6)
    c.img *= 1 - 0.35 * np.clip(np.abs(c.x - vx) / 50, 0, 1)
    carpet = c.y > vy + 0.55 * np.abs(c.x - vx)
    c.img = np.where(carpet, (0.18 + 0.2 * (c.y - vy) / 87) * c.fur(0, 0.2, 3, 0.8), c.img)
    ceiling = c.y < vy - 0.75 * np.abs(c.x - vx)
    c.img = np.where(ceiling, 0.5 + 0.3 * (c.y < 8), c.img)
    c.lighten(c.polygon([(40, 0), (60, 0), (58, 4), (42, 4)]), 0.8, 0.5)
    c.darken(c.ellipse(50, 128, 46, 8), 0.7, 2.5)
    black = 0.1
    skin = 0.4
    # The hunched back: dog haunches raised high behind the shoulders, under long hair.
    for side in (-1, 1):
        haunch = c.ellipse(50 + side * 18, 62, 12, 13, side * 30)
        c.paint(haunch, black * c.fur(80, 0.3, 2, 0.4), depth=8)
        hind = c.limb([(50 + side * 24, 66), (50 + side * 38, 88), (50 + side * 40, 110), (50 + side * 44, 122)], [6, 3.6, 2.4, 2.6])
        c.paint(hind, black * 1.3, depth=3, cast=0.2)
    back = feathered(c, c.blob([(22, 72), (29, 56), (40, 47), (50, 45), (60, 47), (71, 56), (78, 72), (74, 90), (50, 98), (26, 90)]), 3, 92)
    c.paint(back, 0.13 * c.strands(back, 700, 92, 22, 1.5, spread=0.6), depth=12, cast=0.3)
    # Long human arms, elbows jutting out like a spider's, bony hands clawing at the carpet.
    arms = (
        (-1, [(30, 72), (14, 88), (16, 108), (22, 121)]),
        (1, [(70, 72), (87, 86), (86, 106), (79, 120)]),
    )
    for side, path in arms:
        arm = c.limb(path, [5.5, 3, 2.6, 2.2])
        c.paint(arm, skin * c.fur(90, 0.15, 2, 0.4), depth=3.5, cast=0.45, edge=0.4)
        ex, ey = path[1]
        c.lighten(c.ellipse(ex - side * 0.5, ey - 1, 1.8, 2.4), 0.35, 0.5)
        hx, hy = path[3]
        palm = c.ellipse(hx, hy + 2, 4.2, 2.6)
        c.paint(palm, skin * 0.9, depth=2, cast=0.4)
        for k in range(5):
            spread = (k - 2) * 2.2
            finger = c.limb([(hx + spread * 0.6, hy + 2.5), (hx + spread * 1.1, hy + 6), (hx + spread * 1.5, hy + 9.5)], [0.9, 0.7, 0.45])
            c.paint(finger, skin * 0.85, depth=0.8, cast=0.5)
            tip = (hx + spread * 1.5, hy + 9.5)
            c.flat(c.limb([tip, (tip[0] + spread * 0.15, tip[1] + 2.2)], [0.5, 0.15]), 0.9)
    # Hair hanging from the crown to the floor, behind the head.
    hair = feathered(c, c.blob([(50, 56), (62, 60), (66, 74), (67, 96), (64, 110), (50, 108), (36, 110), (33, 96), (34, 74), (38, 60)]), 9, 90)
    c.paint(hair, 0.1 * c.strands(hair, 800, 91, 36, 1.0, spread=0.7), depth=4, cast=0.5)
    # The face: human, gaunt and grey, tilted, pushed low and forward.
    face = c.blob([(50, 64), (57, 66), (60, 74), (58, 84), (53, 92), (48, 92.5), (43, 86), (40, 76), (43, 67)])
    c.paint(face, skin * 1.05, depth=5, cast=0.45)
    c.darken(c.ellipse(44.5, 82, 3, 5, 10) | c.ellipse(56, 82, 2.6, 5, -10), 0.35, 1.0)
    c.darken(c.ellipse(45.5, 74.5, 4, 3) | c.ellipse(55, 74, 3.6, 2.8), 0.7, 0.8)
    # Hair parted in the middle and plastered over the brow.
    crown = c.blob([(38, 82), (39, 66), (44, 60), (50, 57.5), (56, 60), (61, 66), (62, 82), (58, 72), (55, 69), (51, 67.5), (49, 67.5), (45, 69), (42, 72)])
    c.paint(crown, 0.11 * c.strands(crown, 200, 95, 12, 0.8, spread=0.6), depth=3, cast=0.5)
    # A wide grin stretched past the cheeks, full of long fangs.
    mouth = c.blob([(42.5, 84), (50, 85.5), (58, 83.5), (56, 88.5), (50, 90), (45, 88.5)])
    c.flat(mouth, 0.02)
    for k in range(6):
        tx = 44 + k * 2.4
        top = 84.6 + 0.15 * abs(k - 2.5)
        long = 3.2 if k in (0, 5) else 1.9
        c.flat(c.polygon([(tx - 0.8, top), (tx + 0.8, top), (tx, top + long)]), 0.92)
        c.flat(c.polygon([(tx - 0.7, 89.4), (tx + 0.7, 89.4), (tx + 0.2, 89.4 - long * 0.7)]), 0.85)
    # Strands fallen across the face.
    for x0, x1 in ((44, 40), (48.5, 46), (58, 61)):
        c.darken(c.stroke([(x0 + 1, 63), (x0, 72), (x1 + 1, 84), (x1, 96)], 0.7), 0.85, 0.25)
    # Eyes glowing out of the dark sockets.
    for ex, ey in ((45.5, 74.5), (55, 74)):
        c.lighten(c.ellipse(ex, ey, 4, 3), 0.6, 1.6)
        c.flat(c.ellipse(ex, ey, 1.6, 1.1), 1.0)
    return c.develop(contrast=1.15)


def preview(picture, path, scale=4):
    rgb = picture.convert("RGB")
    rgb.resize((rgb.width * scale, rgb.height * scale), Image.NEAREST).save(path)


PICTURES = {
    "dog-afghan.png": afghan,
    "dog-dalmatian.png": dalmatian,
    "dog-bulldog.png": bulldog,
    "dog-ridgeback.png": ridgeback,
    "dog-basset.png": basset,
    "dog-golden.png": golden,
    "dog-greyhound.png": greyhound,
    "dog-hound.png": hound,
}


def main(argv):
    out = argv[1] if len(argv) > 1 else OUT
    only = argv[2:]
    os.makedirs(out, exist_ok=True)
    for name, draw in PICTURES.items():
        if only and name not in only:
            continue
        path = os.path.join(out, name)
        draw().save(path, optimize=True)
        print(path)


if __name__ == "__main__":
    main(sys.argv)
