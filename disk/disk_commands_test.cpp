// The disk commands on the wire: names, arguments, result shapes, the write_bytes headers and
// body forms, and the texts both backends share.
#include "disk/disk_commands.h"

#include <stdlib.h>

#include <functional>
#include <memory>

#include "disk/disk_backend.h"
#include "disk/disk_test_support.h"
#include "disk/memory_backend.h"
#include "engine/test_env.h"

namespace ruvex {
namespace {

using testing::TempDir;

// Calls the disk commands by name through a CommandTable and checks the JSON, bytes and error
// texts that come back. The fixture builds a fresh backend for each case, registers the commands
// on it and picks a root folder; run sends JSON arguments and put sends a raw body with headers,
// and both end in table.call. The parameterised tests run once against the disk and once in
// memory, so they build their paths from root. The last two tests stand apart from the fixture:
// one fills a JSON list to its limit, the other calls decodePathHeader directly.
CommandCall withArgs(Json args) {
  CommandCall call;
  call.args = std::move(args);
  return call;
}

// Copies the body by its length, so zero bytes inside it survive. The headers go in exactly as
// given, which lets a test send a bad path header or none at all; put would add one.
CommandCall bytesCall(std::string body, std::map<std::string, std::string> headers) {
  CommandCall call;
  call.body.assign(body.begin(), body.end());
  call.headers = std::move(headers);
  return call;
}

// The marker text makes an unexpected success show up in a failed comparison as something other
// than an empty error.
std::string errorOf(const CommandAnswer& a) {
  return a.isError() ? a.error : "(no error)";
}

// Each case runs on both backends, with paths under `root`.
struct BackendCase {
  const char* name;
  // A factory and not a ready object, so SetUp gets a new backend for each test and files kept in
  // memory by one test can't reach the next.
  std::function<std::unique_ptr<Backend>()> make;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name; without it a
// failure would show the struct's raw bytes.
void PrintTo(const BackendCase& c, std::ostream* out) {
  *out << c.name;
}

class DiskCommandsTest : public ::testing::TestWithParam<BackendCase> {
 protected:
  void SetUp() override {
    // app_paths must never look at the real home folder.
    testing::setEnv("HOME", temp / "home");
    // Both variables name the same folder, so the config path expected in
    // results_have_their_exact_shapes starts at temp/config on Windows and elsewhere alike.
    testing::setEnv("XDG_CONFIG_HOME", temp / "config");
    testing::setEnv("APPDATA", temp / "config");
    backend = GetParam().make();
    addDiskCommands(table, *backend);
    // The memory backend has no temporary folder, so its tests work under the folder its app_paths
    // reports as defaultLibrary.
    root = backend->real() ? temp.path() : "/Demo Library";
  }
  CommandAnswer run(std::string_view name, Json args) { return table.call(name, withArgs(std::move(args))); }
  CommandAnswer put(const std::string& path, std::string body,
                    std::map<std::string, std::string> headers = {}) {
    // emplace leaves a "path" header the caller already set. The path is not percent-encoded here,
    // so a test that needs a literal "%41" in a name must encode the percent sign itself.
    headers.emplace("path", path);
    return table.call("write_bytes", bytesCall(std::move(body), std::move(headers)));
  }
  // The file must exist: read_text answers null for a missing one, and converting null to a string
  // throws.
  std::string text(const std::string& path) {
    return run("read_text", {{"path", path}}).json.get<std::string>();
  }

  TempDir temp;
  RecordingLauncher launcher;
  // Declared before table because members are destroyed in reverse order: the table, which was set
  // up with a reference to this backend, goes first.
  std::unique_ptr<Backend> backend;
  CommandTable table;
  std::string root;
};

TEST_P(DiskCommandsTest, every_command_is_a_disk_command) {
  std::vector<std::string> names = table.names();
  // The list is exact and sorted, so adding, renaming or removing a command means changing it here
  // too.
  EXPECT_EQ(names, (std::vector<std::string>{"app_paths", "copy_file", "delete_path", "exists", "list_dir",
                                             "make_dir", "open_path", "read_bytes", "read_head", "read_text",
                                             "read_text_versioned", "rename_path", "replace_text_if",
                                             "reveal_path", "write_bytes", "write_text"}));
  for (const std::string& name : names) {
    EXPECT_EQ(table.find(name)->lane, Lane::Disk) << name;
    EXPECT_EQ(table.find(name)->input, name == "write_bytes" ? Input::RawBytes : Input::JsonArgs) << name;
  }
}

TEST_P(DiskCommandsTest, a_failure_names_a_file_whose_name_is_not_utf8_as_the_listing_does) {
  if (!backend->real()) GTEST_SKIP() << "only the disk holds such names";
  // Stands for "caf\xE9.png" on the disk, and the error must repeat this escaped form, not the raw
  // byte. The literal is split after \xBD because a hex escape swallows all hex digits that follow
  // it, and "E9" would become part of it.
  const std::string listed = root +
                             "/caf\xEF\xBF\xBD"
                             "E9.png";
  EXPECT_EQ(run("read_bytes", {{"path", listed}}).error,
            "Can't read " + listed + ": No such file or directory (os error 2)");
}

TEST_P(DiskCommandsTest, results_have_their_exact_shapes) {
  // Neither Customers nor Bob exists yet, so this also requires write_text to create missing
  // parent folders.
  ASSERT_FALSE(run("write_text", {{"path", root + "/Customers/Bob/a.png"}, {"text", "12345"}}).isError());
  CommandAnswer listing = run("list_dir", {{"path", root + "/Customers/Bob"}});
  ASSERT_EQ(listing.json.size(), 1u);
  Json entry = listing.json[0];
  std::vector<std::string> keys;
  // Collected in the order the JSON holds them. The expected order is not alphabetical, so the
  // fields must keep the order in which they were added.
  for (auto& [k, v] : entry.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"name", "is_dir", "size", "modified"}));
  EXPECT_EQ(entry["name"], "a.png");
  EXPECT_EQ(entry["is_dir"], false);
  EXPECT_EQ(entry["size"], 5);
  // The time differs on each run, so only its type is checked.
  EXPECT_TRUE(entry["modified"].is_number_unsigned());

  Json paths = run("app_paths", Json::object()).json;
#ifdef _WIN32
  // The Windows places (the roaming application data and Documents) are tried beside their backend.
  if (backend->real()) {
    EXPECT_EQ(paths["sep"], "\\");
    EXPECT_EQ(paths["config"], temp / "config\\com.ruvex.gangsheet");
  }
#else
  Json expected = backend->real()
                      ? Json{{"config", temp / "config/com.ruvex.gangsheet"},
                             {"defaultLibrary", temp / "home/RUV Evor Odazed"},
                             {"sep", "/"}}
                      : Json{{"config", "/Config"}, {"defaultLibrary", "/Demo Library"}, {"sep", "/"}};
  EXPECT_EQ(paths, expected);
#endif

  CommandAnswer bytes = run("read_bytes", {{"path", root + "/Customers/Bob/a.png"}});
  EXPECT_EQ(bytes.kind, CommandAnswer::Kind::Bytes);
  EXPECT_EQ(bytes.bytes, testing::bytesOf("12345"));
  EXPECT_EQ(run("read_head", {{"path", root + "/Customers/Bob/a.png"}, {"len", 2}}).bytes,
            testing::bytesOf("12"));
  EXPECT_EQ(run("exists", {{"path", root + "/Customers"}}).json, true);
  // Something missing is an ordinary answer for these reads: null for a file, an empty list for a
  // folder.
  EXPECT_EQ(run("read_text", {{"path", root + "/none.json"}}).json, nullptr);
  EXPECT_EQ(run("list_dir", {{"path", root + "/none"}}).json, Json::array());
  EXPECT_EQ(run("make_dir", {{"path", root + "/Order Sheets"}}).json, nullptr);
}

TEST_P(DiskCommandsTest, shared_texts_are_the_same_on_both_backends) {
  const std::string a = root + "/Customers/Ann";
  run("make_dir", {{"path", a}});
  ASSERT_FALSE(run("write_text", {{"path", a + "/s.json"}, {"text", "one"}, {"newOnly", true}}).isError());
  // The "exists:" prefix marks a refused new-only write or copy. The rename clash further down has
  // no such prefix, so the two forms must not be merged.
  EXPECT_EQ(errorOf(run("write_text", {{"path", a + "/s.json"}, {"text", "two"}, {"newOnly", true}})),
            "exists:" + a + "/s.json is already there");
  EXPECT_EQ(text(a + "/s.json"), "one");
  // A null newOnly counts as not given, so the write replaces "one" with "three"; a value of the
  // wrong type, such as "yes", is refused in a later test.
  EXPECT_FALSE(
      run("write_text", {{"path", a + "/s.json"}, {"text", "three"}, {"newOnly", nullptr}}).isError());
  EXPECT_EQ(text(a + "/s.json"), "three");
  EXPECT_EQ(errorOf(put(a + "/s.json", "four", {{"new-only", "true"}})),
            "exists:" + a + "/s.json is already there");
  // Its presence is what asks for new-only: a value that seems to say otherwise is refused, and
  // never taken as leave to replace the file.
  for (const char* value : {"false", "0", "1", "", "TRUE"}) {
    EXPECT_EQ(errorOf(put(a + "/s.json", "five", {{"new-only", value}})),
              "the new-only header must say \"true\" when it is sent")
        << value;
  }
  EXPECT_EQ(text(a + "/s.json"), "three");
  EXPECT_FALSE(put(a + "/s.json", "five", {}).isError());
  EXPECT_EQ(text(a + "/s.json"), "five");

  EXPECT_EQ(errorOf(run("copy_file", {{"from", a + "/s.json"}, {"to", a + "/s.json"}})),
            "exists:" + a + "/s.json already exists");
  run("make_dir", {{"path", root + "/Customers/Bob"}});
  EXPECT_EQ(errorOf(run("rename_path", {{"from", root + "/Customers/Bob"}, {"to", a}})),
            a + " already exists");
  // On a file system that ignores case, "bob" already exists because it is the same folder as
  // "Bob". The check for an existing target must let such a rename through.
  EXPECT_FALSE(
      run("rename_path", {{"from", root + "/Customers/Bob"}, {"to", root + "/Customers/bob"}}).isError());
  EXPECT_FALSE(run("delete_path", {{"path", root + "/Customers/bob"}, {"library", root}}).isError());
  EXPECT_EQ(run("exists", {{"path", root + "/Customers/bob"}}).json, false);
  EXPECT_EQ(errorOf(run("delete_path", {{"path", root + "/Customers/Nobody"}, {"library", root}})),
            root + "/Customers/Nobody isn't there");
}

TEST_P(DiskCommandsTest, write_bytes_takes_its_path_from_a_percent_encoded_header) {
  run("make_dir", {{"path", root + "/dir"}});
  // "%C3%A9" decodes to the two bytes of é and "%20" to a space, while the "%" before ".png" stays
  // because ".p" is not two hex digits.
  std::string encoded = root + "/dir/caf%C3%A9%20100%.png";
  ASSERT_FALSE(
      put(encoded, std::string("\x89PNG\0raw", 8), {{"content-type", "application/octet-stream"}}).isError());
  EXPECT_EQ(run("read_bytes", {{"path", root + "/dir/caf\xC3\xA9 100%.png"}}).bytes,
            testing::bytesOf(std::string("\x89PNG\0raw", 8)));

  // An empty header, raw bytes beyond ASCII, a line break and DEL all count as no path; such
  // characters have to arrive percent-encoded. A raw tab is accepted, as the check below shows.
  for (std::string bad :
       {std::string(""), root + "/caf\xC3\xA9.png", root + "/line\nbreak.png", root + "/\x7F.png"}) {
    EXPECT_EQ(errorOf(table.call("write_bytes", bytesCall("x", {{"path", bad}}))), "No path given") << bad;
  }
  EXPECT_EQ(errorOf(table.call("write_bytes", bytesCall("x", {}))), "No path given");
#ifndef _WIN32
  EXPECT_FALSE(put(root + "/dir/tab\there.png", "x").isError());  // Windows refuses control characters
#endif
}

TEST_P(DiskCommandsTest, write_bytes_accepts_a_json_list_of_byte_values_and_nothing_else) {
  const std::string path = root + "/list.png";
  const std::map<std::string, std::string> json = {{"content-type", "application/json; charset=utf-8"}};
  ASSERT_FALSE(put(path, "[137, 80, 78, 71, 0, 255, 1.0]", json).isError());
  // The charset after the content type does not stop the body being read as a list, and 1.0 counts
  // as the whole number 1, though 1.5 is refused below.
  EXPECT_EQ(run("read_bytes", {{"path", path}}).bytes, (std::vector<uint8_t>{137, 80, 78, 71, 0, 255, 1}));
  for (const char* body :
       {"[256]", "[-1]", "[1.5]", "[\"1\"]", "[[1]]", "[{}]", "[null]", "[true]", "\"bytes\"", "{}",
        "{\"0\": 1}", "7", "true", "null", "", "[1, 2", "[1] trailing"}) {
    EXPECT_EQ(errorOf(put(path, body, json)), "Expected the file's bytes") << body;
  }
  // Still the seven bytes of the first write, so a refused body must be rejected before the file
  // is touched.
  EXPECT_EQ(run("read_bytes", {{"path", path}}).bytes.size(), 7u) << "a refused write changes nothing";
}

TEST_P(DiskCommandsTest, missing_or_mistyped_arguments_and_unknown_names_answer_clear_texts) {
  // A null argument counts as missing, while one of the wrong type gets its own text. For len, a
  // negative number, a fraction and a numeric string all share one message.
  struct Case {
    const char* command;
    Json args;
    std::string text;
  } cases[] = {
      {"list_dir", Json::object(), "missing argument: path"},
      {"list_dir", {{"path", 5}}, "argument path must be a string"},
      {"read_head", {{"path", root}}, "missing argument: len"},
      {"read_head", {{"path", root}, {"len", -1}}, "argument len must be a whole number from 0 up"},
      {"read_head", {{"path", root}, {"len", 2.5}}, "argument len must be a whole number from 0 up"},
      {"read_head", {{"path", root}, {"len", "10"}}, "argument len must be a whole number from 0 up"},
      {"write_text", {{"path", root + "/x"}}, "missing argument: text"},
      {"write_text",
       {{"path", root + "/x"}, {"text", "t"}, {"newOnly", "yes"}},
       "argument newOnly must be true or false"},
      {"copy_file", {{"from", root}}, "missing argument: to"},
      {"rename_path", {{"to", root}}, "missing argument: from"},
      {"delete_path", {{"path", root}}, "missing argument: library"},
      {"open_path", {{"path", nullptr}}, "missing argument: path"},
      {"list_dir", Json::array({root}), "the arguments of list_dir must be an object"},
      {"list_drives", Json::object(), "unknown command: list_drives"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(errorOf(run(c.command, c.args)), c.text) << c.command << " " << c.args.dump();
  EXPECT_FALSE(run("exists", {{"path", root + "/x"}}).json.get<bool>())
      << "nothing was written by a refused call";
}

INSTANTIATE_TEST_SUITE_P(
    Backends, DiskCommandsTest,
    ::testing::Values(
        BackendCase{"Disk",
                    [] {
                      // Static, so it is still alive while the returned backend is in use; an
                      // ordinary local would end with the lambda.
                      static RecordingLauncher launcher;
                      return std::unique_ptr<Backend>(std::make_unique<DiskBackend>(launcher));
                    }},
        BackendCase{"Memory", [] { return std::unique_ptr<Backend>(std::make_unique<MemoryBackend>()); }}),
    [](const auto& backendCase) { return std::string(backendCase.param.name); });

// The limit is the command layer's own, the same whichever backend stores the bytes.
TEST(WriteBytes, a_json_list_may_hold_up_to_8388608_values) {
  MemoryBackend memory;
  CommandTable commands;
  addDiskCommands(commands, memory);
  const std::map<std::string, std::string> headers = {{"content-type", "application/json"},
                                                      {"path", "/list.png"}};
  std::string limit = "[";
  // Each round adds one value and a comma, and the last comma then becomes the closing bracket:
  // three rounds would give "[7,7,7]". The list thus holds exactly kByteListLimit values.
  for (size_t i = 0; i < kByteListLimit; ++i) limit += "7,";
  limit.back() = ']';
  ASSERT_FALSE(commands.call("write_bytes", bytesCall(limit, headers)).isError());
  EXPECT_EQ(memory.readBytes("/list.png").size(), kByteListLimit);
  // Reopens the list and adds one element past the limit. That element is a string, yet the size
  // message is expected, so the count has to be checked before the extra element's type.
  limit.back() = ',';
  limit += "\"not even a byte\"]";
  EXPECT_EQ(errorOf(commands.call("write_bytes", bytesCall(limit, headers))),
            "This file is too big to save this way. Please restart the app and try again.");
}

TEST(DecodePathHeader, decodes_only_complete_percent_triples) {
  // Decoding is a single pass: "%2541" gives "%41" and not "A". Hex digits may be in either case,
  // and bytes that are not UTF-8 after decoding, such as FF, become U+FFFD.
  struct Case {
    const char* header;
    std::string decoded;
  } cases[] = {
      {"C%3A%5Cx%20y.png", "C:\\x y.png"},
      {"in 100%.png", "in 100%.png"},
      {"%zz", "%zz"},
      {"%4", "%4"},
      {"%", "%"},
      {"%41%", "A%"},
      {"%2541", "%41"},
      {"caf%C3%a9", "caf\xC3\xA9"},
      {"bad%FF.png", "bad\xEF\xBF\xBD.png"},
      {"/plain/path.png", "/plain/path.png"},
  };
  for (const Case& c : cases) EXPECT_EQ(decodePathHeader(c.header), c.decoded) << c.header;
}

}  // namespace
}  // namespace ruvex
