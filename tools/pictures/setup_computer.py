#!/usr/bin/python3
"""Draw the set-up wizard's picture of the computer being set up.

A beige personal computer: the monitor, whose screen shows two windows,
stands on the system unit, which has its power and drive lights lit and an
installation disk in its drive. In front of it lie three more disks and the
white carrier bag the package came in, printed with the company emblem.

Run from anywhere with the system interpreter:

    /usr/bin/python3 tools/pictures/setup_computer.py [ROOT]

It writes src/setup/pictures/setup.png under ROOT (default: this
repository). Output is deterministic: same code, same bytes.
"""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from wizard_art import (  # noqa: E402
    BEIGE, BLACK, BLUE, BROWN, CYAN, GREEN, LIGHT_GREY, MID_GREY, RED, REPO,
    WHITE, YELLOW, canvas, flat, line, mini_emblem, oval, paste_emblem, place,
    poly, rect, rrect, save)

NAME = "setup.png"


def window(draw, box, title_colour, title_h=11):
    """A little window on the monitor: title bar with a close box, then body."""
    x0, y0, x1, y1 = box
    rect(draw, box, WHITE)
    rect(draw, (x0, y0, x1, y0 + title_h), title_colour)
    rect(draw, (x0 + 5, y0 + 3, x0 + 11, y0 + title_h - 3), WHITE, width=2)
    return x0 + 3, y0 + title_h + 1, x1 - 3, y1 - 3  # the inside of the body


def monitor(draw):
    # Casing, with the lower right edge in a second tone for depth.
    rrect(draw, (28, 8, 228, 172), 10, BEIGE)
    flat(draw, [(222, 16), (225, 16), (225, 169), (36, 169), (36, 166), (222, 166)],
         LIGHT_GREY)
    # Bezel and screen.
    rrect(draw, (42, 20, 214, 142), 6, MID_GREY)
    rrect(draw, (50, 27, 206, 135), 5, CYAN)

    # Back window: a letter, drawn as lines of text.
    x0, y0, x1, y1 = window(draw, (58, 35, 154, 104), MID_GREY)
    for i, length in enumerate((70, 82, 56, 76, 40)):
        y = y0 + 6 + i * 9
        if y + 2 < y1:
            line(draw, [(x0 + 5, y), (x0 + 5 + length, y)], width=2, fill=MID_GREY)

    # Front window: two folder icons.
    x0, y0, x1, y1 = window(draw, (110, 68, 199, 128), BLUE)
    for fx in (x0 + 10, x0 + 46):
        poly(draw, [(fx, y0 + 10), (fx + 10, y0 + 10), (fx + 13, y0 + 14),
                    (fx + 26, y0 + 14), (fx + 26, y0 + 32), (fx, y0 + 32)],
             YELLOW, width=2)

    # Chin: the maker's badge and two control knobs.
    mini_emblem(draw, 58, 156, 9)
    rect(draw, (72, 151, 118, 160), BEIGE, width=2)
    line(draw, [(76, 155), (114, 155)], width=2, fill=MID_GREY)
    oval(draw, (176, 148, 190, 162), MID_GREY, width=2)
    oval(draw, (196, 148, 210, 162), MID_GREY, width=2)

    # Neck down to the system unit.
    poly(draw, [(102, 169), (154, 169), (164, 184), (92, 184)], LIGHT_GREY)


def system_unit(draw, img):
    rect(draw, (10, 181, 246, 276), BEIGE)
    flat(draw, [(240, 184), (243, 184), (243, 273), (13, 273), (13, 270), (240, 270)],
         LIGHT_GREY)

    # Trim line along the front.
    line(draw, [(12, 240), (240, 240)], width=2, fill=MID_GREY)

    # Drive bay and its slot.
    rect(draw, (22, 194, 136, 226), LIGHT_GREY)
    rect(draw, (32, 204, 114, 212), BLACK)
    rect(draw, (118, 204, 130, 212), MID_GREY, width=2)  # eject button

    # The installation disk sticking out of the slot towards us, seen from
    # a little above, so its label shows foreshortened.
    disk = [(38, 210), (108, 210), (116, 252), (30, 252)]
    poly(draw, disk, BLUE)
    label = [(46, 222), (100, 222), (105, 249), (41, 249)]
    poly(draw, label, WHITE, width=2)
    mini_emblem(draw, 57, 236, 11, squash=0.8)
    for y, x0, x1 in ((231, 70, 96), (240, 71, 98)):
        line(draw, [(x0, y), (x1, y)], width=2, fill=MID_GREY)
    line(draw, [(36, 212), (110, 212)], width=3)  # the slot's lower lip

    # Power and drive lights with their button.
    oval(draw, (146, 198, 158, 210), GREEN, width=2)
    oval(draw, (164, 198, 176, 210), RED, width=2)
    rect(draw, (146, 216, 176, 226), MID_GREY, width=2)

    # Ventilation slots.
    for x in range(192, 236, 8):
        line(draw, [(x, 196), (x, 226)], width=3)


def bag(draw, img):
    """The white carrier bag with the emblem on it."""
    # Rope handles behind the front edge.
    draw.arc((174, 206, 222, 262), 180, 360, fill=BLACK, width=4)
    draw.arc((180, 214, 232, 268), 180, 360, fill=BLACK, width=4)
    # Side gusset, then the front face.
    poly(draw, [(228, 240), (248, 234), (248, 364), (228, 374)], LIGHT_GREY)
    poly(draw, [(160, 240), (230, 240), (230, 374), (160, 374)], WHITE)
    line(draw, [(238, 237), (238, 368)], width=2, fill=MID_GREY)
    paste_emblem(img, 195, 302, 52, variant="icon")


DISK_BODY = [(-30, -31), (23, -31), (30, -24), (30, 31), (-30, 31)]
SHUTTER = [(-15, -31), (15, -31), (15, -6), (-15, -6)]
WINDOW = [(2, -27), (10, -27), (10, -11), (2, -11)]
LABEL = [(-23, 2), (23, 2), (23, 31), (-23, 31)]
HOLE = [(-26, -28), (-20, -28), (-20, -22), (-26, -22)]


def floppy(draw, cx, cy, angle, colour):
    """A 3.5 inch disk: shutter at the top, label at the bottom."""
    def put(points):
        return place(points, cx, cy, angle)

    poly(draw, put(DISK_BODY), colour)
    poly(draw, put(SHUTTER), LIGHT_GREY, width=2)
    flat(draw, put(WINDOW), BROWN)
    poly(draw, put(HOLE), BLACK, width=1)
    poly(draw, put(LABEL), WHITE, width=2)
    ex, ey = put([(-13, 15)])[0]
    mini_emblem(draw, ex, ey, 9, angle=angle)
    for y in (11, 19):
        line(draw, put([(-2, y), (17, y)]), width=2, fill=MID_GREY)


def render():
    img, draw = canvas()
    monitor(draw)
    system_unit(draw, img)
    bag(draw, img)
    floppy(draw, 46, 318, -14, RED)
    floppy(draw, 94, 330, 3, GREEN)
    floppy(draw, 140, 342, 16, YELLOW)
    return img


def main(argv):
    root = argv[1] if len(argv) > 1 else REPO
    print(save(render(), root, NAME))


if __name__ == "__main__":
    main(sys.argv)
