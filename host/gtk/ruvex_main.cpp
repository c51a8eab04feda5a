// ruvex: the desktop application. It takes no command line.
#include "host/gtk/desktop_host.h"

int main() {
  return ruvex::runDesktopApp(ruvex::pageFiles());
}
