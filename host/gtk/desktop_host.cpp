// The desktop window: GTK 3 with a WebKitGTK web view, the ruvex: scheme that serves the embedded
// files and carries the commands, the bridge object, file drops, focus and closing.
//
// The page and its commands share one origin, ruvex://app. A request for ruvex://app/ipc/<command>
// goes to the command lanes (disk commands one at a time in arrival order on the disk thread, the
// rest on workers) or, for the window's own commands, runs on this thread; every answer is handed
// back to WebKit on this thread. Nothing else may load: navigation is confined to ruvex://app/, new
// windows are refused, and every served file carries the page's security policy.
#include "host/gtk/desktop_host.h"

#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "host/web/app_commands.h"
#include "host/web/command_lanes.h"
#include "host/web/diagnostic_log.h"
#include "host/web/drop_paths.h"
#include "host/gtk/host_commands.h"
#include "host/web/page_routes.h"

namespace ruvex {

namespace {

constexpr char kAppId[] = "com.ruvex.gangsheet";
constexpr char kTitle[] = "Ruvex — RUV Evor Odazed";
constexpr char kScheme[] = "ruvex";
constexpr std::string_view kRoot = "ruvex://app";
constexpr char kStartPage[] = "ruvex://app/index.html";
constexpr int kWidth = 1440, kHeight = 920, kMinWidth = 900, kMinHeight = 600;
constexpr char kFailure[] = "error while running the app";

// How long closing waits for the page's last calls (a pending save of the sheet) at each step.
constexpr gint64 kCloseQuietUs = 150'000;
constexpr gint64 kCloseStepLimitUs = 3'000'000;
// How long the web view may take to begin showing the start page before it counts as not working.
constexpr guint kStartLimitSeconds = 60;
// How often a page whose web process died is started again in one run.
constexpr int kMaxPageRestarts = 3;

// The bridge: defined before any of the page's scripts run. The page only uses `on`; the host
// reaches the listeners through the hidden `__ruvexHostEmit`.
constexpr char kBridgeScript[] = R"JS((() => {
  "use strict";
  const listeners = { drop: new Set(), hover: new Set(), focus: new Set() };
  const on = (type, listener) => {
    const set = listeners[type];
    if (!set) throw new TypeError("unknown host event: " + String(type));
    if (typeof listener !== "function") throw new TypeError("a host event listener must be a function");
    set.add(listener);
    return () => { set.delete(listener); };
  };
  const emit = (type, detail) => {
    const set = listeners[type];
    if (!set) return;
    const frozen = Object.freeze(detail);
    for (const listener of [...set]) {
      try { listener(frozen); } catch (e) { console.error(e); }
    }
  };
  Object.defineProperty(window, "ruvexHost", { value: Object.freeze({ desktop: true, on }) });
  Object.defineProperty(window, "__ruvexHostEmit", { value: emit });
})();)JS";

gint64 nowUs() {
  return g_get_monotonic_time();
}

std::string toString(const char* text) {
  return text == nullptr ? std::string() : std::string(text);
}

std::string lowerAscii(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  return text;
}

// Reads a request body, refusing to hold more than `limit` bytes.
bool readBody(GInputStream* stream, size_t limit, std::vector<uint8_t>& out) {
  if (stream == nullptr) return true;
  std::vector<uint8_t> chunk(1 << 20);
  for (;;) {
    GError* error = nullptr;
    const gssize got = g_input_stream_read(stream, chunk.data(), chunk.size(), nullptr, &error);
    if (got < 0) {
      g_clear_error(&error);
      return false;
    }
    if (got == 0) return true;
    if (out.size() + static_cast<size_t>(got) > limit) return false;
    out.insert(out.end(), chunk.begin(), chunk.begin() + got);
  }
}

GdkPixbuf* pixbufOf(const std::vector<uint8_t>& png) {
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
  if (loader == nullptr) return nullptr;
  GdkPixbuf* pixbuf = nullptr;
  if (gdk_pixbuf_loader_write(loader, png.data(), png.size(), nullptr) &&
      gdk_pixbuf_loader_close(loader, nullptr)) {
    pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
    if (pixbuf != nullptr) g_object_ref(pixbuf);
  } else {
    gdk_pixbuf_loader_close(loader, nullptr);
  }
  g_object_unref(loader);
  return pixbuf;
}

class DesktopHost {
 public:
  DesktopHost(const EmbeddedFiles& files, gint64 startedUs);
  ~DesktopHost();
  DesktopHost(const DesktopHost&) = delete;
  DesktopHost& operator=(const DesktopHost&) = delete;

  void create();
  void run() { gtk_main(); }
  // True when the web view could not show the page at all: its web process died before the start
  // page came up, or the page had not begun to show a minute after start.
  bool failed() const { return failed_; }

 private:
  // Serving.
  static void onSchemeRequest(WebKitURISchemeRequest* request, gpointer self);
  void serve(WebKitURISchemeRequest* request);
  void answerLater(WebKitURISchemeRequest* request, PageResponse response);
  void answer(WebKitURISchemeRequest* request, PageResponse&& response);

  // Policy.
  static gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                                 WebKitPolicyDecisionType type, gpointer self);
  static GtkWidget* onCreateView(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }
  static gboolean onContextMenu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult* hit,
                                gpointer);
  static gboolean onPermission(WebKitWebView*, WebKitPermissionRequest* request, gpointer);
  static gboolean onStartLimit(gpointer self);
  static void onWebProcessTerminated(WebKitWebView* view, WebKitWebProcessTerminationReason, gpointer self);
  static void onLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer self);
  static gboolean onLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer self);

  // Bridge events.
  void emit(std::string_view type, const Json& detail);
  static gboolean onFocusIn(GtkWidget*, GdkEvent*, gpointer self);
  bool isOwnDrag(GdkDragContext* context) const;
  void setHover(bool on);
  static gboolean onDragMotion(GtkWidget*, GdkDragContext* context, gint, gint, guint time, gpointer self);
  static void onDragLeave(GtkWidget* widget, GdkDragContext* context, guint, gpointer self);
  static gboolean onDragDrop(GtkWidget* widget, GdkDragContext* context, gint, gint, guint time,
                             gpointer self);
  static void onDragDataReceived(GtkWidget* widget, GdkDragContext* context, gint, gint,
                                 GtkSelectionData* data, guint, guint time, gpointer self);

  // Closing: hide the window, let the page's last calls land, unload the page, then quit.
  static gboolean onDeleteEvent(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean onCloseTick(gpointer self);

  // The test hook: RUVEX_SMOKE_TEST names a script run once the start page has loaded.
  void runSmokeProbe();
  static void onSmokeProbeDone(GObject* view, GAsyncResult* result, gpointer self);
  void finishSmokeProbe(const std::string& line);
  static void onSmokeSnapshot(GObject* view, GAsyncResult* result, gpointer self);

  const EmbeddedFiles& files_;
  AppCommands commands_;
  CommandLanes lanes_;
  std::unique_ptr<HostCommands> hostCommands_;
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  gint64 startedUs_;     // when the process entered main, for the start-up time the test hook reports
  gint64 loadedUs_ = 0;  // when the start page had loaded

  int inFlight_ = 0;
  gint64 lastActivityUs_ = 0;
  int pageRestarts_ = 0;
  bool pageLoaded_ = false;
  bool failed_ = false;
  bool hovering_ = false;
  bool dropPending_ = false;

  enum class Closing { No, Settling, Unloading } closing_ = Closing::No;
  gint64 closingStepUs_ = 0;
  bool blankLoaded_ = false;

  std::string smokeProbe_;
  std::string smokeLine_;
  bool smokeStarted_ = false;
};

DesktopHost::DesktopHost(const EmbeddedFiles& files, gint64 startedUs)
    : files_(files),
      commands_(AppCommands::Library::Disk, std::string()),
      lanes_(commands_.table(), 4),
      startedUs_(startedUs) {
  if (const char* probe = std::getenv("RUVEX_SMOKE_TEST"); probe != nullptr && probe[0] != '\0') {
    smokeProbe_ = probe;
  }
}

DesktopHost::~DesktopHost() {
  if (window_ != nullptr) gtk_widget_destroy(window_);
}

void DesktopHost::create() {
  WebKitWebContext* context = webkit_web_context_get_default();
  webkit_web_context_register_uri_scheme(context, kScheme, &DesktopHost::onSchemeRequest, this, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  WebKitUserScript* bridge =
      webkit_user_script_new(kBridgeScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, bridge);
  webkit_user_script_unref(bridge);

  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_allow_file_access_from_file_urls(settings, FALSE);
  webkit_settings_set_allow_universal_access_from_file_urls(settings, FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  webkit_settings_set_enable_media_stream(settings, FALSE);
  webkit_settings_set_enable_webrtc(settings, FALSE);
  webkit_settings_set_enable_write_console_messages_to_stdout(settings, !smokeProbe_.empty());

  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                       content, "settings", settings, nullptr));
  g_object_unref(content);
  g_object_unref(settings);
  if (view_ == nullptr) throw std::runtime_error("no web view");

  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_widget_set_name(window_, "main");
  gtk_window_set_title(GTK_WINDOW(window_), kTitle);
  gtk_window_set_default_size(GTK_WINDOW(window_), kWidth, kHeight);
  gtk_window_set_resizable(GTK_WINDOW(window_), TRUE);
  gtk_window_set_decorated(GTK_WINDOW(window_), TRUE);
  gtk_window_set_position(GTK_WINDOW(window_), GTK_WIN_POS_NONE);
  gtk_widget_set_size_request(GTK_WIDGET(view_), kMinWidth, kMinHeight);
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));

  GList* icons = nullptr;
  for (int size : {16, 24, 32, 48, 64, 128, 256}) {
    if (const EmbeddedFile* icon = files_.find("/assets/icons/ruvex-" + std::to_string(size) + ".png")) {
      if (GdkPixbuf* pixbuf = pixbufOf(files_.read(*icon))) icons = g_list_append(icons, pixbuf);
    }
  }
  if (icons != nullptr) {
    gtk_window_set_default_icon_list(icons);
    gtk_window_set_icon_list(GTK_WINDOW(window_), icons);
    g_list_free_full(icons, g_object_unref);
  }

  hostCommands_ = std::make_unique<HostCommands>(
      GTK_WINDOW(window_), std::string(g_get_user_config_dir()) + "/" + kAppId + "/ruvex.log");

  g_signal_connect(view_, "decide-policy", G_CALLBACK(&DesktopHost::onDecidePolicy), this);
  g_signal_connect(view_, "create", G_CALLBACK(&DesktopHost::onCreateView), this);
  g_signal_connect(view_, "context-menu", G_CALLBACK(&DesktopHost::onContextMenu), this);
  g_signal_connect(view_, "permission-request", G_CALLBACK(&DesktopHost::onPermission), this);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(&DesktopHost::onWebProcessTerminated), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(&DesktopHost::onLoadChanged), this);
  g_signal_connect(view_, "load-failed", G_CALLBACK(&DesktopHost::onLoadFailed), this);
  g_signal_connect(view_, "drag-motion", G_CALLBACK(&DesktopHost::onDragMotion), this);
  g_signal_connect(view_, "drag-leave", G_CALLBACK(&DesktopHost::onDragLeave), this);
  g_signal_connect(view_, "drag-drop", G_CALLBACK(&DesktopHost::onDragDrop), this);
  g_signal_connect(view_, "drag-data-received", G_CALLBACK(&DesktopHost::onDragDataReceived), this);
  g_signal_connect(window_, "focus-in-event", G_CALLBACK(&DesktopHost::onFocusIn), this);
  g_signal_connect(window_, "delete-event", G_CALLBACK(&DesktopHost::onDeleteEvent), this);

  webkit_web_view_load_uri(view_, kStartPage);
  g_timeout_add_seconds(kStartLimitSeconds, &DesktopHost::onStartLimit, this);
  gtk_widget_show_all(window_);
  gtk_window_present(GTK_WINDOW(window_));
}

// ---- Serving -------------------------------------------------------------------------------------

void DesktopHost::onSchemeRequest(WebKitURISchemeRequest* request, gpointer self) {
  static_cast<DesktopHost*>(self)->serve(request);
}

void DesktopHost::serve(WebKitURISchemeRequest* request) {
  const std::string uri = toString(webkit_uri_scheme_request_get_uri(request));
  PageRequest page;
  page.method = toString(webkit_uri_scheme_request_get_http_method(request));
  if (page.method.empty()) page.method = "GET";
  if (!uri.starts_with(kRoot) || uri.size() == kRoot.size() || uri[kRoot.size()] != '/') {
    answer(request, textResponse(404, "Not found"));
    return;
  }
  page.path = uri.substr(kRoot.size());
  page.path = page.path.substr(0, page.path.find_first_of("?#"));

  const std::optional<std::string> command = commandNameOf(page.path);
  if (!command) {
    answer(request, serveFile(files_, page));
    return;
  }

  if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request)) {
    soup_message_headers_foreach(
        headers,
        [](const char* name, const char* value, gpointer out) {
          (*static_cast<std::map<std::string, std::string>*>(out))[lowerAscii(name)] = value;
        },
        &page.headers);
  }
  if (!readBody(webkit_uri_scheme_request_get_http_body(request), kMaxRawBodyBytes, page.body)) {
    answer(request, textResponse(413, "This file is too big to send to the app (more than 1 GiB)."));
    return;
  }

  ++inFlight_;
  lastActivityUs_ = nowUs();
  g_object_ref(request);
  if (hostCommands_->has(*command)) {
    auto call = readJsonCall(*command, std::move(page));
    if (auto* refusal = std::get_if<PageResponse>(&call)) {
      answerLater(request, std::move(*refusal));
      return;
    }
    hostCommands_->run(*command, std::get<CommandCall>(call),
                       [this, request](CommandAnswer a) { answerLater(request, toResponse(std::move(a))); });
    return;
  }
  auto call = readCommandCall(commands_.table(), *command, std::move(page));
  if (auto* refusal = std::get_if<PageResponse>(&call)) {
    answerLater(request, std::move(*refusal));
    return;
  }
  lanes_.submit(*command, std::move(std::get<CommandCall>(call)), [this, request](CommandAnswer a) {
    // Runs on a lane's thread: hand the answer to the window's thread.
    struct Hop {
      DesktopHost* host;
      WebKitURISchemeRequest* request;
      PageResponse response;
    };
    auto* hop = new Hop{this, request, toResponse(std::move(a))};
    g_main_context_invoke(
        nullptr,
        [](gpointer data) -> gboolean {
          std::unique_ptr<Hop> h(static_cast<Hop*>(data));
          h->host->answerLater(h->request, std::move(h->response));
          return G_SOURCE_REMOVE;
        },
        hop);
  });
}

// Answers a request taken in by serve() (which holds a reference on it) and counts it done.
void DesktopHost::answerLater(WebKitURISchemeRequest* request, PageResponse response) {
  answer(request, std::move(response));
  g_object_unref(request);
  --inFlight_;
  lastActivityUs_ = nowUs();
}

void DesktopHost::answer(WebKitURISchemeRequest* request, PageResponse&& response) {
  auto* body = new std::vector<uint8_t>(std::move(response.body));
  GBytes* bytes = g_bytes_new_with_free_func(
      body->data(), body->size(), [](gpointer b) { delete static_cast<std::vector<uint8_t>*>(b); }, body);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* reply =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  webkit_uri_scheme_response_set_status(reply, static_cast<guint>(response.status), nullptr);
  webkit_uri_scheme_response_set_content_type(reply, response.contentType.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", response.contentType.c_str());
  for (const auto& [name, value] : response.headers)
    soup_message_headers_append(headers, name.c_str(), value.c_str());
  webkit_uri_scheme_response_set_http_headers(reply, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, reply);
  g_object_unref(reply);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

// ---- Policy --------------------------------------------------------------------------------------

gboolean DesktopHost::onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                                     WebKitPolicyDecisionType type, gpointer self) {
  auto* host = static_cast<DesktopHost*>(self);
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);  // one window only
    return TRUE;
  }
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const std::string uri = toString(webkit_uri_request_get_uri(webkit_navigation_action_get_request(action)));
  const bool ours = uri.starts_with(std::string(kRoot) + "/");
  const bool closingBlank = host->closing_ == Closing::Unloading && uri == "about:blank";
  if (ours || closingBlank) {
    webkit_policy_decision_use(decision);
  } else {
    webkit_policy_decision_ignore(decision);
  }
  return TRUE;
}

gboolean DesktopHost::onContextMenu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult* hit,
                                    gpointer) {
  // Keep cut, copy and paste in text fields and on selected text; the page itself has no menu.
  const bool editable = webkit_hit_test_result_context_is_editable(hit);
  const bool selection = webkit_hit_test_result_context_is_selection(hit);
  return editable || selection ? FALSE : TRUE;
}

gboolean DesktopHost::onPermission(WebKitWebView*, WebKitPermissionRequest* request, gpointer) {
  webkit_permission_request_deny(request);  // no camera, location, notifications or the like
  return TRUE;
}

gboolean DesktopHost::onStartLimit(gpointer self) {
  auto* host = static_cast<DesktopHost*>(self);
  if (!host->pageLoaded_ && host->closing_ == Closing::No) {
    host->failed_ = true;
    gtk_main_quit();
  }
  return G_SOURCE_REMOVE;
}

void DesktopHost::onWebProcessTerminated(WebKitWebView* view, WebKitWebProcessTerminationReason,
                                         gpointer self) {
  auto* host = static_cast<DesktopHost*>(self);
  if (host->closing_ != Closing::No) return;
  if (!host->pageLoaded_) {
    // The web view never ran the page: it cannot be made on this system.
    host->failed_ = true;
    gtk_main_quit();
    return;
  }
  // The page is gone with its state; start it again, it reloads the library and the saved sheet.
  // A page that keeps failing is not restarted without end.
  if (++host->pageRestarts_ > kMaxPageRestarts) {
    appendLogLine(host->hostCommands_->logPath(), "the page stopped unexpectedly again and was left stopped");
    return;
  }
  appendLogLine(host->hostCommands_->logPath(), "the page stopped unexpectedly and was started again");
  webkit_web_view_load_uri(view, kStartPage);
}

void DesktopHost::onLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer self) {
  auto* host = static_cast<DesktopHost*>(self);
  const std::string uri = toString(webkit_web_view_get_uri(view));
  // The web process is up and showing the page once the start page's load is committed.
  if (event == WEBKIT_LOAD_COMMITTED && uri == kStartPage) host->pageLoaded_ = true;
  if (event != WEBKIT_LOAD_FINISHED) return;
  if (host->closing_ == Closing::Unloading && uri == "about:blank") {
    host->blankLoaded_ = true;
    return;
  }
  if (!host->smokeProbe_.empty() && !host->smokeStarted_ && uri == kStartPage) {
    host->smokeStarted_ = true;
    host->loadedUs_ = nowUs();
    host->runSmokeProbe();
  }
}

gboolean DesktopHost::onLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error,
                                   gpointer self) {
  auto* host = static_cast<DesktopHost*>(self);
  if (host->closing_ == Closing::No && error != nullptr &&
      !g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) &&
      !g_error_matches(error, WEBKIT_POLICY_ERROR,
                       WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE)) {
    appendLogLine(host->hostCommands_->logPath(),
                  "can't load " + toString(uri) + ": " + toString(error->message));
  }
  return FALSE;
}

// ---- Bridge events -------------------------------------------------------------------------------

void DesktopHost::emit(std::string_view type, const Json& detail) {
  if (closing_ != Closing::No) return;
  // JSON with every non-ASCII character escaped is a valid script expression.
  const std::string script = "window.__ruvexHostEmit?.(" + Json(std::string(type)).dump() + ", " +
                             detail.dump(-1, ' ', true, Json::error_handler_t::replace) + ");";
  webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                      nullptr, nullptr, nullptr, nullptr);
}

gboolean DesktopHost::onFocusIn(GtkWidget*, GdkEvent*, gpointer self) {
  static_cast<DesktopHost*>(self)->emit("focus", Json::object());
  return FALSE;
}

// A drag of files from another program: the host takes it, the web view never sees it. Drags that
// start inside the page (or carry no file list) stay the web view's own.
bool DesktopHost::isOwnDrag(GdkDragContext* context) const {
  if (gtk_drag_get_source_widget(context) != nullptr) return false;
  const GdkAtom uriList = gdk_atom_intern_static_string("text/uri-list");
  for (GList* t = gdk_drag_context_list_targets(context); t != nullptr; t = t->next) {
    if (GDK_POINTER_TO_ATOM(t->data) == uriList) return true;
  }
  return false;
}

void DesktopHost::setHover(bool on) {
  if (hovering_ == on) return;
  hovering_ = on;
  emit("hover", Json{{"on", on}});
}

gboolean DesktopHost::onDragMotion(GtkWidget*, GdkDragContext* context, gint, gint, guint time,
                                   gpointer self) {
  auto* host = static_cast<DesktopHost*>(self);
  if (!host->isOwnDrag(context)) return FALSE;
  gdk_drag_status(context, GDK_ACTION_COPY, time);
  host->setHover(true);
  return TRUE;
}

void DesktopHost::onDragLeave(GtkWidget* widget, GdkDragContext* context, guint, gpointer self) {
  auto* host = static_cast<DesktopHost*>(self);
  if (!host->isOwnDrag(context)) return;
  host->setHover(false);  // GTK also sends this just before a drop: hover off comes first
  g_signal_stop_emission_by_name(widget, "drag-leave");
}

gboolean DesktopHost::onDragDrop(GtkWidget* widget, GdkDragContext* context, gint, gint, guint time,
                                 gpointer self) {
  auto* host = static_cast<DesktopHost*>(self);
  if (!host->isOwnDrag(context)) return FALSE;
  host->setHover(false);
  host->dropPending_ = true;
  gtk_drag_get_data(widget, context, gdk_atom_intern_static_string("text/uri-list"), time);
  return TRUE;
}

void DesktopHost::onDragDataReceived(GtkWidget* widget, GdkDragContext* context, gint, gint,
                                     GtkSelectionData* data, guint, guint time, gpointer self) {
  auto* host = static_cast<DesktopHost*>(self);
  if (!host->dropPending_) return;
  host->dropPending_ = false;
  std::vector<std::string> uris;
  if (gchar** list = gtk_selection_data_get_uris(data)) {
    for (gchar** u = list; *u != nullptr; ++u) uris.emplace_back(*u);
    g_strfreev(list);
  }
  gtk_drag_finish(context, TRUE, FALSE, time);
  g_signal_stop_emission_by_name(widget, "drag-data-received");
  Json paths = Json::array();
  for (std::string& p : localPathsOfUris(uris)) paths.push_back(std::move(p));
  host->emit("drop", Json{{"paths", std::move(paths)}});
}

// ---- Closing -------------------------------------------------------------------------------------

gboolean DesktopHost::onDeleteEvent(GtkWidget*, GdkEvent*, gpointer self) {
  auto* host = static_cast<DesktopHost*>(self);
  if (host->closing_ != Closing::No) return TRUE;
  // Hidden, the page is told it is no longer visible and saves what is pending.
  host->closing_ = Closing::Settling;
  host->closingStepUs_ = nowUs();
  gtk_widget_hide(host->window_);
  g_timeout_add(25, &DesktopHost::onCloseTick, host);
  return TRUE;
}

gboolean DesktopHost::onCloseTick(gpointer self) {
  auto* host = static_cast<DesktopHost*>(self);
  const gint64 now = nowUs();
  const bool quiet = host->inFlight_ == 0 && now - host->lastActivityUs_ >= kCloseQuietUs &&
                     now - host->closingStepUs_ >= kCloseQuietUs;
  const bool overdue = now - host->closingStepUs_ >= kCloseStepLimitUs;
  if (host->closing_ == Closing::Settling && (quiet || overdue)) {
    // Unloading the page runs its page-hide handlers; their calls are still served.
    host->closing_ = Closing::Unloading;
    host->closingStepUs_ = now;
    webkit_web_view_load_uri(host->view_, "about:blank");
    return G_SOURCE_CONTINUE;
  }
  if (host->closing_ == Closing::Unloading && ((host->blankLoaded_ && quiet) || overdue)) {
    gtk_main_quit();
    return G_SOURCE_REMOVE;
  }
  return G_SOURCE_CONTINUE;
}

// ---- Test hook -----------------------------------------------------------------------------------

void DesktopHost::runSmokeProbe() {
  std::ifstream in(smokeProbe_, std::ios::binary);
  const std::string body((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (!in && !in.eof()) {
    finishSmokeProbe(Json{{"error", "can't read the probe " + smokeProbe_}}.dump());
    return;
  }
  webkit_web_view_call_async_javascript_function(view_, body.c_str(), static_cast<gssize>(body.size()),
                                                 nullptr, nullptr, nullptr, nullptr,
                                                 &DesktopHost::onSmokeProbeDone, this);
}

void DesktopHost::onSmokeProbeDone(GObject* view, GAsyncResult* result, gpointer self) {
  auto* host = static_cast<DesktopHost*>(self);
  GError* error = nullptr;
  JSCValue* value =
      webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
  Json line = Json::object();
  line["title"] = toString(gtk_window_get_title(GTK_WINDOW(host->window_)));
  line["uri"] = toString(webkit_web_view_get_uri(host->view_));
  if (WebKitWebResource* main = webkit_web_view_get_main_resource(host->view_)) {
    if (WebKitURIResponse* response = webkit_web_resource_get_response(main)) {
      line["status"] = webkit_uri_response_get_status_code(response);
    }
  }
  int width = 0, height = 0;
  gtk_window_get_size(GTK_WINDOW(host->window_), &width, &height);
  line["size"] = Json::array({width, height});
  GtkRequisition minimum{};
  gtk_widget_get_preferred_size(host->window_, &minimum, nullptr);
  line["minSize"] = Json::array({minimum.width, minimum.height});
  line["startupMs"] = static_cast<double>(host->loadedUs_ - host->startedUs_) / 1000.0;
  if (value != nullptr) {
    gchar* json = jsc_value_to_json(value, 0);
    line["result"] = json != nullptr ? Json::parse(json, nullptr, false) : Json();
    g_free(json);
    g_object_unref(value);
  } else {
    line["error"] = error != nullptr ? toString(error->message) : std::string("no result");
    g_clear_error(&error);
  }
  host->finishSmokeProbe(line.dump(-1, ' ', false, Json::error_handler_t::replace));
}

void DesktopHost::finishSmokeProbe(const std::string& line) {
  smokeLine_ = line;
  const char* snapshot = std::getenv("RUVEX_SMOKE_SNAPSHOT");
  if (snapshot != nullptr && snapshot[0] != '\0') {
    webkit_web_view_get_snapshot(view_, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
                                 &DesktopHost::onSmokeSnapshot, this);
    return;
  }
  std::cout << "RUVEX_SMOKE " << smokeLine_ << std::endl;
  gtk_window_close(GTK_WINDOW(window_));
}

void DesktopHost::onSmokeSnapshot(GObject* view, GAsyncResult* result, gpointer self) {
  auto* host = static_cast<DesktopHost*>(self);
  cairo_surface_t* surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(view), result, nullptr);
  if (surface != nullptr) {
    cairo_surface_write_to_png(surface, std::getenv("RUVEX_SMOKE_SNAPSHOT"));
    cairo_surface_destroy(surface);
  }
  std::cout << "RUVEX_SMOKE " << host->smokeLine_ << std::endl;
  gtk_window_close(GTK_WINDOW(host->window_));
}

}  // namespace

int runDesktopApp(const EmbeddedFiles& files) {
  const gint64 startedUs = nowUs();
  g_set_prgname(kAppId);
  g_set_application_name("Ruvex");
  gdk_set_program_class(kAppId);  // the window's class matches the desktop file's StartupWMClass
  if (!gtk_init_check(nullptr, nullptr)) {
    std::cerr << kFailure << std::endl;
    return 1;
  }
  // GTK takes the whole locale from the desktop, so that its dialogs speak the user's language.
  // Numbers are another matter: the engine and the services write and read them with a full stop
  // (sheet sizes in messages, settings, records), whatever the desktop's decimal separator.
  setlocale(LC_NUMERIC, "C");
  try {
    DesktopHost host(files, startedUs);
    host.create();
    host.run();
    if (host.failed()) {
      std::cerr << kFailure << "\nthe web view could not be started" << std::endl;
      return 1;
    }
  } catch (const std::exception& e) {
    std::cerr << kFailure << "\n" << e.what() << std::endl;
    return 1;
  }
  return 0;
}

}  // namespace ruvex
