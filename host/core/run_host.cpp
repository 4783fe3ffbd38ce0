/*
 * Runs the start-up in order: the application, then the context on a large-stack thread, then the
 * event loop, turning failures into exit statuses.
 */
#include <cstdio>
#include <optional>
#include <string>

#include "platform.hpp"

namespace duskvane {

int runHost(Platform& platform) {
  platform.createApplication(appConfig());

  std::optional<AppContext> context;
  std::string panic;
  // The call waits for the work, so the locals captured by reference outlive it.
  bool started = platform.runOnThread(kContextThreadStack, [&] {
    // An exception that left the thread's function would terminate the process, so its text is
    // carried out instead.
    try {
      context = buildAppContext();
    } catch (const std::exception& e) {
      panic = e.what();
    } catch (...) {
      panic = "unknown error";
    }
  });
  if (!started) {
    std::fputs("unable to create thread with 8MiB stack\n", stderr);
    return 1;
  }
  if (!context) {
    std::fprintf(stderr, "creating the generated application context panicked: %s\n", panic.c_str());
    return 101;
  }

  try {
    return platform.run(*context);
  } catch (const PlatformError& e) {
    std::fprintf(stderr, "failed to run app: %s\n", e.what());
    return 1;
  }
}

}  // namespace duskvane
