// Starts a program and watches the X screen: prints, in milliseconds after the start, when
// the window manager first lists a new window and when every sample point has turned the
// page's first colour (black), then the program's process id. Leaves the program running.
//   screen_probe TIMEOUT_MS X1,Y1 [X2,Y2 ...] -- PROGRAM [ARGS...]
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

int main(int argc, char **argv) {
  int timeout = atoi(argv[1]);
  int xs[16], ys[16], points = 0, i = 2;
  for (; i < argc && strcmp(argv[i], "--") != 0 && points < 16; ++i, ++points) sscanf(argv[i], "%d,%d", &xs[points], &ys[points]);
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
  double window = -1, pixels = -1;
  while (now_ms() - start < timeout && (window < 0 || pixels < 0)) {
    if (window < 0 && managed_windows(d, root, list) > before) window = now_ms() - start;
    if (window >= 0 && pixels < 0) {
      int black = 1;
      for (int p = 0; p < points && black; ++p) {
        XImage *image = XGetImage(d, root, xs[p], ys[p], 1, 1, AllPlanes, ZPixmap);
        if (!image) return 2;
        black = (XGetPixel(image, 0, 0) & 0xffffff) == 0;
        XDestroyImage(image);
      }
      if (black) pixels = now_ms() - start;
    }
    usleep(2000);
  }
  if (pixels < 0)
    for (int p = 0; p < points; ++p) {
      XImage *image = XGetImage(d, root, xs[p], ys[p], 1, 1, AllPlanes, ZPixmap);
      fprintf(stderr, "screen_probe: %d,%d is #%06lx\n", xs[p], ys[p], image ? XGetPixel(image, 0, 0) & 0xffffff : 0);
      if (image) XDestroyImage(image);
    }
  printf("%.1f %.1f %d\n", window, pixels, (int)pid);
  return 0;
}
