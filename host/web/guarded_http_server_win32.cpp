// The guarded HTTP server: its own connection loop, stream and workers around httplib's request
// parser and router.
#include <algorithm>
#include <array>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/ascii_text.h"
#include "host/web/guarded_http_server.h"
#include "host/web/socket_io.h"

namespace ruvex {

namespace {

using Clock = std::chrono::steady_clock;

// What the handlers decided about the connection of the request on this thread.
struct ConnectionFate {
  bool keep = false;   // an ordinary answer, whatever its status
  bool close = false;  // a refusal: the connection ends after the answer
};
thread_local ConnectionFate tFate;

// The header lines of the request on this thread as they came, for rawHeader().
thread_local const std::vector<std::string>* tRawHead = nullptr;

// The raw head kept per request: the library refuses longer lines, and no honest head comes near
// the total.
constexpr size_t kMaxHeadLineBytes = 8192 + 2;
constexpr size_t kMaxRawHeadBytes = size_t{64} << 10;

bool isSpaceOrTab(char c) {
  return c == ' ' || c == '\t';
}

int millisUntil(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return static_cast<int>(std::clamp<long long>(left, 0, 1'000'000));
}

// Waits until the socket is ready for `events` or the deadline passes; false on timeout or error.
bool waitFor(net::Socket fd, short events, Clock::time_point deadline) {
  for (;;) {
    const int n = net::pollOne(fd, events, millisUntil(deadline));
    if (n > 0) return true;
    if (n == 0) return false;
    if (!net::isTransient(net::lastError())) return false;
  }
}

void addressOf(net::Socket fd, bool peer, std::string& ip, int& port) {
  sockaddr_storage addr{};
  socklen_t len = sizeof addr;
  const int rc = peer ? ::getpeername(fd, reinterpret_cast<sockaddr*>(&addr), &len)
                      : ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  if (rc != 0) return;
  char text[INET6_ADDRSTRLEN] = {};
  if (addr.ss_family == AF_INET) {
    const auto* in = reinterpret_cast<const sockaddr_in*>(&addr);
    ::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
    port = ntohs(in->sin_port);
  } else if (addr.ss_family == AF_INET6) {
    const auto* in6 = reinterpret_cast<const sockaddr_in6*>(&addr);
    ::inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof text);
    port = ntohs(in6->sin6_port);
  }
  ip = text;
}

// One connection's bytes. Reads are buffered (the parser takes the head one byte at a time); while
// a request's head is being read every read counts against the head's deadline, so a client that
// trickles a header line now and then cannot keep its worker; a body's reads and every write give
// up after their own timeouts.
class ConnectionStream : public httplib::Stream {
 public:
  ConnectionStream(net::Socket fd, const ConnectionLimits& limits, const std::atomic<socket_t>& listening)
      : fd_(fd), limits_(limits), listening_(listening) {}

  // Waits for the next request's first byte; false when the peer stays idle past the keep-alive
  // time, hangs up, or the server stops.
  bool awaitRequest() {
    if (pos_ < len_) return true;
    return waitWhileListening(Clock::now() + limits_.keepAlive);
  }

  void beginRequest() {
    inHead_ = true;
    headEnds_ = Clock::now() + limits_.headDeadline;
    line_.clear();
    lines_ = 0;
    headLines_.clear();
    headBytes_ = 0;
    headComplete_ = true;
  }

  // The header lines as sent (without their line ends), or nothing when some were too big to keep.
  const std::vector<std::string>* rawHead() const { return headComplete_ ? &headLines_ : nullptr; }

  bool is_readable() const override {
    return pos_ < len_ || waitFor(fd_, POLLIN, Clock::now() + limits_.readTimeout);
  }
  bool is_writable() const override { return waitFor(fd_, POLLOUT, Clock::now() + limits_.writeTimeout); }

  ssize_t read(char* ptr, size_t size) override {
    if (pos_ == len_) {
      const ssize_t got = fill();
      if (got <= 0) return got;
    }
    const size_t n = std::min(size, len_ - pos_);
    std::copy_n(buffer_.data() + pos_, n, ptr);
    pos_ += n;
    if (inHead_) noteHead(ptr, n);
    return static_cast<ssize_t>(n);
  }

  // Sends every byte, or fails when the peer takes nothing for the write timeout.
  ssize_t write(const char* ptr, size_t size) override {
    size_t sent = 0;
    while (sent < size) {
      if (!waitFor(fd_, POLLOUT, Clock::now() + limits_.writeTimeout)) return -1;
      const long long n = net::sendSome(fd_, ptr + sent, size - sent);
      if (n < 0) {
        if (net::isTransient(net::lastError())) continue;
        return -1;
      }
      sent += static_cast<size_t>(n);
    }
    return static_cast<ssize_t>(size);
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override { addressOf(fd_, true, ip, port); }
  void get_local_ip_and_port(std::string& ip, int& port) const override { addressOf(fd_, false, ip, port); }
  socket_t socket() const override { return fd_; }

  // Reads and drops whatever the peer still sends, for a short while, so that the answer already
  // sent is not lost to a reset when the socket closes with unread bytes.
  void drain(std::chrono::milliseconds howLong) {
    const auto ends = Clock::now() + howLong;
    std::array<char, 16384> sink;
    while (waitFor(fd_, POLLIN, ends)) {
      const long long n = net::recvSome(fd_, sink.data(), sink.size());
      if (n == 0 || (n < 0 && !net::isTransient(net::lastError()))) break;
    }
  }

 private:
  // Waits for bytes until the deadline, giving up early when the server stops.
  bool waitWhileListening(Clock::time_point deadline) {
    while (listening_ != INVALID_SOCKET) {
      if (waitFor(fd_, POLLIN, std::min(deadline, Clock::now() + std::chrono::milliseconds(100))))
        return true;
      if (Clock::now() >= deadline) return false;
    }
    return false;
  }

  // A head still on its way is dropped when the server stops; a body being read is not.
  ssize_t fill() {
    for (;;) {
      const bool ready =
          inHead_ ? waitWhileListening(headEnds_) : waitFor(fd_, POLLIN, Clock::now() + limits_.readTimeout);
      if (!ready) return -1;
      const long long n = net::recvSome(fd_, buffer_.data(), buffer_.size());
      if (n < 0 && net::isTransient(net::lastError())) continue;
      if (n < 0) return -1;
      pos_ = 0;
      len_ = static_cast<size_t>(n);
      return static_cast<ssize_t>(n);
    }
  }

  // Keeps the head's lines and watches for the line "\r\n" that ends it, as the parser reads it;
  // the body's reads have their own timeout.
  void noteHead(const char* bytes, size_t n) {
    for (size_t i = 0; i < n && inHead_; ++i) {
      if (line_.size() < kMaxHeadLineBytes) line_ += bytes[i];
      if (bytes[i] != '\n') continue;
      if (lines_ > 0 && line_ == "\r\n") {
        inHead_ = false;
      } else if (lines_ > 0) {
        keepHeadLine();
      }
      ++lines_;
      line_.clear();
    }
  }

  void keepHeadLine() {
    headBytes_ += line_.size();
    if (line_.size() >= kMaxHeadLineBytes || headBytes_ > kMaxRawHeadBytes) {
      headComplete_ = false;
      return;
    }
    while (!line_.empty() && (line_.back() == '\n' || line_.back() == '\r')) line_.pop_back();
    headLines_.push_back(line_);
  }

  net::Socket fd_;
  const ConnectionLimits& limits_;
  const std::atomic<socket_t>& listening_;
  std::array<char, 16384> buffer_{};
  size_t pos_ = 0;
  size_t len_ = 0;
  bool inHead_ = false;
  Clock::time_point headEnds_{};
  std::string line_;
  size_t lines_ = 0;
  std::vector<std::string> headLines_;
  size_t headBytes_ = 0;
  bool headComplete_ = true;
};

// Workers started as connections arrive, up to a bound, so that slow connections hold only their
// own worker; they stay for the next connection until the server stops.
class ConnectionWorkers : public httplib::TaskQueue {
 public:
  explicit ConnectionWorkers(size_t most) : most_(std::max<size_t>(1, most)) {}

  void enqueue(std::function<void()> fn) override {
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(fn));
    if (jobs_.size() > idle_ && threads_.size() < most_) {
      threads_.emplace_back([this] { run(); });
    } else {
      wake_.notify_one();
    }
  }

  void shutdown() override {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    for (auto& t : threads_) t.join();
    threads_.clear();
  }

 private:
  void run() {
    std::unique_lock lock(mutex_);
    for (;;) {
      ++idle_;
      wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
      --idle_;
      if (jobs_.empty()) return;
      std::function<void()> job = std::move(jobs_.front());
      jobs_.pop_front();
      lock.unlock();
      job();
      lock.lock();
    }
  }

  const size_t most_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  std::vector<std::thread> threads_;
  size_t idle_ = 0;
  bool stopping_ = false;
};

}  // namespace

GuardedHttpServer::GuardedHttpServer(ConnectionLimits limits, RefusalText refusalText)
    : limits_(limits), refusalText_(std::move(refusalText)) {
  new_task_queue = [this] { return new ConnectionWorkers(limits_.workers); };
  // Never share the port with another listener.
  set_socket_options([](socket_t sock) { net::keepPortToItself(sock); });
  set_error_handler(HandlerWithResponse([this](const httplib::Request&, httplib::Response& res) {
    if (!tFate.keep) {
      tFate.close = true;
      res.set_header("Connection", "close");
    }
    if (!res.body.empty()) return HandlerResponse::Unhandled;
    res.set_content(refusalText_(res.status), "text/plain; charset=utf-8");
    return HandlerResponse::Handled;  // so that the library measures the new body
  }));
}

void GuardedHttpServer::keepConnection() {
  tFate.keep = true;
}

void GuardedHttpServer::widenBacklog() {
  if (svr_sock_ != INVALID_SOCKET) ::listen(svr_sock_, SOMAXCONN);
}

std::optional<std::string> GuardedHttpServer::rawHeader(std::string_view name) {
  if (tRawHead == nullptr) return std::nullopt;
  for (std::string_view line : *tRawHead) {
    // The library's reading of a header line: trailing blanks go, the name runs to the first ":",
    // blanks after it are skipped.
    while (!line.empty() && isSpaceOrTab(line.back())) line.remove_suffix(1);
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos || !equalsIgnoringAsciiCase(line.substr(0, colon), name)) continue;
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && isSpaceOrTab(value.front())) value.remove_prefix(1);
    return std::string(value);
  }
  return std::nullopt;
}

bool GuardedHttpServer::process_and_close_socket(socket_t sock) {
  ConnectionStream stream(sock, limits_, svr_sock_);
  bool refused = false;
  for (size_t served = 0; served < limits_.requestsPerConnection; ++served) {
    if (!stream.awaitRequest()) break;
    stream.beginRequest();
    tFate = {};
    bool peerCloses = false;
    const bool lastOne = served + 1 == limits_.requestsPerConnection;
    const bool answered = process_request(stream, lastOne, peerCloses, [&stream](httplib::Request& req) {
      tRawHead = stream.rawHead();
      // A request that announces no body has none; the library would otherwise read one until
      // the peer closes or the read times out.
      if (!req.has_header("Content-Length") && !req.has_header("Transfer-Encoding")) {
        req.set_header("Content-Length", "0");
      }
    });
    tRawHead = nullptr;
    refused = tFate.close;
    if (!answered || peerCloses || refused) break;
  }
  if (refused) {
    net::shutdownSending(sock);
    stream.drain(limits_.drain);
  }
  net::shutdownBoth(sock);
  net::closeSocket(sock);
  return true;
}

}  // namespace ruvex
