#!/usr/bin/python3
# Saves the whole X screen ($DISPLAY) as a PNG, once two grabs a moment apart agree, so a
# frame still on its way to the screen is not caught half drawn; a screen that keeps moving
# is saved as it last stood, with a word on stderr.
#   grab_screen.py OUT.png
import os
import sys
import time

from PIL import ImageGrab


def grab():
    return ImageGrab.grab(xdisplay=os.environ["DISPLAY"])


image = grab()
for _ in range(20):
    time.sleep(0.15)
    again = grab()
    if again.tobytes() == image.tobytes():
        break
    image = again
else:
    print("grab_screen.py: the screen kept changing; saved as it last stood", file=sys.stderr)
image.save(sys.argv[1])
