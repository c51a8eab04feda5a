// An HTTP server that no client can hold up or confuse: every connection has a worker of its own
// (up to a bound), a request's head must arrive whole within a deadline, reads and writes give up
// when nothing moves, and a refused request ends its connection, so nothing sent after it is ever
// read as a request of its own.
#pragma once

#include <httplib.h>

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
  size_t workers = 256;                            // connections served at the same time
  size_t requestsPerConnection = 100'000;
};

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

 private:
  bool process_and_close_socket(socket_t sock) override;

  ConnectionLimits limits_;
  RefusalText refusalText_;
};

}  // namespace ruvex
