// The loopback server of the browser mode.
#include "host/web/loopback_server.h"

#include <httplib.h>
#include <sys/random.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <stdexcept>
#include <thread>

#include "host/web/page_routes.h"

namespace ruvex {

namespace {

// The HTTP library hands header values over already percent-decoded, while the write_bytes command
// decodes its path header itself, as the desktop transport passes it untouched. Encoding the value
// again gives the command exactly the bytes the page meant, so a name holding "%41" or "%2F" stays
// that name instead of being decoded twice.
std::string percentEncode(std::string_view text) {
  static const char* kHex = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                       c == '-' || c == '_' || c == '.' || c == '~' || c == '/';
    if (plain) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::string lowerAscii(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
  return out;
}

void sendResponse(PageResponse&& page, httplib::Response& res) {
  res.status = page.status;
  for (auto& [name, value] : page.headers) res.set_header(name.c_str(), value);
  if (page.body.empty()) {
    res.set_header("Content-Type", page.contentType);
    return;
  }
  // Every answer is sent from its own bytes with its length known, which the server never
  // compresses: on loopback compressing only costs time (brotli took a third of a second for a
  // folder listing of a thousand designs), and large files are not copied a second time.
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
  const std::string h = lowerAscii(host);
  const std::string p = ":" + std::to_string(port);
  return h == "127.0.0.1" + p || h == "localhost" + p;
}

bool isAllowedOrigin(std::string_view origin, int port) {
  const std::string o = lowerAscii(origin);
  const std::string p = ":" + std::to_string(port);
  return o == "http://127.0.0.1" + p || o == "http://localhost" + p;
}

LoopbackServer::LoopbackServer(const EmbeddedFiles& files, const CommandTable& table, std::string token)
    : files_(files),
      table_(table),
      token_(std::move(token)),
      lanes_(table, defaultWorkerCount()),
      server_(std::make_unique<httplib::Server>()) {
  route();
}

LoopbackServer::~LoopbackServer() {
  stop();
}

int LoopbackServer::bind(int port) {
  if (port == 0) {
    port_ = server_->bind_to_any_port("127.0.0.1");
  } else {
    port_ = server_->bind_to_port("127.0.0.1", port) ? port : -1;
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

void LoopbackServer::route() {
  httplib::Server& s = *server_;
  s.set_payload_max_length(kMaxRawBodyBytes);
  s.set_keep_alive_max_count(100000);
  s.set_tcp_nodelay(true);  // small command answers must not wait for the peer's delayed ACK
  s.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
    const std::string prefix = "/" + token_ + "/";
    const bool tokenOk = req.path.size() >= prefix.size() && req.path.compare(0, prefix.size(), prefix) == 0;
    const bool hostOk = isAllowedHost(req.get_header_value("Host"), port_);
    const bool originOk = !req.has_header("Origin") || isAllowedOrigin(req.get_header_value("Origin"), port_);
    if (tokenOk && hostOk && originOk) return httplib::Server::HandlerResponse::Unhandled;
    sendResponse(textResponse(403, "Forbidden"), res);
    return httplib::Server::HandlerResponse::Handled;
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
    for (const auto& [name, value] : req.headers) {
      std::string key = lowerAscii(name);
      page.headers[key] = key == "path" ? percentEncode(value) : value;
    }
    page.body.assign(req.body.begin(), req.body.end());
    auto call = readCommandCall(table_, *command, std::move(page));
    if (auto* refusal = std::get_if<PageResponse>(&call)) {
      sendResponse(std::move(*refusal), res);
      return;
    }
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
