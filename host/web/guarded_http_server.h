// An HTTP server that no client can hold up or confuse. One event loop reads every connection's
// request heads (and small bodies) and hands a worker only a request that has arrived whole, so
// stalled or trickling clients hold nothing but their own socket and a few kilobytes; a request's
// head must arrive within a deadline; a body too big to gather on the loop is read by a worker from
// a share of them that can never take the last few; reads and writes give up when nothing moves;
// and a refused request ends its connection, so nothing sent after it is ever read as a request of
// its own.
#pragma once

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace ruvex {

struct ConnectionLimits {
  std::chrono::milliseconds headDeadline{10'000};  // the request line and every header, together
  std::chrono::milliseconds readTimeout{10'000};   // a read of a body that gets no byte
  std::chrono::milliseconds writeTimeout{10'000};  // a write of an answer that the peer does not take
  std::chrono::milliseconds keepAlive{5'000};      // an idle connection waiting for its next request
  std::chrono::milliseconds drain{1'000};          // what follows a refusal is read and dropped this long
  size_t workers = 256;                            // requests handled at the same time
  // Workers that only a request which arrived whole may take: a body too big to gather on the
  // event loop is read by one of the others, so slow uploads never hold the last few.
  size_t reservedWorkers = 32;
  size_t maxConnections = 4096;  // open at once; a connection beyond them is refused at once
  size_t requestsPerConnection = 100'000;
};

// What the event loop holds of one connection at most: a request head, and a body of up to this
// size gathered before a worker takes the request (a bigger one is read by the worker).
inline constexpr size_t kMaxHeadBytes = size_t{64} << 10;
inline constexpr size_t kGatheredBodyBytes = size_t{64} << 10;

// The text of an answer that carries none (the HTTP library's own refusals: a request it cannot
// read, a body over a limit).
using RefusalText = std::function<std::string(int status)>;

// Handlers answer as with httplib::Server. Every answer of status 400 or above ends its connection
// once sent ("Connection: close"), unless the handler called keepConnection() for it; every such
// answer without a body gets refusalText(status) as text/plain. set_error_handler and
// new_task_queue belong to this class.
class GuardedHttpServer : public httplib::Server {
 public:
  GuardedHttpServer(ConnectionLimits limits, RefusalText refusalText);

  // The request being handled on this thread is an ordinary exchange whatever its status (a
  // command's own error answer): its connection stays open for the next request.
  static void keepConnection();

  // The value of the first header of that name (any case) exactly as the peer sent it, for a
  // handler that must judge the bytes themselves: the library hands header values over already
  // percent-decoded. Nothing when there is no such header, or the head was too big to keep.
  static std::optional<std::string> rawHeader(std::string_view name);

  // Lets connections queue beyond the few the library asks for, so a burst of them is not made
  // to wait for the system's retry. Call after binding.
  void widenBacklog();

  const ConnectionLimits& limits() const { return limits_; }

  // One client's connection as the event loop and the workers pass it between them.
  struct Connection;

 private:
  class Loop;
  // Called by the library's accept loop for each new connection: hands it to the event loop.
  bool process_and_close_socket(socket_t sock) override;
  // What becomes of a connection once a worker has answered its request.
  enum class AfterRequest { Close, KeepOpen, Drain };
  // Answers the request gathered on the connection, on a worker.
  AfterRequest serveGathered(Connection& connection);

  ConnectionLimits limits_;
  RefusalText refusalText_;
  std::atomic<Loop*> loop_ = nullptr;  // the running loop, while serving
};

}  // namespace ruvex
