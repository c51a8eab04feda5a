// The loopback server: the page and the commands behind the token, refusals for everything else.
#include "host/web/loopback_server.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <set>
#include <thread>

#include "host/web/app_commands.h"

namespace ruvex {
const EmbeddedFiles& fixtureFiles();
}

namespace ruvex {
namespace {

class LoopbackServerTest : public testing::Test {
 protected:
  void SetUp() override {
    server_ = std::make_unique<LoopbackServer>(fixtureFiles(), commands_.table(), token_);
    port_ = server_->bind(0);
    ASSERT_GT(port_, 0);
    thread_ = std::thread([this] { server_->serve(); });
    client_ = std::make_unique<httplib::Client>("127.0.0.1", port_);
    client_->set_tcp_nodelay(true);
    // Wait until the server answers.
    for (int i = 0; i < 200 && !client_->Get("/"); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  void TearDown() override {
    server_->stop();
    thread_.join();
  }

  std::string root() const { return "/" + token_; }
  httplib::Result post(const std::string& command, const std::string& body, httplib::Headers headers = {}) {
    return client_->Post((root() + "/ipc/" + command).c_str(), headers, body, "application/json");
  }

  const std::string token_ = makeAccessToken();
  AppCommands commands_{AppCommands::Library::Memory, "/Picked"};
  std::unique_ptr<LoopbackServer> server_;
  int port_ = 0;
  std::thread thread_;
  std::unique_ptr<httplib::Client> client_;
};

TEST_F(LoopbackServerTest, serves_the_page_under_the_token_with_the_policy) {
  EXPECT_EQ(server_->url(), "http://127.0.0.1:" + std::to_string(port_) + "/" + token_ + "/");
  auto page = client_->Get((root() + "/").c_str());
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_EQ(page->get_header_value("Content-Type"), "text/html; charset=utf-8");
  EXPECT_NE(page->body.find("<title>fixture</title>"), std::string::npos);
  EXPECT_EQ(page->get_header_value("Content-Security-Policy"), std::string(kContentSecurityPolicy));
  auto style = client_->Get((root() + "/style.css").c_str());
  ASSERT_TRUE(style);
  EXPECT_EQ(style->get_header_value("Content-Type"), "text/css; charset=utf-8");
  auto missing = client_->Get((root() + "/nope.js").c_str());
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->status, 404);
}

TEST_F(LoopbackServerTest, refuses_calls_without_the_token_or_from_a_foreign_host_or_origin) {
  const std::string port = std::to_string(port_);
  const struct {
    std::string path;
    httplib::Headers headers;
  } refused[] = {
      {"/index.html", {}},
      {"/ipc/app_paths", {}},
      {"/" + token_, {}},  // the root without its slash
      {"/" + token_.substr(0, token_.size() - 1) + "/ipc/app_paths", {}},
      {"/x" + token_ + "/ipc/app_paths", {}},
      {root() + "/ipc/app_paths", {{"Host", "evil.example:" + port}}},
      {root() + "/ipc/app_paths", {{"Host", "127.0.0.1:1"}}},
      {root() + "/ipc/app_paths", {{"Host", "127.0.0.1"}}},
      {root() + "/ipc/app_paths", {{"Origin", "http://evil.example"}}},
      {root() + "/ipc/app_paths", {{"Origin", "null"}}},
      {root() + "/ipc/app_paths", {{"Origin", "http://127.0.0.1:" + port + ".evil.example"}}},
      {root() + "/ipc/app_paths", {{"Origin", "https://127.0.0.1:" + port}}},
      {root() + "/ipc/app_paths", {{"Origin", "http://localhost:1"}}},
  };
  for (const auto& r : refused) {
    auto got = client_->Post(r.path.c_str(), r.headers, "{}", "application/json");
    ASSERT_TRUE(got) << r.path;
    EXPECT_EQ(got->status, 403) << r.path << " " << (r.headers.empty() ? "" : r.headers.begin()->second);
    auto get = client_->Get(r.path.c_str(), r.headers);
    ASSERT_TRUE(get);
    EXPECT_EQ(get->status, 403) << r.path;
  }
  const httplib::Headers allowed[] = {
      {},
      {{"Origin", "http://127.0.0.1:" + port}},
      {{"Origin", "http://localhost:" + port}},
      {{"Host", "localhost:" + port}},
      {{"Host", "LOCALHOST:" + port}},
  };
  for (const auto& headers : allowed) {
    auto got = post("app_paths", "{}", headers);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->status, 200);
  }
}

TEST_F(LoopbackServerTest, answers_are_never_compressed_whatever_the_browser_accepts) {
  client_->set_decompress(false);
  for (const char* accepted : {"br", "gzip, deflate, br", "gzip"}) {
    auto paths = post("app_paths", "{}", {{"Accept-Encoding", accepted}});
    ASSERT_TRUE(paths);
    EXPECT_FALSE(paths->has_header("Content-Encoding")) << accepted;
    EXPECT_EQ(Json::parse(paths->body)["sep"], "/") << accepted;
    auto page = client_->Get((root() + "/").c_str(), {{"Accept-Encoding", accepted}});
    ASSERT_TRUE(page);
    EXPECT_FALSE(page->has_header("Content-Encoding")) << accepted;
    EXPECT_NE(page->body.find("<title>fixture</title>"), std::string::npos) << accepted;
  }
}

TEST_F(LoopbackServerTest, commands_answer_json_raw_bytes_or_error_text) {
  auto paths = post("app_paths", "{}");
  ASSERT_TRUE(paths);
  EXPECT_EQ(paths->get_header_value("Content-Type"), "application/json");
  EXPECT_EQ(Json::parse(paths->body),
            Json::parse(R"({"config":"/Config","defaultLibrary":"/Demo Library","sep":"/"})"));

  const std::string bytes("\x89PNG\r\n\x1a\n\0\0\xff", 11);
  auto write =
      client_->Post((root() + "/ipc/write_bytes").c_str(),
                    {{"path", "%2FDemo%20Library%2FCustomers%2FBob%2Fa%20b.png"}, {"new-only", "true"}},
                    bytes, "application/octet-stream");
  ASSERT_TRUE(write);
  EXPECT_EQ(write->status, 200) << write->body;
  EXPECT_EQ(write->body, "null");

  auto read = post("read_bytes", R"({"path":"/Demo Library/Customers/Bob/a b.png"})");
  ASSERT_TRUE(read);
  EXPECT_EQ(read->status, 200);
  EXPECT_EQ(read->get_header_value("Content-Type"), "application/octet-stream");
  EXPECT_EQ(read->body, bytes);

  auto again =
      client_->Post((root() + "/ipc/write_bytes").c_str(),
                    {{"path", "%2FDemo%20Library%2FCustomers%2FBob%2Fa%20b.png"}, {"new-only", "true"}}, "x",
                    "application/octet-stream");
  ASSERT_TRUE(again);
  EXPECT_EQ(again->status, 400);
  EXPECT_EQ(again->get_header_value("Content-Type"), "text/plain; charset=utf-8");
  EXPECT_EQ(again->body, "exists:/Demo Library/Customers/Bob/a b.png is already there");

  auto list = post("list_dir", R"({"path":"/Demo Library/Customers/Bob"})");
  ASSERT_TRUE(list);
  const Json entries = Json::parse(list->body);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0]["name"], "a b.png");
  EXPECT_EQ(entries[0]["size"], 11);

  auto unknown = post("pick_folder", "{}");  // a desktop-only command is unknown here
  ASSERT_TRUE(unknown);
  EXPECT_EQ(unknown->status, 400);
  EXPECT_EQ(unknown->body, "unknown command: pick_folder");

  auto missing = post("read_bytes", "{}");
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->status, 400);
  EXPECT_EQ(missing->body, "missing argument: path");

  auto info = post("host_info", "{}");
  ASSERT_TRUE(info);
  EXPECT_EQ(Json::parse(info->body), Json::parse(R"({"real":false,"pickedFolder":"/Picked"})"));
}

TEST(AccessToken, is_long_url_safe_and_fresh_each_time) {
  std::set<std::string> seen;
  for (int i = 0; i < 50; ++i) {
    const std::string token = makeAccessToken();
    EXPECT_EQ(token.size(), 43u);  // 256 bits in base64url
    EXPECT_EQ(token.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
              std::string::npos);
    seen.insert(token);
  }
  EXPECT_EQ(seen.size(), 50u);
}

}  // namespace
}  // namespace ruvex
