// ruvex_smoke: the desktop application with the window tests' probe, built for the tests only and
// never installed. RUVEX_SMOKE_TEST names a script file that is run as the body of an async
// function once the start page has loaded; one line "RUVEX_SMOKE {json}" then goes to standard
// output with the window's title, inner size, smallest inner size, display kind ("x11" or
// "wayland"), address, the start page's status, the start-up time and the script's result (or its
// error), and the window closes as the user would close it. RUVEX_SMOKE_SNAPSHOT, when set, names a
// PNG file for a picture of the window first.
//
// While the script runs it may post {hover: true|false} or {drop: [uri, ...]} to
// window.webkit.messageHandlers.ruvexProbe: the host's drop handler gets them as if files had been
// dragged from another program. RUVEX_SMOKE_WINDOWS, when set, names a file that gets a line
// "shown TITLE" each time one of the program's windows comes on screen and "active TITLE" each time
// one gets the keyboard, so that a test knows when a dialog is there to be answered.
//
// From the moment the window is shown, the colour at the middle of the window is read from the
// display every few milliseconds; the line's "frames" lists each colour it took, with the time since
// start-up it first showed, so that a test sees what the user saw before the page came up.
#include <gdk/gdkwayland.h>
#include <gdk/gdkx.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "engine/json.h"
#include "host/gtk/desktop_host.h"
#include "host/gtk/glib_text.h"

namespace ruvex {
namespace {

std::string environment(const char* name) {
  return toString(std::getenv(name));
}

std::string displayKind() {
  GdkDisplay* display = gdk_display_get_default();
  if (GDK_IS_WAYLAND_DISPLAY(display)) return "wayland";
  if (GDK_IS_X11_DISPLAY(display)) return "x11";
  return "other";
}

std::string hexOf(const GdkRGBA& c) {
  const auto byte = [](double v) { return static_cast<unsigned>(v * 255 + 0.5); };
  char rgb[8];
  std::snprintf(rgb, sizeof rgb, "#%02x%02x%02x", byte(c.red), byte(c.green), byte(c.blue));
  return rgb;
}

class SmokeProbe final : public DesktopProbe {
 public:
  SmokeProbe(std::string script, std::string snapshot, std::string windowLog)
      : script_(std::move(script)), snapshot_(std::move(snapshot)), windowLog_(std::move(windowLog)) {}

  void windowCreated(GtkWindow* window, gint64 startedUs) override {
    startedUs_ = startedUs;
    frameWindow_ = window;
    g_timeout_add(kFramePollMs, &SmokeProbe::sampleFrame, this);
  }

  void startPageLoaded(GtkWindow* window, WebKitWebView* view, DropTarget& drops, double startupMs) override {
    window_ = window;
    view_ = view;
    drops_ = &drops;
    startupMs_ = startupMs;
    WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(view_);
    g_signal_connect(content, "script-message-received::ruvexProbe", G_CALLBACK(&SmokeProbe::onMessage),
                     this);
    webkit_user_content_manager_register_script_message_handler(content, "ruvexProbe");
    if (!windowLog_.empty()) {
      watchWindows(this);
      g_timeout_add(50, &SmokeProbe::watchWindows, this);
    }
    std::ifstream in(script_, std::ios::binary);
    const std::string body((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in && !in.eof()) {
      finish(Json{{"error", "can't read the probe " + script_}});
      return;
    }
    webkit_web_view_call_async_javascript_function(view_, body.c_str(), static_cast<gssize>(body.size()),
                                                   nullptr, nullptr, nullptr, nullptr, &SmokeProbe::onDone,
                                                   this);
  }

 private:
  static void onDone(GObject* view, GAsyncResult* result, gpointer self) {
    auto* probe = static_cast<SmokeProbe*>(self);
    GError* error = nullptr;
    JSCValue* value =
        webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
    Json line = probe->windowFacts();
    if (value != nullptr) {
      gchar* json = jsc_value_to_json(value, 0);
      line["result"] = json != nullptr ? Json::parse(json, nullptr, false) : Json();
      g_free(json);
      g_object_unref(value);
    } else {
      line["error"] = error != nullptr ? toString(error->message) : std::string("no result");
      g_clear_error(&error);
    }
    probe->finish(std::move(line));
  }

  Json windowFacts() const {
    Json line = Json::object();
    line["title"] = toString(gtk_window_get_title(window_));
    line["uri"] = toString(webkit_web_view_get_uri(view_));
    if (WebKitWebResource* main = webkit_web_view_get_main_resource(view_)) {
      if (WebKitURIResponse* response = webkit_web_resource_get_response(main)) {
        line["status"] = webkit_uri_response_get_status_code(response);
      }
    }
    // The inner size is the web view's; the window's own size also counts the frame and title bar
    // where the window draws them itself (on Wayland), and so does its smallest size.
    GtkAllocation outer{}, inner{};
    gtk_widget_get_allocation(GTK_WIDGET(window_), &outer);
    gtk_widget_get_allocation(GTK_WIDGET(view_), &inner);
    line["size"] = Json::array({inner.width, inner.height});
    GtkRequisition minimum{};
    gtk_widget_get_preferred_size(GTK_WIDGET(window_), &minimum, nullptr);
    line["minSize"] = Json::array(
        {minimum.width - (outer.width - inner.width), minimum.height - (outer.height - inner.height)});
    line["display"] = displayKind();
    line["startupMs"] = startupMs_;
    line["frames"] = frames_;
    GdkRGBA background{};
    webkit_web_view_get_background_color(view_, &background);
    line["viewBackground"] = hexOf(background);
    gboolean dark = FALSE;
    g_object_get(gtk_widget_get_settings(GTK_WIDGET(window_)), "gtk-application-prefer-dark-theme", &dark,
                 nullptr);
    line["preferDark"] = dark != FALSE;
    return line;
  }

  // The colour at the middle of the window as the display shows it, noted when it changes.
  static gboolean sampleFrame(gpointer self) {
    auto* probe = static_cast<SmokeProbe*>(self);
    if (probe->frameWindow_ == nullptr || probe->frames_.size() >= kMaxFrames) return G_SOURCE_REMOVE;
    GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(probe->frameWindow_));
    if (window == nullptr || !gtk_widget_get_mapped(GTK_WIDGET(probe->frameWindow_)))
      return G_SOURCE_CONTINUE;
    const int x = gdk_window_get_width(window) / 2, y = gdk_window_get_height(window) / 2;
    GdkPixbuf* pixel = gdk_pixbuf_get_from_window(window, x, y, 1, 1);
    if (pixel == nullptr) return G_SOURCE_CONTINUE;
    const guchar* p = gdk_pixbuf_read_pixels(pixel);
    char rgb[8];
    std::snprintf(rgb, sizeof rgb, "#%02x%02x%02x", p[0], p[1], p[2]);
    g_object_unref(pixel);
    if (probe->frames_.empty() || probe->frames_.back()["rgb"] != rgb) {
      const double ms = static_cast<double>(g_get_monotonic_time() - probe->startedUs_) / 1000.0;
      probe->frames_.push_back(Json{{"ms", ms}, {"rgb", rgb}});
    }
    return G_SOURCE_CONTINUE;
  }

  static void onMessage(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self) {
    auto* probe = static_cast<SmokeProbe*>(self);
    gchar* text = jsc_value_to_json(webkit_javascript_result_get_js_value(result), 0);
    const Json message = text != nullptr ? Json::parse(text, nullptr, false) : Json();
    g_free(text);
    if (message.contains("hover") && message["hover"].is_boolean())
      probe->drops_->hover(message["hover"].get<bool>());
    if (message.contains("drop") && message["drop"].is_array()) {
      std::vector<std::string> uris;
      for (const Json& uri : message["drop"]) {
        if (uri.is_string()) uris.push_back(uri.get<std::string>());
      }
      probe->drops_->drop(uris);
    }
  }

  // Notes each window of the program that came on screen or got the keyboard since the last look.
  static gboolean watchWindows(gpointer self) {
    auto* probe = static_cast<SmokeProbe*>(self);
    std::ofstream log(probe->windowLog_, std::ios::app);
    GList* windows = gtk_window_list_toplevels();
    for (GList* w = windows; w != nullptr; w = w->next) {
      GtkWindow* window = GTK_WINDOW(w->data);
      if (gtk_window_get_window_type(window) != GTK_WINDOW_TOPLEVEL) continue;
      const std::string title = toString(gtk_window_get_title(window));
      auto [at, added] = probe->windows_.try_emplace(window);
      if (added) g_signal_connect(window, "destroy", G_CALLBACK(&SmokeProbe::onWindowDestroyed), probe);
      WindowState& was = at->second;
      const WindowState now{gtk_widget_get_mapped(GTK_WIDGET(window)) != FALSE,
                            gtk_window_is_active(window) != FALSE};
      if (now.shown && !was.shown) log << "shown " << title << "\n";
      if (now.active && !was.active) log << "active " << title << "\n";
      was = now;
    }
    g_list_free(windows);
    return G_SOURCE_CONTINUE;
  }

  void finish(Json line) {
    line_ = line.dump(-1, ' ', false, Json::error_handler_t::replace);
    if (!snapshot_.empty()) {
      webkit_web_view_get_snapshot(view_, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE,
                                   nullptr, &SmokeProbe::onSnapshot, this);
      return;
    }
    report();
  }

  static void onSnapshot(GObject* view, GAsyncResult* result, gpointer self) {
    auto* probe = static_cast<SmokeProbe*>(self);
    cairo_surface_t* surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(view), result, nullptr);
    if (surface != nullptr) {
      cairo_surface_write_to_png(surface, probe->snapshot_.c_str());
      cairo_surface_destroy(surface);
    }
    probe->report();
  }

  void report() {
    frameWindow_ = nullptr;
    std::cout << "RUVEX_SMOKE " << line_ << std::endl;
    gtk_window_close(window_);
  }

  static void onWindowDestroyed(GtkWidget* window, gpointer self) {
    static_cast<SmokeProbe*>(self)->windows_.erase(GTK_WINDOW(window));
  }

  struct WindowState {
    bool shown = false;
    bool active = false;
  };

  static constexpr guint kFramePollMs = 5;
  static constexpr size_t kMaxFrames = 64;

  std::string script_;
  std::string snapshot_;
  std::string windowLog_;
  GtkWindow* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  DropTarget* drops_ = nullptr;
  std::map<GtkWindow*, WindowState> windows_;  // the program's windows until each is destroyed
  double startupMs_ = 0;
  gint64 startedUs_ = 0;
  GtkWindow* frameWindow_ = nullptr;  // sampled while set
  Json frames_ = Json::array();
  std::string line_;
};

}  // namespace
}  // namespace ruvex

int main() {
  const std::string script = ruvex::environment("RUVEX_SMOKE_TEST");
  if (script.empty()) return ruvex::runDesktopApp(ruvex::pageFiles());
  ruvex::SmokeProbe probe(script, ruvex::environment("RUVEX_SMOKE_SNAPSHOT"),
                          ruvex::environment("RUVEX_SMOKE_WINDOWS"));
  return ruvex::runDesktopApp(ruvex::pageFiles(), &probe);
}
