// Opening and revealing through the desktop, against a stand-in default application and a
// stand-in file manager on a private session bus. Each case runs in a fresh child process, so GIO
// reads the test's folders and bus from the start.
#include <gio/gio.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "disk/disk_test_support.h"
#include "disk/launcher.h"

// POSIX leaves this declaration to the program. It passes the test's own environment on to
// dbus-daemon.
extern char** environ;

namespace ruvex {
namespace {

using testing::fileContent;
using testing::putFile;
using testing::TempDir;

// The path has to be absolute, as g_filename_to_uri requires. GLib allocates the URI, so it is
// copied and then released with g_free.
std::string uriOf(const std::string& path) {
  char* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
  std::string out = uri;
  g_free(uri);
  return out;
}

// Builds a small desktop setup in a temporary folder. The file `launched` is the meeting point:
// the recorder script runs as a separate process and appends its arguments there, and the test
// reads them back.
class GioLauncherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A default application for PNG files and folders that writes down each argument it gets.
    putFile(dir / "recorder.sh",
            "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '" + launched + "'; done\n");
    // The desktop entry's Exec line starts the script directly, so it needs the execute
    // permission.
    std::filesystem::permissions(dir / "recorder.sh", std::filesystem::perms::owner_all);
    putFile(dir / "data/applications/ruvex-recorder.desktop",
            "[Desktop Entry]\nType=Application\nName=Recorder\nExec=" + dir / "recorder.sh" +
                " %U\nMimeType=image/png;inode/directory;\n");
    // The desktop entry only says which types the recorder can handle; this list makes it the
    // default for them.
    putFile(
        dir / "config/mimeapps.list",
        "[Default Applications]\nimage/png=ruvex-recorder.desktop\ninode/directory=ruvex-recorder.desktop\n");
    // Left empty, so that no system-wide default applications take part in the choice.
    std::filesystem::create_directories(dir / "config-dirs");
    putFile(sheet, "\x89PNG");
  }

  // Runs `body` in a child with the test's desktop folders and the given bus; the child's answer
  // comes back through a pipe.
  std::string inChild(const std::string& bus, std::function<std::string()> body) {
    int channel[2];
    if (::pipe(channel) != 0) return "pipe failed";
    // Forking before the body runs keeps GIO's cached settings and worker threads inside the
    // child, where they end with it.
    pid_t pid = ::fork();
    if (pid == 0) {
      ::close(channel[0]);
      ::setenv("HOME", (dir / "home").c_str(), 1);
      ::setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
      ::setenv("XDG_DATA_DIRS", "/usr/share", 1);  // the system's file-type database, nothing else
      ::setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
      ::setenv("XDG_CONFIG_DIRS", (dir / "config-dirs").c_str(), 1);
      ::setenv("DBUS_SESSION_BUS_ADDRESS", bus.c_str(), 1);
      ::setenv("GIO_USE_VFS", "local", 1);
      ::unsetenv("XDG_CURRENT_DESKTOP");
      // The body works on the child's copy of memory. Only the returned string reaches the test,
      // so expectations belong in the parent, after inChild returns.
      std::string answer = body();
      if (::write(channel[1], answer.data(), answer.size()) < 0) ::_exit(2);
      ::_exit(0);
    }
    ::close(channel[1]);
    std::string answer;
    char buffer[512];
    // The read ends with 0 once the write end is closed everywhere, which is why the parent closes
    // its own copy first.
    for (ssize_t n; (n = ::read(channel[0], buffer, sizeof buffer)) > 0;)
      answer.append(buffer, static_cast<size_t>(n));
    ::close(channel[0]);
    // Collected to reap the child, not examined: a child that dies early sends no answer, and the
    // comparison with "ok" fails.
    int status = 0;
    ::waitpid(pid, &status, 0);
    return answer;
  }

  // What the stand-in application was given, once it has run.
  std::string launchedArguments(size_t lines) {
    // The launcher returns without waiting for the application, so this polls for up to 100 times
    // 50 ms, about 5 seconds. Counting line ends rather than testing for the file avoids accepting
    // a half-written line.
    for (int i = 0; i < 100; ++i) {
      std::string got = fileContent(launched);
      if (static_cast<size_t>(std::count(got.begin(), got.end(), '\n')) >= lines) return got;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // Out of time: whatever was written is returned, so the failed expectation shows it.
    return fileContent(launched);
  }

  // The launcher returns a reason on failure and nothing on success.
  static std::string result(std::optional<std::string> failure) {
    return failure ? "failed: " + *failure : "ok";
  }

  // Has to stay above the two strings, which are initialised from it in order of declaration.
  TempDir dir;
  std::string launched = dir / "launched";
  // Spaces, both kinds of quotes and a command substitution: a shell would split or expand this
  // name, so an unchanged argument shows that none did.
  std::string sheet = dir / "Order Sheets/it's \"a\" $(sheet) 1of2.png";
};

TEST_F(GioLauncherTest, opens_a_file_in_the_default_application_as_one_untouched_argument) {
  EXPECT_EQ(
      inChild("unix:path=" + dir / "no-bus", [&] { return result(GioLauncher().openWithSystem(sheet)); }),
      "ok");
  // GIO hands a local file to the application as its path: one argument, nothing expanded.
  EXPECT_EQ(launchedArguments(1), sheet + "\n");
}

// No socket exists at this bus address, so the D-Bus request fails and the launcher opens the
// parent folder instead. The recorder is also the default for folders and writes that path down.
TEST_F(GioLauncherTest, reveal_opens_the_parent_folder_when_no_file_manager_answers) {
  EXPECT_EQ(inChild("unix:path=" + dir / "no-bus",
                    [&] { return result(GioLauncher().revealInFileManager(sheet)); }),
            "ok");
  EXPECT_EQ(launchedArguments(1), dir / "Order Sheets" + "\n");
}

// A file manager that only writes down what it was asked to show.
struct FakeFileManager {
  // Guards `ready` and `shown`. `loop` is set before `ready` is raised under this lock, so a
  // thread that has waited for `ready` may use it.
  std::mutex mutex;
  std::condition_variable changed;
  bool ready = false;
  std::vector<std::string> shown;
  GMainLoop* loop = nullptr;

  static void call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                   GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self) {
    auto* fm = static_cast<FakeFileManager*>(self);
    if (std::string(method) == "ShowItems") {
      GVariantIter* uris = nullptr;
      const gchar* startup = nullptr;
      // "as" yields an iterator that has to be freed, while "&s" lends pointers into the
      // parameters. The URIs are therefore copied into `shown` before the call is answered.
      g_variant_get(parameters, "(as&s)", &uris, &startup);
      std::lock_guard lock(fm->mutex);
      for (const gchar* uri; g_variant_iter_next(uris, "&s", &uri);) fm->shown.push_back(uri);
      g_variant_iter_free(uris);
    }
    // An empty reply is still needed: without it the caller would wait until its timeout and
    // report a failure.
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }

  void serve(const std::string& address) {
    GMainContext* context = g_main_context_new();
    // GDBus delivers calls to the context that is the thread's default when the object is
    // registered, so this comes before the registration. Otherwise the calls would go to a context
    // that no loop here runs.
    g_main_context_push_thread_default(context);
    loop = g_main_loop_new(context, FALSE);
    auto flags = static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                   G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
    // A connection of its own, apart from the shared one g_bus_get_sync gives the launcher, so the
    // request really travels through the bus.
    GDBusConnection* bus =
        g_dbus_connection_new_for_address_sync(address.c_str(), flags, nullptr, nullptr, nullptr);
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(
        "<node><interface name='org.freedesktop.FileManager1'><method name='ShowItems'>"
        "<arg type='as' direction='in'/><arg type='s' direction='in'/></method></interface></node>",
        nullptr);
    static const GDBusInterfaceVTable vtable = {call, nullptr, nullptr, {}};
    if (bus && node) {
      // Registered before the name is requested, so a call that arrives as soon as the name exists
      // finds the object.
      g_dbus_connection_register_object(bus, "/org/freedesktop/FileManager1", node->interfaces[0], &vtable,
                                        this, nullptr, nullptr);
      GVariant* reply = g_dbus_connection_call_sync(
          bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
          g_variant_new("(su)", "org.freedesktop.FileManager1", 4u), G_VARIANT_TYPE("(u)"),
          G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
      if (reply) g_variant_unref(reply);
    }
    {
      // Raised even when the connection failed, because the test would otherwise wait forever.
      std::lock_guard lock(mutex);
      ready = true;
    }
    changed.notify_all();
    if (bus) g_main_loop_run(loop);
    if (node) g_dbus_node_info_unref(node);
    if (bus) g_object_unref(bus);
    g_main_loop_unref(loop);
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
  }
};

TEST_F(GioLauncherTest, reveal_asks_the_file_manager_to_show_the_item) {
  std::string socket = dir / "bus";
  std::string addressArg = "--address=unix:path=" + socket;
  // With --nofork the daemon stays the process whose id posix_spawnp returned, so the later kill
  // and waitpid reach it.
  const char* argv[] = {"dbus-daemon", "--session", "--nofork", "--nopidfile", addressArg.c_str(), nullptr};
  pid_t daemon = 0;
  if (::posix_spawnp(&daemon, "dbus-daemon", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) {
    GTEST_SKIP() << "no dbus-daemon to stand in for the session bus";
  }
  // The daemon creates its socket some time after it starts; this waits up to 100 times 20 ms,
  // about 2 seconds.
  for (int i = 0; i < 100 && !std::filesystem::exists(socket); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));

  std::string bus = "unix:path=" + socket;
  // The file manager's thread is started after the fork, inside the child, since a fork carries
  // over only the calling thread.
  std::string answer = inChild(bus, [&] {
    FakeFileManager fm;
    std::thread service([&] { fm.serve(bus); });
    {
      std::unique_lock lock(fm.mutex);
      fm.changed.wait(lock, [&] { return fm.ready; });
    }
    std::string outcome = result(GioLauncher().revealInFileManager(sheet));
    // Stopping the loop lets serve clean up and return. After the join `shown` can be read without
    // the lock.
    g_main_loop_quit(fm.loop);
    service.join();
    for (const std::string& uri : fm.shown) outcome += "\n" + uri;
    return outcome;
  });
  ::kill(daemon, SIGTERM);
  ::waitpid(daemon, nullptr, 0);

  // One URI after "ok" means exactly one item was asked for.
  EXPECT_EQ(answer, "ok\n" + uriOf(sheet));
  // An empty record shows that the fallback to the parent folder was not taken.
  EXPECT_EQ(fileContent(launched), "") << "nothing else was started";
}

}  // namespace
}  // namespace ruvex
