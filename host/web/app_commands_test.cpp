// The application's table: every disk command, the engine's entries and host_info, on both
// libraries, each on its lane.
#include "host/web/app_commands.h"

#include <gtest/gtest.h>

namespace ruvex {
namespace {

// Checks the assembled table by looking commands up and calling them through the table itself,
// without CommandLanes. A command's lane is therefore checked as a recorded field, not by the
// thread it runs on. Two tests build the full table, one over each library; the last fills a bare
// table with the engine entry alone and reads each failure from the answer's error text.
CommandAnswer call(const CommandTable& table, const std::string& name, Json args) {
  CommandCall c;
  c.args = std::move(args);
  return table.call(name, c);
}

TEST(AppCommands, the_table_holds_the_disk_commands_the_engine_and_host_info) {
  AppCommands commands(AppCommands::Library::Memory, "/Picked");
  for (const char* name :
       {"app_paths", "list_dir", "make_dir", "exists", "read_bytes", "read_head", "read_text", "write_text",
        "write_bytes", "copy_file", "rename_path", "delete_path", "open_path", "reveal_path"}) {
    const Command* command = commands.table().find(name);
    // ASSERT rather than EXPECT, since the next line dereferences the pointer.
    ASSERT_NE(command, nullptr) << name;
    EXPECT_EQ(command->lane, Lane::Disk) << name;
  }
  for (const char* name : {"gang", "host_info"}) {
    const Command* command = commands.table().find(name);
    ASSERT_NE(command, nullptr) << name;
    EXPECT_EQ(command->lane, Lane::Worker) << name;
  }
  EXPECT_FALSE(commands.real());
  // Compares the whole object, so an added or missing field fails too.
  EXPECT_EQ(call(commands.table(), "host_info", Json::object()).json,
            Json::parse(R"({"real":false,"pickedFolder":"/Picked"})"));
  EXPECT_EQ(call(commands.table(), "app_paths", Json::object()).json["sep"], "/");
}

TEST(AppCommands, the_disk_library_says_it_is_real) {
  AppCommands commands(AppCommands::Library::Disk, "/tmp/picked");
  EXPECT_TRUE(commands.real());
  EXPECT_EQ(call(commands.table(), "host_info", Json::object()).json,
            Json::parse(R"({"real":true,"pickedFolder":"/tmp/picked"})"));
}

TEST(AppCommands, gang_calls_an_engine_entry_or_fails_with_a_text) {
  CommandTable table;
  addEngineCommands(table);
  // The last case has two faults, an unknown entry and an `args` that isn't a list. It expects the
  // complaint about `args`, because the handler reads the list before the engine looks up the
  // name.
  const struct {
    Json args;
    const char* error;
  } failures[] = {
      {Json::object(), "missing argument: name"},
      {Json{{"name", 3}}, "argument name must be a string"},
      {Json{{"name", "noSuchEntry"}}, "unknown engine entry: noSuchEntry"},
      {Json{{"name", "noSuchEntry"}, {"args", "x"}}, "argument args must be a list"},
  };
  for (const auto& f : failures) {
    const CommandAnswer a = call(table, "gang", f.args);
    ASSERT_TRUE(a.isError()) << f.args.dump();
    EXPECT_EQ(a.error, f.error);
  }
}

}  // namespace
}  // namespace ruvex
