// The bridge script and its event scripts, run in Node with a bare global object for the window.
#include "host/web/bridge_script.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace ruvex {
namespace {

namespace fs = std::filesystem;

// Runs `script` in Node; what it printed, or nothing when Node is not there.
std::optional<std::string> runInNode(const std::string& script) {
  // The shell's own lookup decides whether Node exists: a non-zero exit status gives nullopt,
  // which each caller turns into a skipped test instead of a failed one.
  if (std::system("command -v node >/dev/null 2>&1") != 0) return std::nullopt;
  // The process id keeps test processes that share the temporary folder from overwriting each
  // other's script.
  const fs::path file = fs::path(testing::TempDir()) / ("ruvex-bridge-" + std::to_string(getpid()) + ".js");
  // The unnamed stream is destroyed at the end of this statement, so the script is flushed and
  // closed before Node opens it.
  std::ofstream(file) << script;
  std::string out;
  // Standard error is merged into the output, so an uncaught script error reaches the caller as
  // text. If the pipe can't be opened the result is an empty string, not nullopt, and the caller's
  // checks fail rather than skip.
  if (FILE* pipe = popen(("node " + file.string() + " 2>&1").c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
    pclose(pipe);
  }
  fs::remove(file);
  return out;
}

TEST(BridgeScript, event_scripts_are_ascii_and_reach_the_listeners_unchanged) {
  // The paths hold what is easily mangled on the way into a script: two-byte and four-byte
  // characters, the line separators U+2028 and U+2029, quotes, backslashes and a closing script
  // tag.
  const Json details = Json::array({
      Json{{"paths",
            {"/home/shop/Designs/logo.png", "/srv/caf\xC3\xA9 \xE2\x80\xA8 line\xE2\x80\xA9.png",
             "quote\" back\\slash </script> \xF0\x9F\x98\x80.png"}}},
      Json{{"paths", Json::array()}},
      Json{{"on", true}},
      Json::object(),
  });
  std::string emits;
  for (const Json& detail : details) {
    // The type follows from the detail's keys, giving drop, drop, hover, focus in that order; the
    // checks on entries 0, 2 and 3 below depend on it.
    const std::string type = detail.contains("paths") ? "drop" : detail.contains("on") ? "hover" : "focus";
    const std::string script = bridgeEventScript(type, detail);
    // The bytes are read as unsigned because a signed char from 0x80 up would be negative and pass
    // the comparison.
    for (unsigned char c : script) ASSERT_LT(c, 0x80) << script;
    emits += script + "\n";
  }
  // Not valid UTF-8: replaced, the event still goes out.
  const std::string broken = bridgeEventScript("drop", Json{{"paths", {"/srv/bad\xFF.png"}}});
  // The doubled backslash makes this look for the six ASCII characters of the escape, not for the
  // replacement character itself.
  EXPECT_NE(broken.find("\\ufffd"), std::string::npos) << broken;

  // The order matters: the window alias first, then the bridge, the listeners, the events, and
  // last the printout of what was heard.
  const std::string script = "globalThis.window = globalThis;\n" + std::string(bridgeScript()) + "\n" + R"JS(
const heard = [];
const host = window.ruvexHost;
for (const type of ["drop", "hover", "focus"]) host.on(type, (d) => heard.push({ type, d, frozen: Object.isFrozen(d) }));
)JS" + emits + R"JS(
console.log(JSON.stringify(heard));
)JS";
  const std::optional<std::string> out = runInNode(script);
  if (!out) GTEST_SKIP() << "node is not installed (./test installs it)";
  // With exceptions turned off, output that is not JSON fails the next check, which prints it.
  const Json heard = Json::parse(*out, nullptr, false);
  ASSERT_TRUE(heard.is_array()) << *out;
  ASSERT_EQ(heard.size(), details.size()) << *out;
  for (size_t i = 0; i < details.size(); ++i) {
    EXPECT_EQ(heard[i]["d"], details[i]) << i;
    EXPECT_EQ(heard[i]["frozen"], true) << i;
  }
  EXPECT_EQ(heard[0]["type"], "drop");
  EXPECT_EQ(heard[2]["type"], "hover");
  EXPECT_EQ(heard[3]["type"], "focus");
}

TEST(BridgeScript, the_bridge_is_frozen_checks_its_listeners_and_keeps_one_failure_from_the_rest) {
  // The console.error stub keeps any report of the failing listener out of the merged output,
  // which must stay pure JSON. Only "second" is heard: the listener before it throws, the hover
  // listener was taken off, and "toString" is no event. The names "constructor" and "toString" are
  // tried because every plain JavaScript object inherits them, so a careless lookup would find
  // them.
  const std::string script = "globalThis.window = globalThis;\n" + std::string(bridgeScript()) + "\n" + R"JS(
const host = window.ruvexHost;
const emit = window.__ruvexHostEmit;
const throws = (f) => { try { f(); return "no"; } catch (e) { return e instanceof TypeError ? "TypeError" : String(e); } };
const out = {
  desktop: host.desktop,
  frozen: Object.isFrozen(host),
  replaceable: (() => { try { window.ruvexHost = {}; } catch {} return window.ruvexHost !== host; })(),
  emitterReplaceable: (() => { try { window.__ruvexHostEmit = () => {}; } catch {} return window.__ruvexHostEmit !== emit; })(),
  unknownType: throws(() => host.on("nope", () => {})),
  inheritedName: throws(() => host.on("constructor", () => {})),
  notAFunction: throws(() => host.on("drop", "listener")),
};
const heard = [];
console.error = () => {};
host.on("focus", () => { throw new Error("a failing listener"); });
host.on("focus", () => heard.push("second"));
const off = host.on("hover", () => heard.push("hover"));
off();
window.__ruvexHostEmit("focus", {});
window.__ruvexHostEmit("hover", { on: true });
window.__ruvexHostEmit("toString", {});  // not an event: ignored
out.heard = heard;
console.log(JSON.stringify(out));
)JS";
  const std::optional<std::string> out = runInNode(script);
  if (!out) GTEST_SKIP() << "node is not installed (./test installs it)";
  // Both sides are parsed, so key order and spacing don't matter.
  EXPECT_EQ(Json::parse(*out, nullptr, false),
            Json::parse(R"({"desktop":true,"frozen":true,"replaceable":false,
      "emitterReplaceable":false,"unknownType":"TypeError","inheritedName":"TypeError",
      "notAFunction":"TypeError","heard":["second"]})"))
      << *out;
}

TEST(BridgeScript, an_event_script_does_nothing_in_a_page_without_the_bridge) {
  // The bridge script is left out on purpose; an exception in the event script would end Node
  // before the last line prints.
  const std::optional<std::string> out =
      runInNode("globalThis.window = globalThis;\n" + bridgeEventScript("focus", Json::object()) +
                "\nconsole.log('still running');");
  if (!out) GTEST_SKIP() << "node is not installed (./test installs it)";
  EXPECT_EQ(*out, "still running\n");
}

}  // namespace
}  // namespace ruvex
