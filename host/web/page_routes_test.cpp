// The answers both transports share: files with their types and policy, the command channel's
// parsing, and how answers become responses.
#include "host/web/page_routes.h"

#include <gtest/gtest.h>

#include "engine/gang_error.h"

namespace ruvex {
// Checks the route functions directly, with no transport: requests go in as plain structs, and
// status, headers and body are read back. The file tests share the embedded fixture; the
// command-reading tests each build the same two-command table, where echo takes JSON arguments and
// put takes raw bytes. The table's handlers never run, since those tests look only at the call
// that was read or at the refusal, and toResponse is given answers made by hand.
const EmbeddedFiles& fixtureFiles();
}

namespace ruvex {
namespace {

std::string text(const std::vector<uint8_t>& bytes) {
  return {bytes.begin(), bytes.end()};
}

// Returns the first value under the exact, case-sensitive name. An absent header gives an empty
// string, so a test for presence has to check that the result is not empty.
std::string header(const PageResponse& r, const std::string& name) {
  for (const auto& [n, v] : r.headers) {
    if (n == name) return v;
  }
  return {};
}

// A literal passed as body ends at its first NUL; binary bodies need a std::string built with a
// length.
PageRequest request(std::string method, std::string path, std::string body = {}) {
  PageRequest r;
  r.method = std::move(method);
  r.path = std::move(path);
  r.body.assign(body.begin(), body.end());
  return r;
}

CommandTable sampleTable() {
  CommandTable table;
  table.add("echo", Command{Lane::Worker, Input::JsonArgs,
                            [](const CommandCall& c) { return CommandAnswer::ofJson(c.args); }});
  table.add("put", Command{Lane::Disk, Input::RawBytes,
                           [](const CommandCall&) { return CommandAnswer::ofJson(nullptr); }});
  return table;
}

TEST(PageRoutes, files_are_served_with_their_type_and_the_policy) {
  const PageResponse page = serveFile(fixtureFiles(), request("GET", "/"));
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(page.contentType, "text/html; charset=utf-8");
  EXPECT_NE(text(page.body).find("<title>fixture</title>"), std::string::npos);
  const std::string csp = header(page, "Content-Security-Policy");
  for (const char* directive : {"default-src 'self'", "connect-src 'self'", "img-src 'self' blob: data:",
                                "style-src 'self' 'unsafe-inline'", "script-src 'self'"}) {
    EXPECT_NE(csp.find(directive), std::string::npos) << directive;
  }
  EXPECT_EQ(header(page, "X-Content-Type-Options"), "nosniff");

  const PageResponse head = serveFile(fixtureFiles(), request("HEAD", "/style.css"));
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(head.contentType, "text/css; charset=utf-8");
  EXPECT_TRUE(head.body.empty());
}

TEST(PageRoutes, missing_files_and_other_methods_are_refused) {
  const PageResponse missing = serveFile(fixtureFiles(), request("GET", "/nope.js"));
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(missing.contentType, "text/plain; charset=utf-8");
  EXPECT_FALSE(header(missing, "Content-Security-Policy").empty());
  // Refused by method before any lookup, so the path plays no part.
  EXPECT_EQ(serveFile(fixtureFiles(), request("POST", "/index.html")).status, 405);
  EXPECT_EQ(serveFile(fixtureFiles(), request("DELETE", "/index.html")).status, 405);
}

TEST(PageRoutes, command_names_come_only_from_the_channel) {
  // A null name means the path must be refused: the prefix must stand at the very start with its
  // closing slash, and the rest may hold only a-z, 0-9 and _. Thus "List_dir" fails on its
  // capital, "a/b" on the slash and "a%20b" on the percent sign, as nothing is decoded first.
  const std::pair<const char*, const char*> cases[] = {
      {"/ipc/list_dir", "list_dir"},
      {"/ipc/read_head", "read_head"},
      {"/ipc/gang", "gang"},
      {"/ipc/", nullptr},
      {"/ipc", nullptr},
      {"/ipc/List_dir", nullptr},
      {"/ipc/a/b", nullptr},
      {"/ipc/a%20b", nullptr},
      {"/x/ipc/list_dir", nullptr},
      {"/index.html", nullptr},
  };
  for (const auto& [path, name] : cases) {
    const auto got = commandNameOf(path);
    if (name == nullptr) {
      EXPECT_FALSE(got.has_value()) << path;
    } else {
      EXPECT_EQ(got.value_or(""), name) << path;
    }
  }
}

TEST(PageRoutes, json_arguments_are_read_or_refused_with_a_text) {
  const CommandTable table = sampleTable();
  auto call = readCommandCall(table, "echo", request("POST", "/ipc/echo", R"({"path":"/a b","n":3})"));
  ASSERT_TRUE(std::holds_alternative<CommandCall>(call));
  EXPECT_EQ(std::get<CommandCall>(call).args, Json::parse(R"({"path":"/a b","n":3})"));

  auto empty = readCommandCall(table, "echo", request("POST", "/ipc/echo"));
  ASSERT_TRUE(std::holds_alternative<CommandCall>(empty));
  EXPECT_EQ(std::get<CommandCall>(empty).args, Json::object());

  // The rows follow the order of the checks: method, then name, then syntax, then shape. The last
  // two bodies parse as JSON and fail only because they are not objects.
  const struct {
    const char* method;
    const char* name;
    const char* body;
    int status;
    const char* text;
  } refusals[] = {
      {"GET", "echo", "", 405, "Commands are called with POST"},
      {"POST", "nothing", "{}", 400, "unknown command: nothing"},
      {"POST", "echo", "{\"a\":", 400, "the arguments of echo are not valid JSON"},
      {"POST", "echo", "[1,2]", 400, "the arguments of echo must be an object"},
      {"POST", "echo", "\"text\"", 400, "the arguments of echo must be an object"},
  };
  for (const auto& r : refusals) {
    // The name argument alone picks the command; readCommandCall does not look at the path.
    auto got = readCommandCall(table, r.name, request(r.method, std::string("/ipc/") + r.name, r.body));
    ASSERT_TRUE(std::holds_alternative<PageResponse>(got)) << r.body;
    const PageResponse& response = std::get<PageResponse>(got);
    EXPECT_EQ(response.status, r.status) << r.body;
    EXPECT_EQ(text(response.body), r.text);
    EXPECT_EQ(response.contentType, "text/plain; charset=utf-8");
  }
}

// Lists and objects nested far deeper than any page sends are refused before anything recurses
// over them; brackets inside strings are only text.
TEST(PageRoutes, arguments_nested_too_deeply_are_refused_before_parsing) {
  const CommandTable table = sampleTable();
  // The outer object counts as the first level, so the loops start at 1: nested(3, "[", "]") gives
  // {"old":[[null]]}, three levels deep.
  auto nested = [](size_t depth, const std::string& open, const std::string& close) {
    std::string out = "{\"old\":";
    for (size_t i = 1; i < depth; ++i) out += open;
    out += "null";
    for (size_t i = 1; i < depth; ++i) out += close;
    return out + "}";
  };
  // The last body never closes its brackets, so it is invalid JSON as well; getting the nesting
  // text shows that the check ran before the parser. kMaxJsonDepth + 1 pins the first depth
  // refused.
  for (const std::string& body : {nested(87'000, "[", "]"), nested(87'000, "{\"a\":", "}"),
                                  nested(kMaxJsonDepth + 1, "[", "]"), nested(87'000, "[", "")}) {
    auto got = readCommandCall(table, "echo", request("POST", "/ipc/echo", body));
    ASSERT_TRUE(std::holds_alternative<PageResponse>(got)) << body.size();
    EXPECT_EQ(std::get<PageResponse>(got).status, 400);
    EXPECT_EQ(text(std::get<PageResponse>(got).body), "This request could not be read.");
  }
  // Exactly kMaxJsonDepth still passes. In the second body 1000 brackets sit in one string, and
  // the escaped quote after them does not end it, so the { that follows is text too.
  for (const std::string& body :
       {nested(kMaxJsonDepth, "[", "]"), "{\"name\":\"" + std::string(1000, '[') + "\\\"{\"}"}) {
    auto got = readCommandCall(table, "echo", request("POST", "/ipc/echo", body));
    ASSERT_TRUE(std::holds_alternative<CommandCall>(got)) << body.substr(0, 40);
    EXPECT_EQ(std::get<CommandCall>(got).args, Json::parse(body));
  }
}

TEST(PageRoutes, arguments_beyond_the_limit_are_refused_before_parsing) {
  const CommandTable table = sampleTable();
  PageRequest big = request("POST", "/ipc/echo");
  // Spaces alone are not valid JSON, so a 413 rather than a 400 shows that size is checked first.
  // One byte over the limit is the smallest refused body.
  big.body.assign(kMaxJsonBodyBytes + 1, ' ');
  auto got = readCommandCall(table, "echo", std::move(big));
  ASSERT_TRUE(std::holds_alternative<PageResponse>(got));
  EXPECT_EQ(std::get<PageResponse>(got).status, 413);
}

TEST(PageRoutes, a_raw_bytes_command_gets_the_body_and_headers_untouched) {
  const CommandTable table = sampleTable();
  // The length 6 keeps the NUL and the 0xff after it; without it the string would stop after PNG.
  PageRequest put = request("POST", "/ipc/put", std::string("\x89PNG\0\xff", 6));
  put.headers = {{"path", "%2Ftmp%2Fa%20b.png"}, {"new-only", "true"}};
  auto got = readCommandCall(table, "put", std::move(put));
  ASSERT_TRUE(std::holds_alternative<CommandCall>(got));
  const CommandCall& call = std::get<CommandCall>(got);
  EXPECT_EQ(call.body, (std::vector<uint8_t>{0x89, 'P', 'N', 'G', 0, 0xff}));
  EXPECT_EQ(call.headers.at("path"), "%2Ftmp%2Fa%20b.png");
  EXPECT_EQ(call.headers.at("new-only"), "true");
}

TEST(PageRoutes, answers_become_json_bytes_or_error_text) {
  // The expected text has name before n, the order given here, so this also pins that keys are not
  // sorted.
  PageResponse json = toResponse(CommandAnswer::ofJson(Json{{"name", std::string("a\xff.png")}, {"n", 1}}));
  EXPECT_EQ(json.status, 200);
  EXPECT_EQ(json.contentType, "application/json");
  EXPECT_EQ(text(json.body), "{\"name\":\"a\xEF\xBF\xBD.png\",\"n\":1}");  // a bad byte becomes U+FFFD

  PageResponse bytes = toResponse(CommandAnswer::ofBytes({0, 1, 2, 255}));
  EXPECT_EQ(bytes.status, 200);
  EXPECT_EQ(bytes.contentType, "application/octet-stream");
  EXPECT_EQ(bytes.body, (std::vector<uint8_t>{0, 1, 2, 255}));

  PageResponse error = toResponse(CommandAnswer::ofError("exists:/a/b.png is already there"));
  EXPECT_EQ(error.status, 400);
  EXPECT_EQ(error.contentType, "text/plain; charset=utf-8");
  EXPECT_EQ(text(error.body), "exists:/a/b.png is already there");

  // A JSON null is a value with a four-byte body, not an empty answer.
  PageResponse null = toResponse(CommandAnswer::ofJson(nullptr));
  EXPECT_EQ(text(null.body), "null");
}

}  // namespace
}  // namespace ruvex
