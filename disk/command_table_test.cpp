// The command table's boundary: only the system's own failures reach a person in their words.
#include "disk/command_table.h"

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>

#include "engine/gang_error.h"
#include "engine/json.h"

namespace ruvex {
namespace {

// Checks which words the caller of a failing command gets. Each registered command throws one kind
// of exception, and the table's answer is compared by its error text: GangError keeps its own
// words, ExistsError gains the "exists:" prefix, running out of memory has its own text, and the
// JSON library's and the plain out_of_range errors share one fixed text.
TEST(CommandTable, answers_a_failure_with_its_own_text_and_any_other_with_one_fixed_text) {
  CommandTable table;
  auto failing = [&](const char* name, std::function<void()> fail) {
    table.add(name, Command{Lane::Worker, Input::JsonArgs, [fail](const CommandCall&) -> CommandAnswer {
                              fail();
                              // Not reached, as the functions passed in below throw; it gives the
                              // lambda its answer to return.
                              return CommandAnswer::ofJson(nullptr);
                            }});
  };
  failing("own", [] { throw GangError("Can't read /a.png: No such file or directory (os error 2)"); });
  failing("taken", [] { throw ExistsError("/a.png is already there"); });
  // The unclosed brace makes parse throw the JSON library's own exception.
  failing("library", [] { (void)Json::parse("{").dump(); });
  failing("latin", [] { throw GangError("Can't read /caf\xE9.png: it is not a plain file"); });
  failing("plain", [] { throw std::out_of_range("vector::_M_range_check"); });
  failing("memory", [] { throw std::bad_alloc(); });
  CommandCall call;
  // The commands take JsonArgs, so without an object they would be refused before throwing.
  call.args = Json::object();
  EXPECT_EQ(table.call("own", call).error, "Can't read /a.png: No such file or directory (os error 2)");
  EXPECT_EQ(table.call("taken", call).error, "exists:/a.png is already there");
  // A name that is not UTF-8 is written as the listing writes it.
  EXPECT_EQ(table.call("latin", call).error,
            "Can't read /caf\xEF\xBF\xBD"
            "E9.png: it is not a plain file");
  EXPECT_EQ(table.call("library", call).error, kUnexpectedFailure);
  EXPECT_EQ(table.call("plain", call).error, kUnexpectedFailure);
  EXPECT_EQ(table.call("memory", call).error, "out of memory");
}

}  // namespace
}  // namespace ruvex
