// The seam between the platform-neutral host and a windowing backend. A backend owns the
// window, the web view, serving of the assets, the bridge and the single-instance hand-over;
// the core decides what the program is and what commands mean.
#pragma once

#include <cstddef>
#include <functional>
#include <stdexcept>

#include "app_config.hpp"
#include "app_context.hpp"

namespace duskvane {

// A window or web view could not be made, or the start-up hook failed.
struct PlatformError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class Platform {
 public:
  virtual ~Platform() = default;

  // Creates the application with the platform's defaults and registers the hooks:
  // single instance with the second-launch hook, the command handler, the close-request
  // hook and the start-up hook.
  virtual void createApplication(const AppConfig& config) = 0;

  // Runs `work` on a new thread with the given stack size and waits for it. Returns false
  // if the thread could not be created.
  virtual bool runOnThread(std::size_t stackBytes, const std::function<void()>& work) = 0;

  // Creates the windows from their records, runs the start-up hook and the event loop.
  // Returns the exit status; throws PlatformError if the application cannot run.
  virtual int run(const AppContext& context) = 0;
};

inline constexpr std::size_t kContextThreadStack = 8u * 1024u * 1024u;

// The whole start-up, in order; returns the process's exit status.
int runHost(Platform& platform);

}  // namespace duskvane
