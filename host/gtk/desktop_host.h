// The desktop application: one GTK window holding a web view that runs the page from the embedded
// files, with the command channel and the bridge on the ruvex: scheme.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "host/web/embedded_files.h"

namespace ruvex {

// A hook for the window's tests, linked into test programs only: it is told once the start page has
// loaded, may look at the window and run scripts in the page, and closes the window when done.
class DesktopProbe {
 public:
  virtual ~DesktopProbe() = default;
  // Called once, when the start page first finished loading; `startupMs` counts from the start of
  // runDesktopApp.
  virtual void startPageLoaded(GtkWindow* window, WebKitWebView* view, double startupMs) = 0;
};

// Opens the window and runs until it is closed. Returns the process's exit status; when the window
// or the web view cannot be made it prints "error while running the app" and returns non-zero. With
// a probe, the page's console messages also go to standard output.
int runDesktopApp(const EmbeddedFiles& files, DesktopProbe* probe = nullptr);

}  // namespace ruvex
