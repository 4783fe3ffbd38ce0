#!/usr/bin/env bash
# Inside the fresh root, on an Xvfb display: the README's play command with a window
# manager, until the wizard is on screen; then the window manager's close, and exit status 0.
#   play_in_root.sh SOURCE_DIR
set -euo pipefail
cd "$1"
openbox >/dev/null 2>&1 &
wm=$!
for _ in $(seq 50); do wmctrl -m >/dev/null 2>&1 && break; sleep 0.1; done
bash scripts/play.sh >/tmp/play.out 2>&1 &
play=$!
for _ in $(seq 600); do
  wmctrl -l | grep -q ' duskvaneos$' && break
  kill -0 "$play" 2>/dev/null || { cat /tmp/play.out; echo "play.sh ended before a window showed"; exit 1; }
  sleep 0.2
done
wmctrl -l | grep -q ' duskvaneos$' || { cat /tmp/play.out; echo "no game window"; exit 1; }
# The wizard stands over a picture of many colours; a blank or half-drawn screen has few.
/usr/bin/python3 - <<'PY'
import os, time
from PIL import ImageGrab
for _ in range(150):
    image = ImageGrab.grab(xdisplay=os.environ["DISPLAY"]).convert("RGB")
    if len(set(image.getdata())) > 500:
        image.save("/tmp/wizard.png")
        break
    time.sleep(0.2)
else:
    raise SystemExit("the wizard never came on screen")
PY
wmctrl -c duskvaneos
status=0
wait "$play" || status=$?
kill "$wm" 2>/dev/null || true
cat /tmp/play.out
echo "play.sh ended with status $status"
[ "$status" -eq 0 ]
