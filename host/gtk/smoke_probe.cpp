// ruvex_smoke: the desktop application with the window tests' probe, built for the tests only and
// never installed. RUVEX_SMOKE_TEST names a script file that is run as the body of an async
// function once the start page has loaded; one line "RUVEX_SMOKE {json}" then goes to standard
// output with the window's title, size, minimum size, address, the start page's status, the
// start-up time and the script's result (or its error), and the window closes as the user would
// close it. RUVEX_SMOKE_SNAPSHOT, when set, names a PNG file for a picture of the window first.
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include "engine/json.h"
#include "host/gtk/desktop_host.h"
#include "host/gtk/glib_text.h"

namespace ruvex {
namespace {

std::string environment(const char* name) {
  return toString(std::getenv(name));
}

class SmokeProbe final : public DesktopProbe {
 public:
  SmokeProbe(std::string script, std::string snapshot)
      : script_(std::move(script)), snapshot_(std::move(snapshot)) {}

  void startPageLoaded(GtkWindow* window, WebKitWebView* view, double startupMs) override {
    window_ = window;
    view_ = view;
    startupMs_ = startupMs;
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
    int width = 0, height = 0;
    gtk_window_get_size(window_, &width, &height);
    line["size"] = Json::array({width, height});
    GtkRequisition minimum{};
    gtk_widget_get_preferred_size(GTK_WIDGET(window_), &minimum, nullptr);
    line["minSize"] = Json::array({minimum.width, minimum.height});
    line["startupMs"] = startupMs_;
    return line;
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
    std::cout << "RUVEX_SMOKE " << line_ << std::endl;
    gtk_window_close(window_);
  }

  std::string script_;
  std::string snapshot_;
  GtkWindow* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  double startupMs_ = 0;
  std::string line_;
};

}  // namespace
}  // namespace ruvex

int main() {
  const std::string script = ruvex::environment("RUVEX_SMOKE_TEST");
  if (script.empty()) return ruvex::runDesktopApp(ruvex::pageFiles());
  ruvex::SmokeProbe probe(script, ruvex::environment("RUVEX_SMOKE_SNAPSHOT"));
  return ruvex::runDesktopApp(ruvex::pageFiles(), &probe);
}
