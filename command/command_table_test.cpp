// The command table's boundary: only the system's own failures reach a person in their words, and
// arguments are read with a text naming the one at fault.
#include "command/command_table.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <new>
#include <stdexcept>

#include "engine/gang_error.h"
#include "engine/json.h"

namespace ruvex {
namespace {

// Checks the two places where the command table produces text for a person: the answer call()
// makes from a thrown exception, and the messages CommandArgs throws. The first test registers
// handlers that only throw and compares the resulting error texts. The second reads one shared
// argument object directly, without a table, first with readings that succeed and then with ones
// that must fail.
TEST(CommandTable, answers_a_failure_with_its_own_text_and_any_other_with_one_fixed_text) {
  CommandTable table;
  // Captures `fail` by value in the handler, because the parameter is gone by the time the table
  // runs it. The null answer is reached only if nothing was thrown.
  auto failing = [&](const char* name, std::function<void()> fail) {
    table.add(name, Command{Lane::Worker, Input::JsonArgs, [fail](const CommandCall&) -> CommandAnswer {
                              fail();
                              return CommandAnswer::ofJson(nullptr);
                            }});
  };
  failing("own", [] { throw GangError("Can't read /a.png: No such file or directory (os error 2)"); });
  failing("taken", [] { throw ExistsError("/a.png is already there"); });
  // The unclosed brace makes the JSON parser throw an exception of its own type, not a GangError.
  failing("library", [] { (void)Json::parse("{").dump(); });
  failing("plain", [] { throw std::out_of_range("vector::_M_range_check"); });
  failing("memory", [] { throw std::bad_alloc(); });
  CommandCall call;
  call.args = Json::object();
  EXPECT_EQ(table.call("own", call).error, "Can't read /a.png: No such file or directory (os error 2)");
  // The "exists:" prefix is not in the text given to ExistsError above, so the type itself must
  // supply it.
  EXPECT_EQ(table.call("taken", call).error, "exists:/a.png is already there");
  EXPECT_EQ(table.call("library", call).error, kUnexpectedFailure);
  EXPECT_EQ(table.call("plain", call).error, kUnexpectedFailure);
  EXPECT_EQ(table.call("memory", call).error, "out of memory");
}

TEST(CommandArgs, reads_each_kind_and_names_the_argument_that_is_missing_or_wrong) {
  // "none" is present but null, while "gone", used below, is absent altogether; the readers must
  // treat both as missing.
  const Json args = {{"path", "/a.png"}, {"len", 1e30},     {"size", 12},     {"odd", 2.5},
                     {"flag", true},     {"none", nullptr}, {"list", {1, 2}}, {"word", 7}};
  const CommandArgs a(args);
  EXPECT_EQ(a.text("path"), "/a.png");
  EXPECT_EQ(a.optionalText("none"), "");
  // 1e30 does not fit in 64 bits, so length() caps it instead of refusing it.
  EXPECT_EQ(a.length("len"), UINT64_MAX);
  EXPECT_EQ(a.whole("size"), 12u);
  EXPECT_TRUE(a.flag("flag", false));
  EXPECT_FALSE(a.flag("none", false));
  EXPECT_EQ(a.optionalJson("gone"), nullptr);
  EXPECT_EQ(a.optionalList("none"), Json::array());
  EXPECT_EQ(a.list("list").size(), 2u);

  // Each entry pairs one failing read with the exact message it must produce.
  const struct {
    std::function<void()> read;
    const char* text;
  } failures[] = {
      {[&] { a.text("none"); }, "missing argument: none"},
      {[&] { a.text("word"); }, "argument word must be a string"},
      {[&] { a.optionalText("word"); }, "argument word must be a string"},
      {[&] { a.number("path"); }, "argument path must be a number"},
      {[&] { a.whole("odd"); }, "argument odd must be a whole number from 0"},
      {[&] { a.length("odd"); }, "argument odd must be a whole number from 0 up"},
      {[&] { a.flag("word", true); }, "argument word must be true or false"},
      {[&] { a.json("gone"); }, "missing argument: gone"},
      {[&] { a.list("gone"); }, "argument gone must be a list"},
      {[&] { a.optionalList("path"); }, "argument path must be a list"},
  };
  for (const auto& f : failures) {
    try {
      f.read();
      // Reached only when the read returned normally, which is itself a failure; the loop still
      // goes on to the remaining entries.
      ADD_FAILURE() << "read: " << f.text;
    } catch (const GangError& e) {
      EXPECT_EQ(std::string(e.what()), f.text);
    }
  }
}

}  // namespace
}  // namespace ruvex
