// Starts a program and watches the X screen: prints, in milliseconds after the start, when
// the window manager first lists a new window, when every sample point has turned the
// page's first colour (black), and when a colour first shows inside a region (the first
// screen the page's start-up handlers put up); then the program's process id. Leaves the
// program running.
//   screen_probe TIMEOUT_MS X,Y [X,Y ...] X,Y,W,H,RRGGBB -- PROGRAM [ARGS...]
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

static double now_ms(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1000.0 + t.tv_nsec / 1e6;
}

static unsigned long managed_windows(Display *d, Window root, Atom list) {
  Atom type;
  int format;
  unsigned long count = 0, after;
  unsigned char *data = NULL;
  if (XGetWindowProperty(d, root, list, 0, 4096, False, XA_WINDOW, &type, &format, &count, &after, &data) != Success)
    return 0;
  if (data) XFree(data);
  return count;
}

static unsigned long pixel_at(Display *d, Window root, int x, int y) {
  XImage *image = XGetImage(d, root, x, y, 1, 1, AllPlanes, ZPixmap);
  if (!image) exit(2);
  unsigned long value = XGetPixel(image, 0, 0) & 0xffffff;
  XDestroyImage(image);
  return value;
}

static int region_shows(Display *d, Window root, const int *r, unsigned long colour) {
  XImage *image = XGetImage(d, root, r[0], r[1], r[2], r[3], AllPlanes, ZPixmap);
  if (!image) exit(2);
  int found = 0;
  for (int y = 0; y < r[3] && !found; ++y)
    for (int x = 0; x < r[2] && !found; ++x) found = (XGetPixel(image, x, y) & 0xffffff) == colour;
  XDestroyImage(image);
  return found;
}

int main(int argc, char **argv) {
  if (argc < 5) return 2;
  int timeout = atoi(argv[1]);
  int xs[16], ys[16], points = 0, region[4] = {0, 0, 0, 0}, i = 2;
  unsigned long colour = 0;
  for (; i < argc && strcmp(argv[i], "--") != 0; ++i) {
    if (sscanf(argv[i], "%d,%d,%d,%d,%lx", &region[0], &region[1], &region[2], &region[3], &colour) == 5) continue;
    if (points < 16 && sscanf(argv[i], "%d,%d", &xs[points], &ys[points]) == 2) ++points;
  }
  if (i >= argc - 1 || region[2] <= 0) return 2;
  char **program = argv + i + 1;
  Display *d = XOpenDisplay(NULL);
  if (!d) return 2;
  Window root = DefaultRootWindow(d);
  Atom list = XInternAtom(d, "_NET_CLIENT_LIST", False);
  unsigned long before = managed_windows(d, root, list);
  double start = now_ms();
  pid_t pid = fork();
  if (pid == 0) {
    // The program's output is not ours to pass on: whoever reads ours waits for its end.
    freopen("/dev/null", "w", stdout);
    freopen("/dev/null", "w", stderr);
    execvp(program[0], program);
    _exit(127);
  }
  double window = -1, pixels = -1, shown = -1;
  while (now_ms() - start < timeout && (window < 0 || pixels < 0 || shown < 0)) {
    if (window < 0 && managed_windows(d, root, list) > before) window = now_ms() - start;
    if (window >= 0 && pixels < 0) {
      int black = 1;
      for (int p = 0; p < points && black; ++p) black = pixel_at(d, root, xs[p], ys[p]) == 0;
      if (black) pixels = now_ms() - start;
    }
    if (window >= 0 && shown < 0 && region_shows(d, root, region, colour)) shown = now_ms() - start;
    usleep(2000);
  }
  if (pixels < 0)
    for (int p = 0; p < points; ++p)
      fprintf(stderr, "screen_probe: %d,%d is #%06lx\n", xs[p], ys[p], pixel_at(d, root, xs[p], ys[p]));
  if (shown < 0) fprintf(stderr, "screen_probe: #%06lx never showed in the region\n", colour);
  printf("%.1f %.1f %.1f %d\n", window, pixels, shown, (int)pid);
  return 0;
}
