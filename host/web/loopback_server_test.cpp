// The loopback server: the page and the commands behind the token, refusals for everything else.
#include "host/web/loopback_server.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <iostream>
#include <set>
#include <thread>
#include <vector>

#include "host/web/app_commands.h"
#include "host/web/socket_io.h"

namespace ruvex {
const EmbeddedFiles& fixtureFiles();
}

namespace ruvex {
namespace {

using Clock = std::chrono::steady_clock;

long long millisSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// A bare TCP connection to the server, for requests no HTTP client would send.
class RawConnection {
 public:
  explicit RawConnection(int port) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = ::connect(fd_, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
  }
  ~RawConnection() { net::closeSocket(fd_); }
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;

  bool connected() const { return connected_; }
  bool send(const std::string& bytes) {
    return net::sendSome(fd_, bytes.data(), bytes.size()) == static_cast<long long>(bytes.size());
  }
  // Everything the server sends until it closes the connection, or until the time is up.
  std::string readUntilClosed(std::chrono::milliseconds within, bool* closed = nullptr) {
    std::string out;
    const auto ends = Clock::now() + within;
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(ends - Clock::now()).count();
      if (left <= 0 || net::pollOne(fd_, POLLIN, static_cast<int>(left)) <= 0) break;
      char buf[4096];
      const long long n = net::recvSome(fd_, buf, sizeof buf);
      if (n <= 0) {
        if (closed) *closed = true;
        return out;
      }
      out.append(buf, static_cast<size_t>(n));
    }
    if (closed) *closed = false;
    return out;
  }

 private:
  net::Socket fd_;
  bool connected_ = false;
};

// How many answers a byte stream holds.
size_t countAnswers(const std::string& stream) {
  size_t n = 0;
  for (size_t at = stream.find("HTTP/1.1 "); at != std::string::npos; at = stream.find("HTTP/1.1 ", at + 1))
    ++n;
  return n;
}

class LoopbackServerTest : public testing::Test {
 protected:
  void SetUp() override { start({}); }

  void start(ConnectionLimits limits) {
    server_ = std::make_unique<LoopbackServer>(fixtureFiles(), commands_.table(), token_, limits);
    port_ = server_->bind(0);
    ASSERT_GT(port_, 0);
    thread_ = std::thread([this] { server_->serve(); });
    client_ = std::make_unique<httplib::Client>("127.0.0.1", port_);
    client_->set_tcp_nodelay(true);
    // Wait until the server answers.
    for (int i = 0; i < 200 && !client_->Get("/"); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  void TearDown() override { stopServer(); }
  void stopServer() {
    if (!thread_.joinable()) return;
    server_->stop();
    thread_.join();
  }

  std::string host() const { return "127.0.0.1:" + std::to_string(port_); }
  // A whole request with the right Host and a Content-Length for its body.
  std::string request(const std::string& path, const std::string& body, const std::string& extra = "") const {
    return "POST " + path + " HTTP/1.1\r\nHost: " + host() + "\r\n" + extra +
           "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  }
  bool exists(const std::string& path) {
    auto r = post("exists", Json{{"path", path}}.dump());
    return r && r->status == 200 && r->body == "true";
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

// A body sent a moment after a refused request's head is never read as a request of its own: the
// refusal carries its text and ends the connection.
TEST_F(LoopbackServerTest, a_refused_request_ends_its_connection_and_nothing_in_its_body_runs) {
  const std::string smuggled = request(root() + "/ipc/make_dir", R"({"path":"/Demo Library/Smuggled"})");
  const struct {
    const char* what;
    std::string head;
  } refused[] = {
      {"no token", "POST /ipc/make_dir HTTP/1.1\r\nHost: " + host() + "\r\n"},
      {"foreign Host", "POST " + root() + "/ipc/make_dir HTTP/1.1\r\nHost: evil.example\r\n"},
      {"foreign Origin", "POST " + root() + "/ipc/make_dir HTTP/1.1\r\nHost: " + host() +
                             "\r\nOrigin: http://evil.example\r\n"},
  };
  for (const auto& r : refused) {
    for (int attempt = 0; attempt < 5; ++attempt) {
      RawConnection c(port_);
      ASSERT_TRUE(c.connected());
      ASSERT_TRUE(c.send(r.head + "Content-Length: " + std::to_string(smuggled.size()) + "\r\n\r\n"));
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      c.send(smuggled);  // the server may have closed already
      bool closed = false;
      const std::string answer = c.readUntilClosed(std::chrono::seconds(5), &closed);
      EXPECT_TRUE(closed) << r.what;
      EXPECT_EQ(countAnswers(answer), 1u) << r.what << "\n" << answer;
      EXPECT_TRUE(answer.starts_with("HTTP/1.1 403")) << r.what;
      EXPECT_NE(answer.find("Connection: close"), std::string::npos) << r.what;
      EXPECT_TRUE(answer.ends_with("\r\n\r\nForbidden")) << r.what << "\n" << answer;
    }
  }
  EXPECT_FALSE(exists("/Demo Library/Smuggled"));
}

// The HTTP library's own refusals carry a text too and end the connection; a command's error
// answer is an ordinary exchange and the connection goes on.
TEST_F(LoopbackServerTest, every_refusal_carries_its_text_and_command_errors_keep_the_connection) {
  const struct {
    const char* what;
    std::string bytes;
    const char* status;
    const char* text;
  } refusals[] = {
      {"not HTTP", "GARBAGE\r\n\r\n", "400", "This request could not be read."},
      {"a header line over the limit",
       "GET " + root() + "/ HTTP/1.1\r\nHost: " + host() + "\r\nX-Big: " + std::string(9000, 'a') +
           "\r\n\r\n",
       "400", "This request could not be read."},
      {"a large form body",
       request(root() + "/ipc/app_paths", std::string(20000, 'a'),
               "Content-Type: application/x-www-form-urlencoded\r\n"),
       "413", "This request is too big."},
      {"an unknown command", request(root() + "/ipc/no_such_command", "{}"), "400",
       "unknown command: no_such_command"},
  };
  for (const auto& r : refusals) {
    RawConnection c(port_);
    ASSERT_TRUE(c.connected());
    ASSERT_TRUE(c.send(r.bytes + request(root() + "/ipc/app_paths", "{}")));
    bool closed = false;
    const std::string answer = c.readUntilClosed(std::chrono::seconds(5), &closed);
    EXPECT_TRUE(closed) << r.what;
    EXPECT_EQ(countAnswers(answer), 1u) << r.what << "\n" << answer;
    EXPECT_TRUE(answer.starts_with(std::string("HTTP/1.1 ") + r.status)) << r.what << "\n" << answer;
    EXPECT_TRUE(answer.ends_with(std::string("\r\n\r\n") + r.text)) << r.what << "\n" << answer;
  }

  // A call without a body and without a length has no arguments, and is answered at once.
  RawConnection bare(port_);
  const auto started = Clock::now();
  ASSERT_TRUE(bare.send("POST " + root() + "/ipc/app_paths HTTP/1.1\r\nHost: " + host() +
                        "\r\nConnection: close\r\n\r\n"));
  const std::string paths = bare.readUntilClosed(std::chrono::seconds(5));
  EXPECT_TRUE(paths.starts_with("HTTP/1.1 200")) << paths;
  EXPECT_LT(millisSince(started), 2000);

  RawConnection c(port_);
  ASSERT_TRUE(c.send(request(root() + "/ipc/read_bytes", "{}") +
                     request(root() + "/ipc/app_paths", "{}", "Connection: close\r\n")));
  const std::string answers = c.readUntilClosed(std::chrono::seconds(5));
  EXPECT_EQ(countAnswers(answers), 2u) << answers;
  EXPECT_NE(answers.find("missing argument: path"), std::string::npos);
  EXPECT_NE(answers.find("\"sep\":\"/\""), std::string::npos);
}

// write_bytes judges the path header as the peer sent it: raw bytes above 0x7E and control bytes
// are no path at all, while the same characters percent-encoded are written.
TEST_F(LoopbackServerTest, write_bytes_refuses_raw_bytes_in_its_path_header) {
  const std::string folder = "%2FDemo%20Library%2FCustomers%2FBob%2F";
  const struct {
    std::string header;
    const char* written;  // nullptr: refused
  } cases[] = {
      {folder + "bad-\xff\xfe.png", nullptr},          {folder + "ctl\x01.png", nullptr},
      {folder + "raw-\xc3\xa9.png", nullptr},          {folder + "del\x7f.png", nullptr},
      {folder + "enc-%C3%A9.png", "enc-\xc3\xa9.png"}, {folder + "pct-%2541.png", "pct-%41.png"},
  };
  for (const auto& c : cases) {
    RawConnection conn(port_);
    ASSERT_TRUE(conn.send(request(root() + "/ipc/write_bytes", "x", "path: " + c.header + "\r\n") +
                          request(root() + "/ipc/app_paths", "{}", "Connection: close\r\n")));
    const std::string answer = conn.readUntilClosed(std::chrono::seconds(5));
    if (c.written) {
      EXPECT_TRUE(answer.starts_with("HTTP/1.1 200")) << c.header << "\n" << answer;
      EXPECT_TRUE(exists(std::string("/Demo Library/Customers/Bob/") + c.written)) << c.written;
    } else {
      EXPECT_TRUE(answer.starts_with("HTTP/1.1 400")) << c.header << "\n" << answer;
      EXPECT_NE(answer.find("\r\n\r\nNo path given"), std::string::npos) << answer;
    }
  }
  auto list = post("list_dir", R"({"path":"/Demo Library/Customers/Bob"})");
  ASSERT_TRUE(list);
  EXPECT_EQ(Json::parse(list->body).size(), 2u) << list->body;
}

// Connections that send half a request head, trickle it a line at a time, or stall in a big body
// hold no worker a real call needs: with far more of them than workers, a real call is answered
// at once, and the stalled ones are still served when they finish.
TEST_F(LoopbackServerTest, a_real_call_is_answered_while_many_more_connections_than_workers_stall) {
  stopServer();
  ConnectionLimits limits;
  limits.workers = 8;
  limits.reservedWorkers = 2;
  start(limits);
  std::vector<std::unique_ptr<RawConnection>> stalled;
  for (int i = 0; i < 100; ++i) {
    stalled.push_back(std::make_unique<RawConnection>(port_));
    ASSERT_TRUE(stalled.back()->connected());
    ASSERT_TRUE(
        stalled.back()->send("POST " + root() + "/ipc/app_paths HTTP/1.1\r\nHost: " + host() + "\r\n"));
  }
  // Bodies too big to gather before a worker takes them, stalled half way: they may hold every
  // worker but the reserved ones.
  std::vector<std::unique_ptr<RawConnection>> uploads;
  for (int i = 0; i < 20; ++i) {
    uploads.push_back(std::make_unique<RawConnection>(port_));
    const std::string path = "%2FDemo%20Library%2Fbig" + std::to_string(i) + ".png";
    ASSERT_TRUE(uploads.back()->send("POST " + root() + "/ipc/write_bytes HTTP/1.1\r\nHost: " + host() +
                                     "\r\npath: " + path + "\r\nContent-Length: 10000000\r\n\r\n" +
                                     std::string(100'000, 'x')));
  }
  std::atomic<bool> trickling = true;
  std::thread trickler([&] {
    for (int line = 0; trickling; ++line) {
      for (size_t i = 0; i < stalled.size(); i += 2)
        stalled[i]->send("X-Line-" + std::to_string(line) + ": 1\r\n");
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // every stalled connection has arrived

  httplib::Client fresh("127.0.0.1", port_);
  long long slowest = 0;
  for (int i = 0; i < 5; ++i) {
    const auto started = Clock::now();
    auto answer = fresh.Post((root() + "/ipc/app_paths").c_str(), "{}", "application/json");
    slowest = std::max(slowest, millisSince(started));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200);
  }
  trickling = false;
  trickler.join();
  // Well within the head deadline (10 s) that would otherwise free a worker.
  EXPECT_LT(slowest, 2000);
  std::cout << "a real call beside 100 stalled heads and 20 stalled uploads took at most " << slowest
            << " ms\n";
  RecordProperty("answer_ms", static_cast<int>(slowest));

  // A stalled head that is finished at last is answered as usual.
  ASSERT_TRUE(stalled[1]->send("Content-Length: 2\r\nConnection: close\r\n\r\n{}"));
  EXPECT_TRUE(stalled[1]->readUntilClosed(std::chrono::seconds(5)).starts_with("HTTP/1.1 200"));
}

// Connections beyond the limit are refused at once rather than left waiting.
TEST_F(LoopbackServerTest, connections_beyond_the_limit_are_refused_at_once) {
  stopServer();
  ConnectionLimits limits;
  limits.maxConnections = 10;
  start(limits);
  client_.reset();  // its kept connection counts
  std::vector<std::unique_ptr<RawConnection>> open;
  for (int i = 0; i < 10; ++i) open.push_back(std::make_unique<RawConnection>(port_));
  // The server counts a connection once it has taken it from the queue: on a busy machine the
  // last ones may still be on their way, so a few more are tried before one must be refused.
  std::string answer;
  for (int tries = 0; tries < 5 && answer.empty(); ++tries) {
    open.push_back(std::make_unique<RawConnection>(port_));
    bool closed = false;
    answer = open.back()->readUntilClosed(std::chrono::seconds(2), &closed);
    if (!answer.empty()) {
      EXPECT_TRUE(closed);
    }
  }
  EXPECT_TRUE(answer.starts_with("HTTP/1.1 503")) << answer;
  open.clear();
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  httplib::Client fresh("127.0.0.1", port_);
  auto again = fresh.Post((root() + "/ipc/app_paths").c_str(), "{}", "application/json");
  ASSERT_TRUE(again);
  EXPECT_EQ(again->status, 200);
}

// A head that keeps trickling in is cut off at its deadline, however often a line arrives.
TEST_F(LoopbackServerTest, a_trickling_head_is_cut_off_at_its_deadline) {
  stopServer();
  ConnectionLimits limits;
  limits.headDeadline = std::chrono::milliseconds(400);
  start(limits);
  RawConnection c(port_);
  ASSERT_TRUE(c.send("POST " + root() + "/ipc/app_paths HTTP/1.1\r\nHost: " + host() + "\r\n"));
  const auto started = Clock::now();
  std::atomic<bool> closed = false;
  std::thread trickler([&] {
    for (int line = 0; line < 40 && !closed; ++line) {
      if (!c.send("X-Line-" + std::to_string(line) + ": 1\r\n")) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  });
  bool sawClose = false;
  const std::string answer = c.readUntilClosed(std::chrono::seconds(10), &sawClose);
  const long long took = millisSince(started);
  closed = true;
  trickler.join();
  EXPECT_TRUE(sawClose);
  EXPECT_TRUE(answer.starts_with("HTTP/1.1 400")) << answer;
  EXPECT_GE(took, 300);
  EXPECT_LT(took, 3000);
}

// On loopback, compressing costs far more than it saves: the page's files and the commands'
// answers go out as they are.
TEST_F(LoopbackServerTest, files_and_answers_are_not_compressed_even_when_the_browser_accepts_it) {
  client_->set_decompress(false);
  const httplib::Headers accepts{{"Accept-Encoding", "gzip, deflate, br"}};
  auto style = client_->Get((root() + "/style.css").c_str(), accepts);
  ASSERT_TRUE(style);
  EXPECT_EQ(style->status, 200);
  EXPECT_FALSE(style->has_header("Content-Encoding"));
  EXPECT_EQ(style->get_header_value("Content-Type"), "text/css; charset=utf-8");
  auto paths = post("app_paths", "{}", accepts);
  ASSERT_TRUE(paths);
  EXPECT_FALSE(paths->has_header("Content-Encoding"));
  EXPECT_EQ(Json::parse(paths->body)["sep"], "/");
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
