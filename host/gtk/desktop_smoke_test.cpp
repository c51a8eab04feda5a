// The desktop application under a virtual display: the window opens with its settings, the page
// loads from the embedded files, commands answer on the ruvex: scheme, foreign loads are blocked,
// calls the page makes while the window closes still land, and a start without a display fails
// with the start-up message. The tests drive ruvex_smoke, the window with the test probe; the
// installed `ruvex` is checked to carry none.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>
#include <utility>
#include <vector>

#include "engine/json.h"

namespace ruvex {
namespace {

namespace fs = std::filesystem;

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

bool haveProgram(const char* name) {
  return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

fs::path freshDir(const std::string& name) {
  // The process id keeps two runs on one machine (two build folders) out of each other's way.
  const fs::path dir = fs::path(testing::TempDir()) / (name + "-" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

// The page-side half of the test, run by the host once the start page has loaded. It returns what
// it saw, then leaves listeners that write files while the window closes.
std::string probeScript(int foreignPort, const std::string& home) {
  const std::string foreign = "http://127.0.0.1:" + std::to_string(foreignPort) + "/";
  return R"JS(
const foreign = )JS" +
         Json(foreign).dump() + R"JS(;
const home = )JS" +
         Json(home).dump() + R"JS(;
const out = {};
const violations = [];
document.addEventListener("securitypolicyviolation", (e) => violations.push(e.violatedDirective));
const call = async (name, body, headers) => {
  const r = await fetch(new URL("ipc/" + name, location.href), { method: "POST", body, headers });
  const type = r.headers.get("content-type");
  const value = type === "application/octet-stream" ? Array.from(new Uint8Array(await r.arrayBuffer())) : await r.text();
  return { status: r.status, type, value };
};
const host = window.ruvexHost;
out.bridge = {
  present: typeof host === "object" && host !== null,
  desktop: host?.desktop === true,
  frozen: Object.isFrozen(host),
  on: typeof host?.on === "function",
  badTypeThrows: (() => { try { host.on("nope", () => {}); return false; } catch { return true; } })(),
  replaceable: (() => { try { window.ruvexHost = {}; } catch {} return window.ruvexHost !== host; })(),
};
// The host delivers events through the bridge's hidden emitter; listeners get a frozen detail, and
// a listener that was taken off hears nothing.
const heard = [];
host.on("drop", (d) => heard.push({ type: "drop", d, frozen: Object.isFrozen(d) }));
const off = host.on("hover", (d) => heard.push({ type: "hover", d }));
host.on("focus", () => { throw new Error("a failing listener does not stop the others"); });
host.on("focus", (d) => heard.push({ type: "focus", d }));
window.__ruvexHostEmit("drop", { paths: ["/home/shop/a.png"] });
off();
window.__ruvexHostEmit("hover", { on: true });
window.__ruvexHostEmit("focus", {});
out.events = heard;
// The page's entry module is in the module map when the page loaded it; importing it again only
// hands it back.
out.mainModule = await import(new URL("main.js", location.href).href).then(() => "loaded", (e) => String(e));
out.styleSheets = document.styleSheets.length;
out.appPaths = await call("app_paths", "{}");
out.unknown = await call("no_such_command", "{}");
out.badJson = await call("exists", "{");
out.log = await call("log_line", JSON.stringify({ text: "smoke line" }));
const target = home + "/raw/a b.bin";
const bytes = new Uint8Array([0, 1, 2, 127, 128, 254, 255, 0]);
out.write = await call("write_bytes", bytes, { path: encodeURIComponent(target), "new-only": "true" });
out.writeAgain = await call("write_bytes", bytes, { path: encodeURIComponent(target), "new-only": "true" });
out.read = await call("read_bytes", JSON.stringify({ path: target }));
const rounds = 1000;
const t0 = performance.now();
for (let i = 0; i < rounds; i++) await call("exists", JSON.stringify({ path: home }));
out.roundTripMs = (performance.now() - t0) / rounds;

const settle = (el, attr) => new Promise((resolve) => {
  el.onload = () => resolve("loaded");
  el.onerror = () => resolve("blocked");
  el[attr] = foreign + el.tagName.toLowerCase();
  document.documentElement.append(el);
  setTimeout(() => resolve("no answer"), 3000);
});
out.foreign = {
  fetch: await fetch(foreign + "fetch").then(() => "loaded", () => "blocked"),
  script: await settle(document.createElement("script"), "src"),
  img: await settle(document.createElement("img"), "src"),
  style: await settle(Object.assign(document.createElement("link"), { rel: "stylesheet" }), "href"),
  window: window.open(foreign + "window") === null ? "blocked" : "opened",
};
const before = location.href;
location.assign(foreign + "navigate");
await new Promise((r) => setTimeout(r, 500));
out.foreign.navigation = location.href === before ? "blocked" : "navigated";
out.violations = violations;

const save = (name) => fetch(new URL("ipc/write_text", location.href), {
  method: "POST", keepalive: true, body: JSON.stringify({ path: home + "/closing/" + name, text: name }),
});
document.addEventListener("visibilitychange", () => { if (document.visibilityState === "hidden") save("hidden.txt"); });
window.addEventListener("pagehide", () => { save("pagehide.txt"); });
return out;
)JS";
}

TEST(DesktopSmoke, without_a_display_it_ends_with_the_start_up_failure) {
  const fs::path dir = freshDir("ruvex-nodisplay");
  const std::string command = "env -u DISPLAY -u WAYLAND_DISPLAY HOME=" + quoted(dir.string()) +
                              " XDG_RUNTIME_DIR=" + quoted(dir.string()) + " " + quoted(RUVEX_EXE) + " >" +
                              quoted((dir / "out").string()) + " 2>" + quoted((dir / "err").string());
  const int status = std::system(command.c_str());
  EXPECT_NE(status, 0);
  EXPECT_NE(slurp(dir / "err").find("error while running the app"), std::string::npos) << slurp(dir / "err");
}

TEST(DesktopSmoke, the_installed_program_carries_no_test_probe) {
  // The probe runs whatever script the environment names; only the test build of the window has it.
  const std::string program = slurp(RUVEX_EXE);
  ASSERT_FALSE(program.empty());
  EXPECT_EQ(program.find("RUVEX_SMOKE"), std::string::npos);
  EXPECT_NE(slurp(RUVEX_SMOKE_EXE).find("RUVEX_SMOKE_TEST"), std::string::npos);
}

TEST(DesktopSmoke, opens_the_window_serves_the_page_answers_commands_and_blocks_foreign_loads) {
  if (!haveProgram("xvfb-run")) GTEST_SKIP() << "xvfb-run is not installed (./test installs it)";
  const fs::path dir = freshDir("ruvex-smoke");
  const fs::path home = dir / "home";
  fs::create_directories(home);

  // Anything the page manages to reach here counts as a foreign load.
  httplib::Server foreignServer;
  std::atomic<int> foreignHits{0};
  foreignServer.set_pre_routing_handler([&](const httplib::Request&, httplib::Response& res) {
    ++foreignHits;
    res.set_content("console.log('foreign')", "text/javascript");
    return httplib::Server::HandlerResponse::Handled;
  });
  const int foreignPort = foreignServer.bind_to_any_port("127.0.0.1");
  ASSERT_GT(foreignPort, 0);
  std::thread foreignThread([&] { foreignServer.listen_after_bind(); });

  const fs::path probe = dir / "probe.js";
  std::ofstream(probe) << probeScript(foreignPort, home.string());
  const fs::path artifacts = fs::path(RUVEX_BINARY_DIR) / "test-artifacts";
  fs::create_directories(artifacts);
  const fs::path shot = artifacts / "ruvex-desktop-1440x920.png";
  fs::remove(shot);

  const std::string env =
      "HOME=" + quoted(home.string()) + " XDG_CONFIG_HOME=" + quoted((home / ".config").string()) +
      " XDG_DATA_HOME=" + quoted((home / ".local/share").string()) +
      " XDG_CACHE_HOME=" + quoted((home / ".cache").string()) +
      " RUVEX_SMOKE_TEST=" + quoted(probe.string()) + " RUVEX_SMOKE_SNAPSHOT=" + quoted(shot.string());
  const std::string command = "env -u WAYLAND_DISPLAY " + env +
                              " timeout 120 xvfb-run -a -s '-screen 0 1920x1200x24' " +
                              quoted(RUVEX_SMOKE_EXE) + " >" + quoted((dir / "out").string()) + " 2>" +
                              quoted((dir / "err").string());
  const auto started = std::chrono::steady_clock::now();
  const int status = std::system(command.c_str());
  const double wallMs =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
  foreignServer.stop();
  foreignThread.join();
  ASSERT_EQ(status, 0) << slurp(dir / "err");

  const std::string out = slurp(dir / "out");
  const size_t at = out.find("RUVEX_SMOKE ");
  ASSERT_NE(at, std::string::npos) << out << slurp(dir / "err");
  const nlohmann::json line = nlohmann::json::parse(out.substr(at + 12, out.find('\n', at) - at - 12));
  ASSERT_FALSE(line.contains("error")) << line.dump(2);
  const nlohmann::json& r = line["result"];

  // The window and the page.
  EXPECT_EQ(line["title"], "Ruvex — RUV Evor Odazed");
  EXPECT_EQ(line["size"], nlohmann::json::array({1440, 920}));
  EXPECT_EQ(line["minSize"], nlohmann::json::array({900, 600}));
  EXPECT_EQ(line["uri"], "ruvex://app/index.html");
  const bool pageInTree = fs::exists(fs::path(RUVEX_SOURCE_DIR) / "page" / "index.html");
  EXPECT_EQ(line["status"], pageInTree ? 200 : 404);
  if (fs::exists(fs::path(RUVEX_SOURCE_DIR) / "page" / "main.js")) {
    EXPECT_EQ(r["mainModule"], "loaded");
  }
  if (fs::exists(fs::path(RUVEX_SOURCE_DIR) / "page" / "style.css")) {
    EXPECT_GE(r["styleSheets"], 1);
  }
  EXPECT_EQ(r["bridge"], nlohmann::json::parse(R"({"present":true,"desktop":true,"frozen":true,"on":true,
                                         "badTypeThrows":true,"replaceable":false})"));

  EXPECT_EQ(r["events"],
            nlohmann::json::parse(R"([{"type":"drop","d":{"paths":["/home/shop/a.png"]},"frozen":true},
                                                  {"type":"focus","d":{}}])"));

  // Commands.
  EXPECT_EQ(r["appPaths"]["status"], 200);
  EXPECT_EQ(r["appPaths"]["type"], "application/json");
  const nlohmann::json paths = nlohmann::json::parse(r["appPaths"]["value"].get<std::string>());
  EXPECT_EQ(paths["config"], (home / ".config" / "com.ruvex.gangsheet").string());
  EXPECT_EQ(paths["sep"], "/");
  EXPECT_EQ(r["unknown"], nlohmann::json::parse(R"({"status":400,"type":"text/plain; charset=utf-8",
                                          "value":"unknown command: no_such_command"})"));
  EXPECT_EQ(r["badJson"]["status"], 400);
  EXPECT_EQ(r["log"]["status"], 200);
  EXPECT_NE(slurp(home / ".config" / "com.ruvex.gangsheet" / "ruvex.log").find(" smoke line\n"),
            std::string::npos);
  EXPECT_EQ(r["write"]["status"], 200);
  EXPECT_EQ(r["writeAgain"]["status"], 400);
  EXPECT_EQ(r["writeAgain"]["value"], "exists:" + (home / "raw" / "a b.bin").string() + " is already there");
  EXPECT_EQ(r["read"]["type"], "application/octet-stream");
  EXPECT_EQ(r["read"]["value"], nlohmann::json::array({0, 1, 2, 127, 128, 254, 255, 0}));

  // Nothing foreign loaded or was even asked for.
  EXPECT_EQ(r["foreign"],
            nlohmann::json::parse(R"({"fetch":"blocked","script":"blocked","img":"blocked","style":"blocked",
                                          "window":"blocked","navigation":"blocked"})"));
  EXPECT_EQ(foreignHits.load(), 0);
  EXPECT_FALSE(r["violations"].empty());

  // What the page sent while the window was closing landed on disk.
  EXPECT_EQ(slurp(home / "closing" / "hidden.txt"), "hidden.txt");
  EXPECT_EQ(slurp(home / "closing" / "pagehide.txt"), "pagehide.txt");

  // A screenshot of the window, kept as an artefact.
  const std::string png = slurp(shot);
  ASSERT_GT(png.size(), 8u);
  EXPECT_EQ(png.substr(1, 3), "PNG");

  const double startupMs = line["startupMs"].get<double>();
  const double roundTripMs = r["roundTripMs"].get<double>();
  RecordProperty("startup_ms", std::to_string(startupMs));
  RecordProperty("round_trip_ms", std::to_string(roundTripMs));
  std::cout << "start-up to page loaded: " << startupMs << " ms (whole run under xvfb-run: " << wallMs
            << " ms); command round trip: " << roundTripMs << " ms\n";
}

// ---- Drops, hover and the window's dialogs, driven through a real X server -----------------------

// A child process, stopped when it goes out of scope so that a failed step never leaves one behind.
class Child {
 public:
  Child() = default;
  Child(pid_t pid, int out) : pid_(pid), out_(out) {}
  Child(Child&& other) noexcept : pid_(std::exchange(other.pid_, -1)), out_(std::exchange(other.out_, -1)) {}
  Child& operator=(Child&& other) noexcept {
    if (this != &other) {
      stop();
      pid_ = std::exchange(other.pid_, -1);
      out_ = std::exchange(other.out_, -1);
    }
    return *this;
  }
  ~Child() { stop(); }

  pid_t pid() const { return pid_; }
  int out() const { return out_; }
  // Waits for the child to end by itself; its wait status.
  int wait() {
    int status = 0;
    if (pid_ > 0) waitpid(pid_, &status, 0);
    pid_ = -1;
    closeOut();
    return status;
  }
  void stop() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
      pid_ = -1;
    }
    closeOut();
  }

 private:
  void closeOut() {
    if (out_ >= 0) close(out_);
    out_ = -1;
  }
  pid_t pid_ = -1;
  int out_ = -1;
};

// Starts a program with DISPLAY set; its standard output is readable from `out`.
Child spawn(const std::vector<std::string>& args, const std::string& display,
            const std::vector<std::pair<std::string, std::string>>& env = {}) {
  int fds[2];
  if (pipe(fds) != 0) return {};
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(fds[1], STDOUT_FILENO);
    const int devNull = open("/dev/null", O_WRONLY);
    dup2(devNull, STDERR_FILENO);
    close(fds[0]);
    close(fds[1]);
    if (!display.empty()) setenv("DISPLAY", display.c_str(), 1);
    unsetenv("WAYLAND_DISPLAY");
    for (const auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  close(fds[1]);
  return Child(pid, fds[0]);
}

std::string readLine(int fd) {
  std::string line;
  char c;
  while (read(fd, &c, 1) == 1 && c != '\n') line += c;
  return line;
}

std::string readAll(int fd) {
  std::string out;
  char buf[4096];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  return out;
}

// A private X server; its display number comes back through -displayfd.
struct XServer {
  Child child;
  std::string display;
  XServer() {
    int fds[2];
    if (pipe(fds) != 0) return;
    const pid_t pid = fork();
    if (pid == 0) {
      close(fds[0]);
      const int devNull = open("/dev/null", O_WRONLY);
      dup2(devNull, STDOUT_FILENO);
      dup2(devNull, STDERR_FILENO);
      const std::string fd = std::to_string(fds[1]);
      execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1920x1200x24", "-nolisten", "tcp",
             static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    child = Child(pid, fds[0]);
    const std::string number = readLine(fds[0]);
    if (!number.empty()) display = ":" + number;
  }
  ~XServer() { child.stop(); }
};

int xdotool(const std::string& display, const std::string& args) {
  return std::system(("DISPLAY=" + display + " timeout 30 xdotool " + args + " >/dev/null 2>&1").c_str());
}

bool waitFor(const fs::path& file, int seconds) {
  for (int i = 0; i < seconds * 20; ++i) {
    if (fs::exists(file)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

// Starts the application with the probe on the private display, in a home of its own.
Child spawnProbedApp(const std::string& display, const fs::path& home, const fs::path& probe) {
  return spawn({RUVEX_SMOKE_EXE}, display,
               {{"HOME", home.string()},
                {"XDG_CONFIG_HOME", (home / ".config").string()},
                {"XDG_DATA_HOME", (home / ".local/share").string()},
                {"XDG_CACHE_HOME", (home / ".cache").string()},
                {"GTK_USE_PORTAL", "0"},
                {"RUVEX_SMOKE_TEST", probe.string()}});
}

// Picks up the file in the test drag source's window and moves out of it, ready to be carried
// over the application's window.
constexpr const char* kGrabFromSource =
    "mousemove 1600 100 mousedown 1 mousemove 1610 110 sleep 0.2 mousemove 1300 300 sleep 0.2 ";

// The page side: listens to the bridge, says when each step may start by writing a mark file, and
// returns what it heard.
std::string interactionProbe(const std::string& home) {
  return "const home = " + Json(home).dump() + ";\n" + R"JS(
const events = [];
window.ruvexHost.on("hover", (d) => events.push(["hover", d.on]));
window.ruvexHost.on("drop", (d) => events.push(["drop", d.paths]));
let focused = 0;
window.ruvexHost.on("focus", () => { focused += 1; });
const call = async (name, args) => {
  const r = await fetch(new URL("ipc/" + name, location.href), { method: "POST", body: JSON.stringify(args) });
  return { status: r.status, value: await r.json().catch(() => "not json") };
};
const mark = (name) => call("write_text", { path: home + "/marks/" + name, text: "" });
const until = async (test, ms) => {
  const end = performance.now() + ms;
  while (!test() && performance.now() < end) await new Promise((r) => setTimeout(r, 50));
  await new Promise((r) => setTimeout(r, 300));
};
const out = {};
await mark("drag-away");
await until(() => events.length >= 2, 15000);
out.away = events.splice(0);
await mark("drop");
await until(() => events.some((e) => e[0] === "drop"), 15000);
out.drop = events.splice(0);
const focusedBefore = focused;
await mark("focus");
await until(() => focused > focusedBefore, 15000);
out.focusCameBack = focused > focusedBefore;
const dialog = async (name, args, step = name) => {
  const answer = call(name, args);
  await mark(step);
  return answer;
};
out.pickOne = await dialog("pick_pngs", {}, "pick_one");
out.pickStart = await dialog("pick_folder", { title: "Choose the RIP hot folder", start: home + "/designs" }, "pick_start");
out.confirmOk = await dialog("confirm", { text: "Clear the sheet?" }, "confirm_ok");
out.pickPngs = await dialog("pick_pngs", {});
out.pickFolder = await dialog("pick_folder", { title: "Choose the library folder", start: home });
out.confirm = await dialog("confirm", { text: "Take all 3 designs off the sheet?" });
out.alert = await dialog("alert", { text: "In the desktop app this shows the folder." });
return out;
)JS";
}

TEST(DesktopSmoke, drops_hover_and_dialogs_reach_the_page) {
  if (!haveProgram("Xvfb") || !haveProgram("xdotool")) GTEST_SKIP() << "Xvfb or xdotool is not installed";
  XServer x;
  ASSERT_FALSE(x.display.empty());
  const fs::path dir = freshDir("ruvex-interaction");
  const fs::path home = dir / "home";
  fs::create_directories(home / "designs");
  const fs::path dropped = home / "designs" / "a b.png";
  std::ofstream(dropped) << "png";

  Child source = spawn(
      {DRAG_SOURCE_EXE, "1520", "20", "file://" + (home / "designs").string() + "/a%20b.png"}, x.display);
  ASSERT_EQ(readLine(source.out()), "ready");

  const fs::path probe = dir / "probe.js";
  std::ofstream(probe) << interactionProbe(home.string());
  Child app = spawnProbedApp(x.display, home, probe);
  ASSERT_GT(app.pid(), 0);

  const fs::path marks = home / "marks";
  const std::string grab = kGrabFromSource;
  // Over the window and away again, released over the source: hover on, hover off, no drop.
  ASSERT_TRUE(waitFor(marks / "drag-away", 60));
  xdotool(
      x.display,
      grab +
          "mousemove 700 400 sleep 0.5 mousemove 720 420 sleep 0.5 mousemove 1610 110 sleep 0.5 mouseup 1");
  // Dropped on the window: hover on, hover off, then the path.
  ASSERT_TRUE(waitFor(marks / "drop", 30));
  xdotool(x.display, grab + "mousemove 700 400 sleep 0.5 mousemove 720 420 sleep 0.5 mouseup 1");
  // Another window to the front, then the application's window again.
  ASSERT_TRUE(waitFor(marks / "focus", 30));
  xdotool(x.display, "search --sync --name '^drag source$' windowfocus --sync sleep 0.3");
  xdotool(x.display, "search --sync --name '^Ruvex — RUV Evor Odazed$' windowfocus --sync sleep 0.3");
  // One file typed into the PNG picker.
  ASSERT_TRUE(waitFor(marks / "pick_one", 30));
  xdotool(x.display,
          "search --sync --onlyvisible --name '^Add PNG designs$' windowfocus --sync sleep 0.5 key ctrl+l "
          "sleep 0.3 type --delay 5 '" +
              dropped.string() + "'");
  xdotool(x.display, "sleep 0.5 key Return");
  // The folder picker opens at its starting folder, and Enter takes it; Enter answers a question OK.
  ASSERT_TRUE(waitFor(marks / "pick_start", 30));
  xdotool(x.display,
          "search --sync --onlyvisible --name '^Choose the RIP hot folder$' windowfocus --sync sleep 0.8 key "
          "Return");
  ASSERT_TRUE(waitFor(marks / "confirm_ok", 30));
  xdotool(x.display, "search --sync --onlyvisible --name '^Ruvex$' windowfocus --sync sleep 1 key Return");
  // Each dialog is closed with Escape: cancelled pickers and a cancelled question.
  for (const char* step : {"pick_pngs", "pick_folder", "confirm", "alert"}) {
    ASSERT_TRUE(waitFor(marks / step, 30)) << step;
    const std::string title = std::string(step) == "pick_pngs"     ? "^Add PNG designs$"
                              : std::string(step) == "pick_folder" ? "^Choose the library folder$"
                                                                   : "^Ruvex$";
    xdotool(x.display,
            "search --sync --onlyvisible --name '" + title + "' windowfocus --sync sleep 1 key Escape");
  }

  const std::string out = readAll(app.out());
  const int status = app.wait();
  source.stop();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  const size_t at = out.find("RUVEX_SMOKE ");
  ASSERT_NE(at, std::string::npos) << out;
  const nlohmann::json line = nlohmann::json::parse(out.substr(at + 12, out.find('\n', at) - at - 12));
  ASSERT_FALSE(line.contains("error")) << line.dump(2);
  const nlohmann::json& r = line["result"];
  EXPECT_EQ(r["away"], nlohmann::json::parse(R"([["hover",true],["hover",false]])"));
  EXPECT_EQ(r["drop"], nlohmann::json::array({nlohmann::json::array({"hover", true}),
                                              nlohmann::json::array({"hover", false}),
                                              nlohmann::json::array({"drop", {dropped.string()}})}));
  EXPECT_EQ(r["focusCameBack"], true);
  EXPECT_EQ(r["pickOne"], nlohmann::json({{"status", 200}, {"value", {dropped.string()}}}));
  EXPECT_EQ(r["pickStart"], nlohmann::json({{"status", 200}, {"value", (home / "designs").string()}}));
  EXPECT_EQ(r["confirmOk"], nlohmann::json::parse(R"({"status":200,"value":true})"));
  EXPECT_EQ(r["pickPngs"], nlohmann::json::parse(R"({"status":200,"value":[]})"));
  EXPECT_EQ(r["pickFolder"], nlohmann::json::parse(R"({"status":200,"value":null})"));
  EXPECT_EQ(r["confirm"], nlohmann::json::parse(R"({"status":200,"value":false})"));
  EXPECT_EQ(r["alert"], nlohmann::json::parse(R"({"status":200,"value":null})"));
}

// A 4 × 4 red PNG at 300 DPI.
const unsigned char kSmallPng[] = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52,
    0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x04, 0x08, 0x06, 0x00, 0x00, 0x00, 0xa9, 0xf1, 0x9e,
    0x7e, 0x00, 0x00, 0x00, 0x09, 0x70, 0x48, 0x59, 0x73, 0x00, 0x00, 0x2e, 0x23, 0x00, 0x00, 0x2e,
    0x23, 0x01, 0x78, 0xa5, 0x3f, 0x76, 0x00, 0x00, 0x00, 0x12, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9c,
    0x63, 0xb8, 0xa3, 0xa1, 0xf1, 0x1f, 0x19, 0x33, 0x90, 0x2e, 0x00, 0x00, 0x98, 0x98, 0x22, 0xb1,
    0x84, 0x82, 0xae, 0xe9, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};

// The page side of a drop into a customer: makes the customer Acme through "+ New", says when the
// drop may come, and answers once the dropped design's card is drawn in full.
std::string importProbe(const std::string& home) {
  return "const home = " + Json(home).dump() + ";\n" + R"JS(
const call = async (name, args) => {
  const r = await fetch(new URL("ipc/" + name, location.href), { method: "POST", body: JSON.stringify(args) });
  return r.json().catch(() => null);
};
const mark = (name) => call("write_text", { path: home + "/marks/" + name, text: "" });
const until = async (test, ms) => {
  const end = performance.now() + ms;
  while (!test() && performance.now() < end) await new Promise((r) => setTimeout(r, 50));
  return Boolean(test());
};
const out = {};
out.ready = await until(() => document.documentElement.dataset.ready === "true", 20000);
out.library = (await call("app_paths", {})).defaultLibrary;
document.querySelector('[data-click="newCustomer"]').click();
await until(() => document.getElementById("askField"), 5000);
const field = document.getElementById("askField");
field.value = "Acme";
field.form.requestSubmit();
out.selected = await until(() => document.querySelector('.customer-row[aria-current="true"][data-customer="Acme"]') &&
  /No designs yet/.test(document.getElementById("designGrid").textContent), 10000);
const hint = document.getElementById("dropHint");
out.hintShown = false;
new MutationObserver(() => { if (!hint.hidden) out.hintShown = true; }).observe(hint, { attributes: true });
await mark("drop");
const card = () => document.querySelector('.design-card[data-file="a b.png"]');
out.cardFull = await until(() => card() && !/Reading…/.test(card().textContent) && card().querySelector(".card-picture img"), 30000);
out.cards = [...document.querySelectorAll(".design-card")].map((c) => c.dataset.file);
out.card = card()?.querySelector(".card-body")?.innerText ?? "";
out.toast = document.getElementById("toast").textContent;
out.hintAfter = !hint.hidden;
return out;
)JS";
}

TEST(DesktopSmoke, a_file_dropped_on_the_window_lands_in_the_selected_customer_and_shows_as_a_card) {
  if (!haveProgram("Xvfb") || !haveProgram("xdotool")) GTEST_SKIP() << "Xvfb or xdotool is not installed";
  XServer x;
  ASSERT_FALSE(x.display.empty());
  const fs::path dir = freshDir("ruvex-drop-import");
  const fs::path home = dir / "home";
  fs::create_directories(home / "incoming");
  const std::string png(reinterpret_cast<const char*>(kSmallPng), sizeof kSmallPng);
  std::ofstream(home / "incoming" / "a b.png", std::ios::binary) << png;

  Child source = spawn(
      {DRAG_SOURCE_EXE, "1520", "20", "file://" + (home / "incoming").string() + "/a%20b.png"}, x.display);
  ASSERT_EQ(readLine(source.out()), "ready");
  const fs::path probe = dir / "probe.js";
  std::ofstream(probe) << importProbe(home.string());
  Child app = spawnProbedApp(x.display, home, probe);
  ASSERT_GT(app.pid(), 0);
  ASSERT_TRUE(waitFor(home / "marks" / "drop", 60));
  xdotool(x.display,
          std::string(kGrabFromSource) + "mousemove 700 400 sleep 0.5 mousemove 720 420 sleep 0.5 mouseup 1");

  const std::string out = readAll(app.out());
  const int status = app.wait();
  source.stop();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  const size_t at = out.find("RUVEX_SMOKE ");
  ASSERT_NE(at, std::string::npos) << out;
  const nlohmann::json line = nlohmann::json::parse(out.substr(at + 12, out.find('\n', at) - at - 12));
  ASSERT_FALSE(line.contains("error")) << line.dump(2);
  const nlohmann::json& r = line["result"];
  EXPECT_EQ(r["ready"], true);
  EXPECT_EQ(r["selected"], true);
  EXPECT_EQ(r["hintShown"], true) << "the drop look shows while the file is over the window";
  EXPECT_EQ(r["hintAfter"], false);
  EXPECT_EQ(r["cardFull"], true) << r.dump(2);
  EXPECT_EQ(r["cards"], nlohmann::json::array({"a b.png"}));
  EXPECT_NE(r["card"].get<std::string>().find("4 × 4 px"), std::string::npos) << r["card"];
  EXPECT_EQ(r["toast"], "1 design added to Acme.");
  const fs::path customer = fs::path(r["library"].get<std::string>()) / "Customers" / "Acme";
  EXPECT_EQ(slurp(customer / "a b.png"), png);
  EXPECT_TRUE(fs::exists(customer / ".thumbs" / "a b.png"));
  EXPECT_EQ(slurp(home / "incoming" / "a b.png"), png) << "the dropped file is copied, never moved";
}

}  // namespace
}  // namespace ruvex
