// The desktop window: GTK 3 (X11 or Wayland) with a WebKitGTK web view running the page, inside
// WebKit's sandbox, from the ruvex: scheme; the bridge's events (file drops, hover, focus), the
// navigation policy, and closing.
//
// Nothing else may load: navigation is confined to ruvex://app/, new windows are refused, and every
// served file carries the page's security policy.
#include "host/gtk/desktop_host.h"

#include <clocale>
#include <exception>
#include <filesystem>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "disk/disk_text.h"
#include "host/gtk/glib_text.h"
#include "host/gtk/host_commands.h"
#include "host/gtk/scheme_transport.h"
#include "host/web/bridge_script.h"
#include "host/web/close_sequence.h"
#include "host/web/diagnostic_log.h"
#include "host/web/drop_paths.h"

namespace ruvex {

namespace {

constexpr char kAppId[] = "com.ruvex.gangsheet";
constexpr char kTitle[] = "Ruvex — RUV Evor Odazed";
constexpr int kWidth = 1440, kHeight = 920, kMinWidth = 900, kMinHeight = 600;
constexpr char kFailure[] = "error while running the app";

// How long the web view may take to begin showing the start page before it counts as not working.
constexpr guint kStartLimitSeconds = 60;
// How often a page whose web process died is started again in one run.
constexpr int kMaxPageRestarts = 3;

// The dark look's background: the window and the web view show it before the page has painted, so
// the window is dark from its first frame instead of white until the page comes up.
constexpr GdkRGBA kDarkBackground = {11 / 255.0, 17 / 255.0, 32 / 255.0, 1.0};
constexpr char kWindowCss[] = "window#main { background-color: #0B1120; }";

// The web process's memory over a long day: past the conservative share of the limit WebKit lets go
// of its caches (decoded images, the memory cache, JavaScript's unused code), past the strict share it
// does so at once and collects garbage. The page's own working set (the thumbnails of one customer and
// the sheet's previews) stays well under the conservative share; the process is never killed.
constexpr guint kWebMemoryLimitMb = 1024;
constexpr double kWebMemoryConservative = 0.33;
constexpr double kWebMemoryStrict = 0.5;
constexpr double kWebMemoryPollSeconds = 5;

gint64 nowUs() {
  return g_get_monotonic_time();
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

void setIcons(GtkWindow* window, const EmbeddedFiles& files) {
  GList* icons = nullptr;
  for (int size : {16, 24, 32, 48, 64, 128, 256}) {
    if (const EmbeddedFile* icon = files.find("/assets/icons/ruvex-" + std::to_string(size) + ".png")) {
      if (GdkPixbuf* pixbuf = pixbufOf(files.read(*icon))) icons = g_list_append(icons, pixbuf);
    }
  }
  if (icons != nullptr) {
    gtk_window_set_default_icon_list(icons);
    gtk_window_set_icon_list(window, icons);
    g_list_free_full(icons, g_object_unref);
  }
}

void preferDark(GtkWidget* window, bool dark) {
  g_object_set(gtk_widget_get_settings(window), "gtk-application-prefer-dark-theme", dark ? TRUE : FALSE,
               nullptr);
}

// The page's own web context (not the shared default one), made with the memory-pressure settings.
WebKitWebContext* newWebContext() {
  WebKitMemoryPressureSettings* memory = webkit_memory_pressure_settings_new();
  webkit_memory_pressure_settings_set_memory_limit(memory, kWebMemoryLimitMb);
  webkit_memory_pressure_settings_set_conservative_threshold(memory, kWebMemoryConservative);
  webkit_memory_pressure_settings_set_strict_threshold(memory, kWebMemoryStrict);
  webkit_memory_pressure_settings_set_poll_interval(memory, kWebMemoryPollSeconds);
  auto* context =
      WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "memory-pressure-settings", memory, nullptr));
  webkit_memory_pressure_settings_free(memory);
  return context;
}

class DesktopHost final : public DropTarget {
 public:
  DesktopHost(const EmbeddedFiles& files, DesktopProbe* probe, gint64 startedUs)
      : files_(files), probe_(probe), startedUs_(startedUs) {}
  ~DesktopHost() override;
  DesktopHost(const DesktopHost&) = delete;
  DesktopHost& operator=(const DesktopHost&) = delete;

  void create();
  void run() { gtk_main(); }
  // True when the web view could not show the page at all: its web process died before the start
  // page came up, or the page had not begun to show a minute after start.
  bool failed() const { return failed_; }

 private:
  void createWindow();
  void createView();
  void connectSignals();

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

  // The page's look, followed by the window's own pop-ups.
  static void onLook(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self);

  // Bridge events.
  void emit(std::string_view type, const Json& detail);
  static gboolean onFocusIn(GtkWidget*, GdkEvent*, gpointer self);
  bool isOwnDrag(GdkDragContext* context) const;
  void hover(bool on) override;
  void drop(const std::vector<std::string>& uris) override;
  static gboolean onDragMotion(GtkWidget*, GdkDragContext* context, gint, gint, guint time, gpointer self);
  static void onDragLeave(GtkWidget* widget, GdkDragContext* context, guint, gpointer self);
  static gboolean onDragDrop(GtkWidget* widget, GdkDragContext* context, gint, gint, guint time,
                             gpointer self);
  static void onDragDataReceived(GtkWidget* widget, GdkDragContext* context, gint, gint,
                                 GtkSelectionData* data, guint, guint time, gpointer self);

  // Closing: the close sequence decides, the window hides, unloads the page and quits.
  static gboolean onDeleteEvent(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean onCloseTick(gpointer self);

  const EmbeddedFiles& files_;
  DesktopProbe* probe_;
  gint64 startedUs_;  // when the process entered runDesktopApp, for the start-up time the probe gets
  CloseSequence closing_;
  std::unique_ptr<HostCommands> hostCommands_;
  std::unique_ptr<SchemeTransport> transport_;
  GtkWidget* window_ = nullptr;
  WebKitWebContext* context_ = nullptr;
  WebKitWebView* view_ = nullptr;

  int pageRestarts_ = 0;
  bool pageLoaded_ = false;
  bool probeStarted_ = false;
  bool failed_ = false;
  bool hovering_ = false;
  bool dropPending_ = false;
};

DesktopHost::~DesktopHost() {
  if (window_ != nullptr) gtk_widget_destroy(window_);
  if (context_ != nullptr) g_object_unref(context_);
}

void DesktopHost::create() {
  createWindow();
  hostCommands_ = std::make_unique<HostCommands>(
      GTK_WINDOW(window_), std::string(g_get_user_config_dir()) + "/" + kAppId + "/ruvex.log");
  transport_ = std::make_unique<SchemeTransport>(files_, *hostCommands_, closing_);
  createView();
  connectSignals();

  if (probe_ != nullptr) probe_->windowCreated(GTK_WINDOW(window_), startedUs_);
  webkit_web_view_load_uri(view_, kStartPage);
  g_timeout_add_seconds(kStartLimitSeconds, &DesktopHost::onStartLimit, this);
  gtk_widget_show_all(window_);
  gtk_window_present(GTK_WINDOW(window_));
}

void DesktopHost::createWindow() {
  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_widget_set_name(window_, "main");
  gtk_window_set_title(GTK_WINDOW(window_), kTitle);
  gtk_window_set_default_size(GTK_WINDOW(window_), kWidth, kHeight);
  gtk_window_set_resizable(GTK_WINDOW(window_), TRUE);
  gtk_window_set_decorated(GTK_WINDOW(window_), TRUE);
  gtk_window_set_position(GTK_WINDOW(window_), GTK_WIN_POS_NONE);
  setIcons(GTK_WINDOW(window_), files_);
  preferDark(window_, true);  // the page's default look
  GtkCssProvider* css = gtk_css_provider_new();
  gtk_css_provider_load_from_data(css, kWindowCss, -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(window_), GTK_STYLE_PROVIDER(css),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(css);
}

void DesktopHost::createView() {
  context_ = newWebContext();
  WebKitWebContext* context = context_;
  // A single page that is never navigated away from: no back-forward cache, the smallest memory cache.
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  // The page runs in WebKit's sandbox (bubblewrap): its process sees no file of the user's, and the
  // host's commands stay its only door to the disk. Drops and pickers are the host's own and hand
  // the page paths, never files, so nothing needs to be let in.
  webkit_web_context_set_sandbox_enabled(context, TRUE);
  transport_->registerOn(context);

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  const std::string bridgeSource(bridgeScript());
  WebKitUserScript* bridge =
      webkit_user_script_new(bridgeSource.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, bridge);
  webkit_user_script_unref(bridge);
  g_signal_connect(content, "script-message-received::ruvexLook", G_CALLBACK(&DesktopHost::onLook), this);
  webkit_user_content_manager_register_script_message_handler(content, "ruvexLook");

  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_allow_file_access_from_file_urls(settings, FALSE);
  webkit_settings_set_allow_universal_access_from_file_urls(settings, FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  webkit_settings_set_enable_media_stream(settings, FALSE);
  webkit_settings_set_enable_webrtc(settings, FALSE);
  // The page is a flat document of text, pictures and canvases: WebKit draws it on the processor at
  // once, where setting up GL compositing (a software one where there is no graphics card) holds the
  // first paint back by a few hundred milliseconds and slows every redraw of the sheet's previews.
  webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  webkit_settings_set_enable_write_console_messages_to_stdout(settings, probe_ != nullptr);

  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                       content, "settings", settings, nullptr));
  g_object_unref(content);
  g_object_unref(settings);
  if (view_ == nullptr) throw std::runtime_error("no web view");
  webkit_web_view_set_background_color(view_, &kDarkBackground);
  gtk_widget_set_size_request(GTK_WIDGET(view_), kMinWidth, kMinHeight);
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
}

void DesktopHost::connectSignals() {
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
  const bool closingBlank = host->closing_.isUnloading() && uri == "about:blank";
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
  if (!host->pageLoaded_ && !host->closing_.isClosing()) {
    host->failed_ = true;
    gtk_main_quit();
  }
  return G_SOURCE_REMOVE;
}

void DesktopHost::onWebProcessTerminated(WebKitWebView* view, WebKitWebProcessTerminationReason,
                                         gpointer self) {
  auto* host = static_cast<DesktopHost*>(self);
  if (host->closing_.isClosing()) return;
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
  if (host->closing_.isUnloading() && uri == "about:blank") {
    host->closing_.blankLoaded();
    return;
  }
  if (host->probe_ != nullptr && !host->probeStarted_ && uri == kStartPage) {
    host->probeStarted_ = true;
    host->probe_->startPageLoaded(GTK_WINDOW(host->window_), view, *host,
                                  static_cast<double>(nowUs() - host->startedUs_) / 1000.0);
  }
}

gboolean DesktopHost::onLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error,
                                   gpointer self) {
  auto* host = static_cast<DesktopHost*>(self);
  if (!host->closing_.isClosing() && error != nullptr &&
      !g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) &&
      !g_error_matches(error, WEBKIT_POLICY_ERROR,
                       WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE)) {
    appendLogLine(host->hostCommands_->logPath(),
                  "can't load " + toString(uri) + ": " + toString(error->message));
  }
  return FALSE;
}

// ---- The look ------------------------------------------------------------------------------------

// The page draws its own controls in its look; what GTK draws for it (the list a drop-down opens)
// follows the theme's dark or light variant, chosen here. Only "light" turns dark off.
void DesktopHost::onLook(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self) {
  auto* host = static_cast<DesktopHost*>(self);
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  std::string look;
  if (jsc_value_is_string(value)) {
    gchar* text = jsc_value_to_string(value);
    look = toString(text);
    g_free(text);
  }
  preferDark(host->window_, look != "light");
}

// ---- Bridge events -------------------------------------------------------------------------------

void DesktopHost::emit(std::string_view type, const Json& detail) {
  if (closing_.isClosing()) return;
  const std::string script = bridgeEventScript(type, detail);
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

void DesktopHost::hover(bool on) {
  if (hovering_ == on) return;
  hovering_ = on;
  emit("hover", Json{{"on", on}});
}

void DesktopHost::drop(const std::vector<std::string>& uris) {
  hover(false);
  Json paths = Json::array();
  for (std::string& p : localPathsOfUris(uris)) {
    // What the user dropped is the page's to read: a file as it is, a folder with what is in it.
    std::error_code ec;
    if (std::filesystem::is_directory(p, ec)) {
      transport_->scope().grantFolder(p, ScopedBackend::Keep::ThisRun);
    } else {
      transport_->scope().grantFile(p);
    }
    paths.push_back(nameOnWire(p));
  }
  emit("drop", Json{{"paths", std::move(paths)}});
}

gboolean DesktopHost::onDragMotion(GtkWidget*, GdkDragContext* context, gint, gint, guint time,
                                   gpointer self) {
  auto* host = static_cast<DesktopHost*>(self);
  if (!host->isOwnDrag(context)) return FALSE;
  gdk_drag_status(context, GDK_ACTION_COPY, time);
  host->hover(true);
  return TRUE;
}

void DesktopHost::onDragLeave(GtkWidget* widget, GdkDragContext* context, guint, gpointer self) {
  auto* host = static_cast<DesktopHost*>(self);
  if (!host->isOwnDrag(context)) return;
  host->hover(false);  // GTK also sends this just before a drop: hover off comes first
  g_signal_stop_emission_by_name(widget, "drag-leave");
}

gboolean DesktopHost::onDragDrop(GtkWidget* widget, GdkDragContext* context, gint, gint, guint time,
                                 gpointer self) {
  auto* host = static_cast<DesktopHost*>(self);
  if (!host->isOwnDrag(context)) return FALSE;
  host->hover(false);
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
  host->drop(uris);
}

// ---- Closing -------------------------------------------------------------------------------------

gboolean DesktopHost::onDeleteEvent(GtkWidget*, GdkEvent*, gpointer self) {
  auto* host = static_cast<DesktopHost*>(self);
  if (!host->closing_.begin(nowUs())) return TRUE;
  // Hidden, the page is told it is no longer visible and saves what is pending.
  gtk_widget_hide(host->window_);
  g_timeout_add(kCloseTickMs, &DesktopHost::onCloseTick, host);
  return TRUE;
}

gboolean DesktopHost::onCloseTick(gpointer self) {
  auto* host = static_cast<DesktopHost*>(self);
  switch (host->closing_.tick(nowUs())) {
    case CloseSequence::Action::Wait:
      return G_SOURCE_CONTINUE;
    case CloseSequence::Action::UnloadPage:
      // Unloading the page runs its page-hide handlers; their calls are still served.
      webkit_web_view_load_uri(host->view_, "about:blank");
      return G_SOURCE_CONTINUE;
    case CloseSequence::Action::Quit:
      gtk_main_quit();
      return G_SOURCE_REMOVE;
  }
  return G_SOURCE_REMOVE;
}

}  // namespace

int runDesktopApp(const EmbeddedFiles& files, DesktopProbe* probe) {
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
    DesktopHost host(files, probe, startedUs);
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
