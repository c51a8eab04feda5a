// The loopback server of the browser mode.
#include "host/web/loopback_server.h"

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <stdexcept>
#include <thread>

#include "engine/ascii_text.h"
#include "host/web/page_routes.h"

namespace ruvex {

namespace {

// The texts of refusals that the HTTP library makes itself, before any handler runs.
std::string refusalText(int status) {
  switch (status) {
    case 400:
      return "This request could not be read.";
    case 403:
      return "Forbidden";
    case 404:
      return "Not found";
    case 405:
      return "Method not allowed";
    case 413:
      return "This request is too big.";
    case 414:
      return "This address is too long.";
    case 417:
      return "Expectation failed";
    default:
      return status >= 500 ? "The server could not answer this request." : "This request was refused.";
  }
}

// Why 127.0.0.1:port cannot be bound: binding it alone, as the server does, and keeping the error.
int bindFailure(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return errno;
  int yes = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int error = 0;
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    error = errno;
  } else if (::listen(fd, 1) != 0) {
    error = errno;
  }
  ::close(fd);
  return error == 0 ? EADDRINUSE : error;  // it was taken a moment ago, and is free now only by chance
}

// Every answer that is not a refusal goes out as it is, from its own bytes and with its length.
// The server would otherwise compress a body it holds whenever the browser accepts it, which on
// loopback costs far more than it saves: Brotli at its default quality takes seconds for a large
// sheet plan and hundreds of milliseconds for a page module, on every request. A refusal's short
// text stays in the body, where the refusal handling looks for it.
void sendResponse(PageResponse&& page, httplib::Response& res) {
  res.status = page.status;
  for (auto& [name, value] : page.headers) res.set_header(name.c_str(), value);
  if (page.body.empty() || page.status >= 400) {
    res.body.assign(page.body.begin(), page.body.end());
    res.set_header("Content-Type", page.contentType);
    return;
  }
  auto bytes = std::make_shared<std::vector<uint8_t>>(std::move(page.body));
  res.set_content_provider(bytes->size(), page.contentType,
                           [bytes](size_t offset, size_t length, httplib::DataSink& sink) {
                             const size_t n = std::min(length, bytes->size() - offset);
                             return sink.write(reinterpret_cast<const char*>(bytes->data()) + offset, n);
                           });
}

}  // namespace

std::string makeAccessToken() {
  std::array<unsigned char, 32> raw{};
  size_t filled = 0;
  while (filled < raw.size()) {
    const ssize_t got = getrandom(raw.data() + filled, raw.size() - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error("no random numbers for the access token");
    }
    filled += static_cast<size_t>(got);
  }
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string token;
  uint32_t bits = 0;
  int count = 0;
  for (unsigned char byte : raw) {
    bits = (bits << 8) | byte;
    count += 8;
    while (count >= 6) {
      count -= 6;
      token += kAlphabet[(bits >> count) & 63];
    }
  }
  if (count > 0) token += kAlphabet[(bits << (6 - count)) & 63];
  return token;
}

bool isAllowedHost(std::string_view host, int port) {
  const std::string h = asciiLowerCase(host);
  const std::string p = ":" + std::to_string(port);
  return h == "127.0.0.1" + p || h == "localhost" + p;
}

bool isAllowedOrigin(std::string_view origin, int port) {
  const std::string o = asciiLowerCase(origin);
  const std::string p = ":" + std::to_string(port);
  return o == "http://127.0.0.1" + p || o == "http://localhost" + p;
}

LoopbackServer::LoopbackServer(const EmbeddedFiles& files, const CommandTable& table, std::string token,
                               ConnectionLimits limits)
    : files_(files),
      table_(table),
      token_(std::move(token)),
      lanes_(table, defaultWorkerCount()),
      server_(std::make_unique<GuardedHttpServer>(limits, refusalText)) {
  route();
}

LoopbackServer::~LoopbackServer() {
  stop();
}

int LoopbackServer::bind(int port) {
  errno = 0;
  if (port == 0) {
    port_ = server_->bind_to_any_port("127.0.0.1");
  } else {
    port_ = server_->bind_to_port("127.0.0.1", port) ? port : -1;
  }
  if (port_ >= 0) {
    server_->widenBacklog();
    bindError_ = 0;
  } else {
    bindError_ = port == 0 ? (errno != 0 ? errno : EADDRNOTAVAIL) : bindFailure(port);
  }
  return port_;
}

bool LoopbackServer::serve() {
  return server_->listen_after_bind();
}

void LoopbackServer::stop() {
  if (server_) server_->stop();
}

std::string LoopbackServer::url() const {
  return "http://127.0.0.1:" + std::to_string(port_) + "/" + token_ + "/";
}

bool LoopbackServer::isAllowed(const httplib::Request& req) const {
  const std::string prefix = "/" + token_ + "/";
  const bool tokenOk = req.path.size() >= prefix.size() && req.path.compare(0, prefix.size(), prefix) == 0;
  const bool hostOk = isAllowedHost(req.get_header_value("Host"), port_);
  const bool originOk = !req.has_header("Origin") || isAllowedOrigin(req.get_header_value("Origin"), port_);
  return tokenOk && hostOk && originOk;
}

void LoopbackServer::route() {
  GuardedHttpServer& s = *server_;
  s.set_payload_max_length(kMaxRawBodyBytes);
  s.set_tcp_nodelay(true);  // small command answers must not wait for the peer's delayed ACK
  // A refused request is answered before its body is read; the answer ends the connection, so the
  // body is never taken for a request of its own.
  s.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
    if (isAllowed(req)) return httplib::Server::HandlerResponse::Unhandled;
    sendResponse(textResponse(403, refusalText(403)), res);
    return httplib::Server::HandlerResponse::Handled;
  });
  // A client that asks before sending its body is refused before sending it.
  s.set_expect_100_continue_handler([this](const httplib::Request& req, httplib::Response& res) {
    if (isAllowed(req)) return 100;
    res.status = 403;
    return 403;
  });
  auto handle = [this](const httplib::Request& req, httplib::Response& res) {
    PageRequest page;
    page.method = req.method;
    page.path = req.path.substr(token_.size() + 1);
    std::optional<std::string> command = commandNameOf(page.path);
    if (!command) {
      sendResponse(serveFile(files_, page), res);
      return;
    }
    for (const auto& [name, value] : req.headers) page.headers[asciiLowerCase(name)] = value;
    // write_bytes judges its path header's bytes as they were sent, as on the desktop, where the
    // header reaches it untouched; the library's decoded value would let raw bytes through. Without
    // the raw value the command finds no path.
    page.headers.erase("path");
    if (auto raw = GuardedHttpServer::rawHeader("path")) page.headers["path"] = std::move(*raw);
    page.body.assign(req.body.begin(), req.body.end());
    auto call = readCommandCall(table_, *command, std::move(page));
    if (auto* refusal = std::get_if<PageResponse>(&call)) {
      sendResponse(std::move(*refusal), res);
      return;
    }
    GuardedHttpServer::keepConnection();  // a command's error answer is an ordinary exchange
    sendResponse(toResponse(lanes_.callAndWait(*command, std::move(std::get<CommandCall>(call)))), res);
  };
  s.Get(".*", handle);
  s.Post(".*", handle);
  s.Put(".*", handle);
  s.Delete(".*", handle);
  s.Options(".*", handle);
  s.Patch(".*", handle);
}

}  // namespace ruvex
