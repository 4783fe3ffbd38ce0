// The program takes no options: everything it needs is built in.
#include "gtk_host.hpp"

int main() {
  duskvane::gtk::GtkPlatform platform;
  return duskvane::runHost(platform);
}
