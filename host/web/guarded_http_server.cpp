// The guarded HTTP server: its own event loop, connection stream and workers around httplib's
// request parser and router.
#include "host/web/guarded_http_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include "engine/ascii_text.h"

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
bool waitFor(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    pollfd p{fd, events, 0};
    const int n = ::poll(&p, 1, millisUntil(deadline));
    if (n > 0) return true;
    if (n == 0) return false;
    if (errno != EINTR) return false;
  }
}

void addressOf(int fd, bool peer, std::string& ip, int& port) {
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

// The status line's words for the answers the event loop gives itself.
const char* reasonOf(int status) {
  switch (status) {
    case 400:
      return "Bad Request";
    case 503:
      return "Service Unavailable";
    default:
      return "Error";
  }
}

// The most of the peer's bytes one read takes.
constexpr size_t kReadChunk = 16384;

}  // namespace

// One client's connection: its socket, the bytes received and not yet taken by a request, and where
// the event loop stands with it. It belongs to the loop while a request gathers and to one worker
// while that request is answered; the socket closes with it.
struct GuardedHttpServer::Connection {
  enum class Stage { Idle, Head, Body, Draining };

  Connection(int socket, std::atomic<size_t>& open) : fd(socket), openCount(open) { ++openCount; }
  ~Connection() {
    ::shutdown(fd, SHUT_RDWR);
    ::close(fd);
    --openCount;
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Starts looking for the next request in what is pending.
  void nextRequest() {
    stage = Stage::Idle;
    scanned = lineStart = lines = needed = 0;
  }

  // The end of the request's head in `pending`, by the parser's own rule: lines end with "\n", and
  // the head ends with the first line after the request line that is just "\r\n".
  std::optional<size_t> headEnd() {
    for (size_t i = scanned; i < pending.size(); ++i) {
      if (pending[i] != '\n') continue;
      const bool blank = i + 1 - lineStart == 2 && pending[lineStart] == '\r';
      ++lines;
      lineStart = i + 1;
      if (blank && lines > 1) {
        scanned = i + 1;
        return i + 1;
      }
    }
    scanned = pending.size();
    return std::nullopt;
  }

  const int fd;
  std::atomic<size_t>& openCount;
  std::string pending;
  size_t served = 0;
  Stage stage = Stage::Idle;
  Clock::time_point deadline{};
  bool watched = false;  // registered with the loop's epoll
  size_t scanned = 0, lineStart = 0, lines = 0;
  size_t needed = 0;  // head and gathered body, once the head is whole
};

namespace {

using Connection = GuardedHttpServer::Connection;

// How much body a head announces, as far as the loop needs to know: a small body is gathered
// before a worker takes the request; otherwise (a big or unknown length, a chunked body, or a
// client waiting for "100 Continue") a worker reads it.
std::optional<size_t> gatheredBody(std::string_view head) {
  std::optional<size_t> length;
  size_t at = head.find('\n') + 1;  // past the request line
  while (at < head.size()) {
    size_t end = head.find('\n', at);
    if (end == std::string_view::npos) end = head.size();
    std::string_view line = head.substr(at, end - at);
    at = end + 1;
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    const std::string_view name = line.substr(0, colon);
    if (equalsIgnoringAsciiCase(name, "transfer-encoding") || equalsIgnoringAsciiCase(name, "expect")) {
      return std::nullopt;
    }
    if (!length && equalsIgnoringAsciiCase(name, "content-length")) {
      std::string_view value = line.substr(colon + 1);
      while (!value.empty() && (isSpaceOrTab(value.front()))) value.remove_prefix(1);
      while (!value.empty() && (isSpaceOrTab(value.back()) || value.back() == '\r')) value.remove_suffix(1);
      size_t n = 0;
      if (value.empty() || value.size() > 12) return std::nullopt;
      for (char c : value) {
        if (c < '0' || c > '9') return std::nullopt;
        n = n * 10 + static_cast<size_t>(c - '0');
      }
      length = n;
    }
  }
  const size_t n = length.value_or(0);
  if (n > kGatheredBodyBytes) return std::nullopt;
  return n;
}

// One request's bytes for the parser on a worker: the gathered bytes first, then, for a body the
// loop left to the worker, the socket. Reads are served from the buffer (the parser takes the head
// one byte at a time); the head is always whole in it, so a head read never waits for the peer. A
// body's reads and every write give up after their own timeouts.
class ConnectionStream : public httplib::Stream {
 public:
  ConnectionStream(Connection& c, const ConnectionLimits& limits) : c_(c), limits_(limits) {}

  // Hands back what the request did not take, for the connection's next request.
  void finish() {
    c_.pending.erase(0, pos_);
    pos_ = 0;
  }

  // The header lines as sent (without their line ends), or nothing when some were too big to keep.
  const std::vector<std::string>* rawHead() const { return headComplete_ ? &headLines_ : nullptr; }

  bool is_readable() const override {
    return pos_ < c_.pending.size() || waitFor(c_.fd, POLLIN, Clock::now() + limits_.readTimeout);
  }
  bool is_writable() const override { return waitFor(c_.fd, POLLOUT, Clock::now() + limits_.writeTimeout); }

  ssize_t read(char* ptr, size_t size) override {
    if (pos_ == c_.pending.size()) {
      if (inHead_) return 0;  // never: the loop hands over whole heads only
      const ssize_t got = fill();
      if (got <= 0) return got;
    }
    const size_t n = std::min(size, c_.pending.size() - pos_);
    std::copy_n(c_.pending.data() + pos_, n, ptr);
    pos_ += n;
    if (inHead_) noteHead(ptr, n);
    return static_cast<ssize_t>(n);
  }

  // Sends every byte, or fails when the peer takes nothing for the write timeout.
  ssize_t write(const char* ptr, size_t size) override {
    size_t sent = 0;
    while (sent < size) {
      if (!waitFor(c_.fd, POLLOUT, Clock::now() + limits_.writeTimeout)) return -1;
      const ssize_t n = ::send(c_.fd, ptr + sent, size - sent, MSG_NOSIGNAL);
      if (n < 0) {
        if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
        return -1;
      }
      sent += static_cast<size_t>(n);
    }
    return static_cast<ssize_t>(size);
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override { addressOf(c_.fd, true, ip, port); }
  void get_local_ip_and_port(std::string& ip, int& port) const override { addressOf(c_.fd, false, ip, port); }
  socket_t socket() const override { return c_.fd; }

 private:
  // The body's next bytes from the socket, replacing the buffer once everything in it is taken.
  ssize_t fill() {
    c_.pending.clear();
    pos_ = 0;
    for (;;) {
      if (!waitFor(c_.fd, POLLIN, Clock::now() + limits_.readTimeout)) return -1;
      c_.pending.resize(kReadChunk);
      const ssize_t n = ::recv(c_.fd, c_.pending.data(), kReadChunk, 0);
      c_.pending.resize(n > 0 ? static_cast<size_t>(n) : 0);
      if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
      return n;
    }
  }

  // Keeps the head's lines and watches for the line "\r\n" that ends it, as the parser reads it.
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

  Connection& c_;
  const ConnectionLimits& limits_;
  size_t pos_ = 0;
  bool inHead_ = true;
  std::string line_;
  size_t lines_ = 0;
  std::vector<std::string> headLines_;
  size_t headBytes_ = 0;
  bool headComplete_ = true;
};

// Workers started as requests arrive, up to a bound; they stay for the next request until the
// server stops. A request whose body is still to be read may take a worker only while more than
// the reserved ones are left, so those are always there for requests that arrived whole.
class RequestWorkers {
 public:
  RequestWorkers(size_t most, size_t reserved)
      : most_(std::max<size_t>(1, most)),
        streamingMost_(std::max<size_t>(1, most_ - std::min(reserved, most_ - 1))) {}
  ~RequestWorkers() { stop(); }

  enum class Arrived { Whole, BodyToRead };

  void run(std::function<void()> job, Arrived arrived) {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    (arrived == Arrived::Whole ? whole_ : streaming_).push_back(std::move(job));
    if (whole_.size() + streaming_.size() > idle_ && threads_.size() < most_) {
      threads_.emplace_back([this] { work(); });
    } else {
      wake_.notify_all();
    }
  }

  // Lets the running requests finish; requests still waiting are dropped with their connections.
  void stop() {
    std::deque<std::function<void()>> dropped;
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
      dropped.swap(whole_);
      for (auto& job : streaming_) dropped.push_back(std::move(job));
      streaming_.clear();
    }
    wake_.notify_all();
    for (auto& t : threads_) t.join();
    threads_.clear();
  }

 private:
  bool mayStream() const { return !streaming_.empty() && streamingBusy_ < streamingMost_; }

  void work() {
    std::unique_lock lock(mutex_);
    for (;;) {
      ++idle_;
      wake_.wait(lock, [this] { return stopping_ || !whole_.empty() || mayStream(); });
      --idle_;
      if (stopping_) return;
      const bool streaming = whole_.empty();
      std::deque<std::function<void()>>& queue = streaming ? streaming_ : whole_;
      std::function<void()> job = std::move(queue.front());
      queue.pop_front();
      if (streaming) ++streamingBusy_;
      lock.unlock();
      job();
      job = nullptr;
      lock.lock();
      if (streaming) {
        --streamingBusy_;
        if (!streaming_.empty()) wake_.notify_all();
      }
    }
  }

  const size_t most_;
  const size_t streamingMost_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> whole_, streaming_;
  std::vector<std::thread> threads_;
  size_t idle_ = 0;
  size_t streamingBusy_ = 0;
  bool stopping_ = false;
};

// The most connections open at once: the limit asked for, within what the process may open.
size_t connectionBound(size_t asked) {
  rlimit files{};
  if (::getrlimit(RLIMIT_NOFILE, &files) != 0) return asked;
  // Each connection takes one descriptor; the rest of the program keeps some for its files.
  constexpr rlim_t kKept = 256;
  if (files.rlim_cur < files.rlim_max && files.rlim_cur < asked + kKept) {
    files.rlim_cur = std::min<rlim_t>(files.rlim_max, asked + kKept);
    ::setrlimit(RLIMIT_NOFILE, &files);
    ::getrlimit(RLIMIT_NOFILE, &files);
  }
  if (files.rlim_cur == RLIM_INFINITY) return asked;
  return files.rlim_cur > 2 * kKept ? std::min<size_t>(asked, files.rlim_cur - kKept) : files.rlim_cur / 2;
}

}  // namespace

// The event loop: every connection that is not being answered waits here, in one epoll set, for
// its next request to arrive whole, for the end of its drain after a refusal, or for its deadline.
// It is also the library's task queue: an accepted connection is handed to it at once.
class GuardedHttpServer::Loop : public httplib::TaskQueue {
 public:
  explicit Loop(GuardedHttpServer& server)
      : server_(server),
        limits_(server.limits_),
        maxOpen_(connectionBound(limits_.maxConnections)),
        workers_(limits_.workers, limits_.reservedWorkers),
        epoll_(::epoll_create1(EPOLL_CLOEXEC)),
        wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.fd = wake_;
    ::epoll_ctl(epoll_, EPOLL_CTL_ADD, wake_, &ev);
    thread_ = std::thread([this] { run(); });
  }

  ~Loop() override {
    shutdown();
    ::close(epoll_);
    ::close(wake_);
  }

  // The library's accept loop calls this with each accepted connection's handler, which hands the
  // socket to adopt(): nothing waits here.
  void enqueue(std::function<void()> fn) override { fn(); }

  void shutdown() override {
    if (!thread_.joinable()) return;
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wakeUp();
    thread_.join();
    workers_.stop();
    std::lock_guard lock(mutex_);
    inbox_.clear();
    if (server_.loop_ == this) server_.loop_ = nullptr;
  }

  void adopt(int fd) {
    auto c = std::make_shared<Connection>(fd, open_);
    if (open_ > maxOpen_) {
      // Refused at once, so that a flood of connections can never delay those already open.
      refuse(*c, 503);
      return;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    giveBack(std::move(c), AfterRequest::KeepOpen);
  }

 private:
  void wakeUp() {
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(wake_, &one, sizeof one);
  }

  // A connection comes (back) to the loop: new, after its answer, or to drain after a refusal.
  void giveBack(std::shared_ptr<Connection> c, AfterRequest after) {
    if (after == AfterRequest::Close) return;
    {
      std::lock_guard lock(mutex_);
      if (stopping_) return;
      inbox_.emplace_back(std::move(c), after);
    }
    wakeUp();
  }

  void run() {
    std::array<epoll_event, 256> events;
    auto lastSweep = Clock::now();
    for (;;) {
      const int n = ::epoll_wait(epoll_, events.data(), static_cast<int>(events.size()), 100);
      std::vector<std::pair<std::shared_ptr<Connection>, AfterRequest>> arrived;
      {
        std::lock_guard lock(mutex_);
        if (stopping_) break;
        arrived.swap(inbox_);
      }
      for (auto& [c, after] : arrived) place(std::move(c), after);
      for (int i = 0; i < n; ++i) {
        if (events[static_cast<size_t>(i)].data.fd == wake_) {
          uint64_t count = 0;
          [[maybe_unused]] const ssize_t got = ::read(wake_, &count, sizeof count);
          continue;
        }
        auto it = watched_.find(events[static_cast<size_t>(i)].data.fd);
        if (it != watched_.end()) readable(it->second);
      }
      if (Clock::now() - lastSweep >= std::chrono::milliseconds(100)) {
        lastSweep = Clock::now();
        sweep();
      }
    }
    watched_.clear();
  }

  void place(std::shared_ptr<Connection> c, AfterRequest after) {
    if (after == AfterRequest::Drain) {
      ::shutdown(c->fd, SHUT_WR);
      c->stage = Connection::Stage::Draining;
      c->deadline = Clock::now() + limits_.drain;
    } else {
      c->nextRequest();
      c->deadline = Clock::now() + limits_.keepAlive;
      if (progress(c)) return;  // a request already pending went to a worker
    }
    if (!c->watched) watch(std::move(c));
  }

  void watch(std::shared_ptr<Connection> c) {
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.fd = c->fd;
    if (::epoll_ctl(epoll_, EPOLL_CTL_ADD, c->fd, &ev) != 0) return;  // dropped: it closes
    c->watched = true;
    watched_[c->fd] = std::move(c);
  }

  void unwatch(Connection& c) {
    if (!c.watched) return;
    ::epoll_ctl(epoll_, EPOLL_CTL_DEL, c.fd, nullptr);
    c.watched = false;
  }

  // Takes what the peer sent; a peer that hangs up, or fails, is closed.
  void readable(std::shared_ptr<Connection> c) {
    std::array<char, kReadChunk> chunk;
    const ssize_t n = ::recv(c->fd, chunk.data(), chunk.size(), 0);
    if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) return;
    if (n <= 0) {
      close(*c);
      return;
    }
    if (c->stage == Connection::Stage::Draining) return;
    c->pending.append(chunk.data(), static_cast<size_t>(n));
    progress(c);
  }

  // Moves the connection's request on with what is pending: a head that is whole, with its small
  // body, goes to a worker. True when it went: the connection is the worker's from then on.
  bool progress(const std::shared_ptr<Connection>& c) {
    using Stage = Connection::Stage;
    if (c->pending.empty()) return false;
    if (c->stage == Stage::Idle) {
      c->stage = Stage::Head;
      c->deadline = Clock::now() + limits_.headDeadline;
    }
    if (c->stage == Stage::Head) {
      const std::optional<size_t> end = c->headEnd();
      if (!end) {
        if (c->pending.size() > kMaxHeadBytes) refuse(*c, 400);
        return false;
      }
      const std::optional<size_t> body = gatheredBody(std::string_view(c->pending).substr(0, *end));
      if (!body) {
        handOver(c, RequestWorkers::Arrived::BodyToRead);
        return true;
      }
      c->needed = *end + *body;
      c->stage = Stage::Body;
    }
    if (c->stage != Stage::Body || c->pending.size() < c->needed) return false;
    handOver(c, RequestWorkers::Arrived::Whole);
    return true;
  }

  void handOver(std::shared_ptr<Connection> c, RequestWorkers::Arrived arrived) {
    unwatch(*c);
    watched_.erase(c->fd);
    c->stage = Connection::Stage::Idle;
    workers_.run(
        [this, c] {
          const AfterRequest after = server_.serveGathered(*c);
          giveBack(c, after);
        },
        arrived);
  }

  // Answers the connection at once with a refusal the loop makes itself (a head cut off at its
  // deadline or too big to hold, a connection beyond the limit), then drains it.
  void refuse(Connection& c, int status) {
    const std::string text = server_.refusalText_(status);
    const std::string answer =
        "HTTP/1.1 " + std::to_string(status) + " " + reasonOf(status) +
        "\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: " + std::to_string(text.size()) +
        "\r\nConnection: close\r\n\r\n" + text;
    // A short answer into an empty send buffer: it goes whole or the peer is gone.
    [[maybe_unused]] const ssize_t sent =
        ::send(c.fd, answer.data(), answer.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    ::shutdown(c.fd, SHUT_WR);
    c.pending.clear();
    c.pending.shrink_to_fit();
    c.stage = Connection::Stage::Draining;
    c.deadline = Clock::now() + limits_.drain;
  }

  void close(Connection& c) {
    unwatch(c);
    watched_.erase(c.fd);  // the last owner: the socket closes
  }

  // Ends what has waited past its deadline: an idle connection closes, a request still arriving
  // is refused, a drain ends.
  void sweep() {
    const auto now = Clock::now();
    std::vector<std::shared_ptr<Connection>> due;
    for (auto& [fd, c] : watched_) {
      if (now >= c->deadline) due.push_back(c);
    }
    for (auto& c : due) {
      if (c->stage == Connection::Stage::Head || c->stage == Connection::Stage::Body) {
        refuse(*c, 400);
      } else {
        close(*c);
      }
    }
  }

  GuardedHttpServer& server_;
  const ConnectionLimits& limits_;
  const size_t maxOpen_;
  std::atomic<size_t> open_ = 0;
  RequestWorkers workers_;
  const int epoll_;
  const int wake_;
  std::thread thread_;
  std::mutex mutex_;
  bool stopping_ = false;
  std::vector<std::pair<std::shared_ptr<Connection>, AfterRequest>> inbox_;
  std::unordered_map<int, std::shared_ptr<Connection>> watched_;  // the loop thread's own
};

GuardedHttpServer::GuardedHttpServer(ConnectionLimits limits, RefusalText refusalText)
    : limits_(limits), refusalText_(std::move(refusalText)) {
  new_task_queue = [this] {
    auto* loop = new Loop(*this);
    loop_ = loop;
    return loop;
  };
  // Never share the port with another listener: without SO_REUSEPORT a port in use fails to bind.
  set_socket_options([](socket_t sock) {
    int yes = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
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
  Loop* loop = loop_;
  if (loop == nullptr) {
    ::close(sock);
    return false;
  }
  loop->adopt(sock);
  return true;
}

GuardedHttpServer::AfterRequest GuardedHttpServer::serveGathered(Connection& c) {
  ConnectionStream stream(c, limits_);
  tFate = {};
  bool peerCloses = false;
  const bool lastOne = c.served + 1 >= limits_.requestsPerConnection;
  const bool answered = process_request(stream, lastOne, peerCloses, [&stream](httplib::Request& req) {
    tRawHead = stream.rawHead();
    // A request that announces no body has none; the library would otherwise read one until
    // the peer closes or the read times out.
    if (!req.has_header("Content-Length") && !req.has_header("Transfer-Encoding")) {
      req.set_header("Content-Length", "0");
    }
  });
  tRawHead = nullptr;
  stream.finish();
  ++c.served;
  if (tFate.close) return AfterRequest::Drain;
  if (!answered || peerCloses || lastOne) return AfterRequest::Close;
  return AfterRequest::KeepOpen;
}

}  // namespace ruvex
