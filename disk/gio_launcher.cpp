// Opening and revealing through the desktop: GIO's default application for an item's URI, and the
// file manager's D-Bus interface. Paths only ever travel as URIs; nothing is handed to a shell.
#include <gio/gio.h>

#include <memory>

#include "disk/launcher.h"
#include "disk/posix_io.h"

namespace ruvex {

namespace {

constexpr int kFileManagerTimeoutMs = 5000;

template <class T, void (*Free)(T*)>
struct GDeleter {
  void operator()(T* p) const {
    if (p) Free(p);
  }
};
using GErrorPtr = std::unique_ptr<GError, GDeleter<GError, g_error_free>>;
using GCharPtr = std::unique_ptr<char, GDeleter<void, g_free>>;

void unrefObject(void* p) {
  g_object_unref(p);
}
using GObjectPtr = std::unique_ptr<void, GDeleter<void, unrefObject>>;

std::string messageOf(const GError* error) {
  return error && error->message ? error->message : "unknown failure";
}

// The file:// URI of a path; a relative path is taken from the current folder.
std::optional<std::string> uriOf(const std::string& path, std::string& failure) {
  if (!usablePath(path)) {
    failure = "the path holds a NUL character";
    return std::nullopt;
  }
  GObjectPtr file(g_file_new_for_path(path.c_str()));
  GCharPtr uri(g_file_get_uri(static_cast<GFile*>(file.get())));
  if (!uri) {
    failure = "the path cannot be written as a URI";
    return std::nullopt;
  }
  return std::string(static_cast<char*>(uri.get()));
}

// Asks the session's file manager to show the item selected. Returns the reason when no file
// manager answered.
std::optional<std::string> showItems(const std::string& uri) {
  GError* raw = nullptr;
  GObjectPtr bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw));
  GErrorPtr error(raw);
  if (!bus) return messageOf(error.get());
  GVariantBuilder items;
  g_variant_builder_init(&items, G_VARIANT_TYPE("as"));
  g_variant_builder_add(&items, "s", uri.c_str());
  raw = nullptr;
  GVariant* reply =
      g_dbus_connection_call_sync(static_cast<GDBusConnection*>(bus.get()), "org.freedesktop.FileManager1",
                                  "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
                                  "ShowItems", g_variant_new("(ass)", &items, ""), nullptr,
                                  G_DBUS_CALL_FLAGS_NONE, kFileManagerTimeoutMs, nullptr, &raw);
  error.reset(raw);
  if (!reply) return messageOf(error.get());
  g_variant_unref(reply);
  return std::nullopt;
}

}  // namespace

std::optional<std::string> GioLauncher::openWithSystem(const std::string& path) {
  std::string failure;
  std::optional<std::string> uri = uriOf(path, failure);
  if (!uri) return failure;
  GError* raw = nullptr;
  if (g_app_info_launch_default_for_uri(uri->c_str(), nullptr, &raw)) return std::nullopt;
  GErrorPtr error(raw);
  return messageOf(error.get());
}

std::optional<std::string> GioLauncher::revealInFileManager(const std::string& path) {
  std::string failure;
  std::optional<std::string> uri = uriOf(path, failure);
  if (!uri) return failure;
  if (!showItems(*uri)) return std::nullopt;
  // No file manager speaks the interface: show the folder that holds the item instead.
  GObjectPtr file(g_file_new_for_path(path.c_str()));
  GObjectPtr parent(g_file_get_parent(static_cast<GFile*>(file.get())));
  if (!parent) return openWithSystem(path);
  GCharPtr parentPath(g_file_get_path(static_cast<GFile*>(parent.get())));
  if (!parentPath) return std::string("the folder holding the item has no local path");
  return openWithSystem(static_cast<char*>(parentPath.get()));
}

}  // namespace ruvex
