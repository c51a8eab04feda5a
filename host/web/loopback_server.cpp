// The loopback server of the browser mode.
#include "host/web/loopback_server.h"

#include <httplib.h>
#ifdef _WIN32
#include <bcrypt.h>
#else
#include <sys/random.h>
#endif

#include <algorithm>
#include <array>
#include <cerrno>
#include <stdexcept>
#include <thread>

#include "disk/backend.h"
#include "engine/ascii_text.h"
#include "host/web/page_routes.h"
#include "host/web/socket_io.h"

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
  const net::Socket fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd == INVALID_SOCKET) return net::lastError();
  net::keepPortToItself(fd);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int error = 0;
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    error = net::lastError();
  } else if (::listen(fd, 1) != 0) {
    error = net::lastError();
  }
  net::closeSocket(fd);
  return error == 0 ? net::kAddressInUse
                    : error;  // it was taken a moment ago, and is free now only by chance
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
#ifdef _WIN32
  if (!BCRYPT_SUCCESS(BCryptGenRandom(nullptr, raw.data(), static_cast<ULONG>(raw.size()),
                                      BCRYPT_USE_SYSTEM_PREFERRED_RNG)))
    throw std::runtime_error("no random numbers for the access token");
#else
  size_t filled = 0;
  while (filled < raw.size()) {
    const ssize_t got = getrandom(raw.data() + filled, raw.size() - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error("no random numbers for the access token");
    }
    filled += static_cast<size_t>(got);
  }
#endif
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
  net::clearError();
  if (port == 0) {
    port_ = server_->bind_to_any_port("127.0.0.1");
  } else {
    port_ = server_->bind_to_port("127.0.0.1", port) ? port : -1;
  }
  if (port_ >= 0) {
    server_->widenBacklog();
    bindError_ = 0;
  } else {
    const int error = net::lastError();
    bindError_ = port == 0 ? (error != 0 ? error : net::kAddressUnavailable) : bindFailure(port);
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

std::map<std::string, std::string> LoopbackServer::headersOf(const httplib::Request& req) {
  std::map<std::string, std::string> out;
  for (const auto& [name, value] : req.headers) out[asciiLowerCase(name)] = value;
  // write_bytes judges its path header's bytes as they were sent, as on the desktop, where the
  // header reaches it untouched; the library's decoded value would let raw bytes through. Without
  // the raw value the command finds no path.
  out.erase("path");
  if (auto raw = GuardedHttpServer::rawHeader("path")) out["path"] = std::move(*raw);
  return out;
}

void LoopbackServer::answerCommand(const std::string& command, PageRequest page, httplib::Response& res) {
  auto call = readCommandCall(table_, command, std::move(page));
  if (auto* refusal = std::get_if<PageResponse>(&call)) {
    sendResponse(std::move(*refusal), res);
    return;
  }
  GuardedHttpServer::keepConnection();  // a command's error answer is an ordinary exchange
  sendResponse(toResponse(lanes_.callAndWait(command, std::move(std::get<CommandCall>(call)))), res);
}

bool LoopbackServer::streamCommand(const std::string& name, const Command& command, const PageRequest& page,
                                   const httplib::ContentReader& read, httplib::Response& res) {
  CommandCall call;
  call.headers = page.headers;
  std::shared_ptr<PartWriter> writer;
  std::string failure;
  try {
    writer = command.openBody(call);
    if (!writer) return false;  // the command wants the body whole
  } catch (const std::exception& e) {
    failure = failureText(e, name);  // refused from its headers alone
  }
  // The whole body is taken in, also when it is refused or cannot be written, so that the answer
  // (an "exists:" the page moves on from, say) reaches the page as an ordinary one.
  size_t taken = 0;
  const bool whole = read([&](const char* data, size_t length) {
    taken += length;
    if (taken > kMaxRawBodyBytes) return false;
    if (!writer) return true;
    try {
      writer->write(std::span(reinterpret_cast<const uint8_t*>(data), length));
    } catch (const std::exception& e) {
      failure = failureText(e, name);
      writer.reset();  // the part file goes with it
    }
    return true;
  });
  if (!whole) {
    writer.reset();
    const int status = taken > kMaxRawBodyBytes ? 413 : 400;
    sendResponse(textResponse(status, status == 413 ? "This file is too big to save (more than 1 GiB)."
                                                    : refusalText(400)),
                 res);
    return true;
  }
  GuardedHttpServer::keepConnection();  // a command's error answer is an ordinary exchange
  if (!writer) {
    sendResponse(textResponse(400, failure), res);
    return true;
  }
  call.bodyWriter = std::move(writer);
  sendResponse(toResponse(lanes_.callAndWait(name, std::move(call))), res);
  return true;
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
  // The page's files, and commands whose body is already in hand.
  auto handle = [this](const httplib::Request& req, httplib::Response& res) {
    PageRequest page;
    page.method = req.method;
    page.path = req.path.substr(token_.size() + 1);
    std::optional<std::string> command = commandNameOf(page.path);
    if (!command) {
      sendResponse(serveFile(files_, page), res);
      return;
    }
    page.headers = headersOf(req);
    page.body.assign(req.body.begin(), req.body.end());
    answerCommand(*command, std::move(page), res);
  };
  // A POST reads its own body: an upload goes into its part file a piece at a time as it arrives,
  // so it is never held whole; anything else is gathered once and answered as above.
  auto post = [this](const httplib::Request& req, httplib::Response& res,
                     const httplib::ContentReader& read) {
    PageRequest page;
    page.method = req.method;
    page.path = req.path.substr(token_.size() + 1);
    std::optional<std::string> command = commandNameOf(page.path);
    page.headers = headersOf(req);
    if (command) {
      if (const Command* c = table_.find(*command); c && c->input == Input::RawBytes && c->openBody) {
        if (streamCommand(*command, *c, page, read, res)) return;
      }
    }
    // A form body is held to the HTTP library's own bound for one, as when it reads the body.
    const bool form = req.get_header_value("Content-Type").starts_with("application/x-www-form-urlencoded");
    const size_t most = form ? size_t{CPPHTTPLIB_FORM_URL_ENCODED_PAYLOAD_MAX_LENGTH} : kMaxRawBodyBytes;
    bool tooBig = false;
    const bool whole = read([&](const char* data, size_t length) {
      tooBig = page.body.size() + length > most;
      if (!tooBig) page.body.insert(page.body.end(), data, data + length);
      return !tooBig;
    });
    if (!whole) {
      sendResponse(textResponse(tooBig ? 413 : 400, refusalText(tooBig ? 413 : 400)), res);
      return;
    }
    if (!command) {
      sendResponse(serveFile(files_, page), res);
      return;
    }
    answerCommand(*command, std::move(page), res);
  };
  s.Get(".*", handle);
  s.Post(".*", post);
  s.Put(".*", handle);
  s.Delete(".*", handle);
  s.Options(".*", handle);
  s.Patch(".*", handle);
}

}  // namespace ruvex
