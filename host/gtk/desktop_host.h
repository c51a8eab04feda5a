// The desktop application: one GTK window holding a web view that runs the page from the embedded
// files, with the command channel and the bridge on the ruvex: scheme.
#pragma once

#include "host/web/embedded_files.h"

namespace ruvex {

// Opens the window and runs until it is closed. Returns the process's exit status; when the window
// or the web view cannot be made it prints "error while running the app" and returns non-zero.
int runDesktopApp(const EmbeddedFiles& files);

}  // namespace ruvex
