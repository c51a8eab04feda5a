// The desktop application: one GTK window holding a web view that runs the page from the embedded
// files, with the command channel and the bridge on the ruvex: scheme.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>
#include <vector>

#include "host/web/embedded_files.h"

namespace ruvex {

// Files dragged from another program onto the window, as the page hears of them. The toolkit's drag
// signals drive it; a probe may drive it directly where no other program can drag (a compositor
// without input devices).
class DropTarget {
 public:
  virtual ~DropTarget() = default;
  // Files are over the window (true) or have left it (false); the page hears each change once.
  virtual void hover(bool on) = 0;
  // Files were dropped: hover off, then the local paths among `uris` (file: URIs; others are left out).
  virtual void drop(const std::vector<std::string>& uris) = 0;
};

// A hook for the window's tests, linked into test programs only: it is told once the start page has
// loaded, may look at the window, run scripts in the page and drop files on it, and closes the window
// when done.
class DesktopProbe {
 public:
  virtual ~DesktopProbe() = default;
  // Called once, when the window and its web view are made and before they are shown; `startedUs`
  // is the monotonic time runDesktopApp began at.
  virtual void windowCreated(GtkWindow* /*window*/, gint64 /*startedUs*/) {}
  // Called once, when the start page first finished loading; `startupMs` counts from the start of
  // runDesktopApp. `drops` lasts as long as the window.
  virtual void startPageLoaded(GtkWindow* window, WebKitWebView* view, DropTarget& drops,
                               double startupMs) = 0;
};

// Opens the window and runs until it is closed. Returns the process's exit status; when the window
// or the web view cannot be made it prints "error while running the app" and returns non-zero. With
// a probe, the page's console messages also go to standard output.
int runDesktopApp(const EmbeddedFiles& files, DesktopProbe* probe = nullptr);

}  // namespace ruvex
