// The ruvex: scheme: the page and its commands share one origin, ruvex://app. A request for
// ruvex://app/ipc/<command> goes to the command lanes (disk commands one at a time in arrival order
// on the disk thread, the rest on workers) or, for the window's own commands, runs on the window's
// thread; every other path is one of the embedded files. Every answer is handed back to WebKit on
// the window's thread, and every call is counted in the window's close sequence so that closing
// waits for the page's last calls.
#pragma once

#include <webkit2/webkit2.h>

#include <string_view>

#include "host/gtk/host_commands.h"
#include "host/web/app_commands.h"
#include "host/web/close_sequence.h"
#include "host/web/command_lanes.h"
#include "host/web/embedded_files.h"
#include "host/web/page_routes.h"

namespace ruvex {

inline constexpr char kScheme[] = "ruvex";
inline constexpr std::string_view kRoot = "ruvex://app";
inline constexpr char kStartPage[] = "ruvex://app/index.html";

class SchemeTransport {
 public:
  // Every reference must outlive the transport; the transport must outlive the web context's use of
  // the scheme (the window's life).
  SchemeTransport(const EmbeddedFiles& files, HostCommands& hostCommands, CloseSequence& calls);
  SchemeTransport(const SchemeTransport&) = delete;
  SchemeTransport& operator=(const SchemeTransport&) = delete;

  // Registers the scheme, as a secure one, on `context`.
  void registerOn(WebKitWebContext* context);

  // Where the window records the files and folders it hands to the page (drops).
  ScopedBackend& scope() { return commands_.scope(); }

 private:
  static void onRequest(WebKitURISchemeRequest* request, gpointer self);
  void serve(WebKitURISchemeRequest* request);
  void runCommand(WebKitURISchemeRequest* request, const std::string& command, PageRequest page);
  void answerLater(WebKitURISchemeRequest* request, PageResponse response);
  // Queues a call on its lane; its answer goes back through answerLater().
  void submitCall(WebKitURISchemeRequest* request, const std::string& command, CommandCall call);

  const EmbeddedFiles& files_;
  HostCommands& hostCommands_;
  CloseSequence& calls_;
  AppCommands commands_;
  CommandLanes lanes_;
};

}  // namespace ruvex
