// The browser mode's server: the page and the command table over HTTP on the loopback interface.
//
// It binds 127.0.0.1 only and answers nothing outside http://127.0.0.1:PORT/<token>/, where the
// token is fresh and random for each run. A request is refused (403) when its path lacks the token,
// when its Host is not 127.0.0.1:PORT or localhost:PORT, or when it carries an Origin other than
// http://127.0.0.1:PORT or http://localhost:PORT — so neither another web page in the same browser
// nor a DNS-rebinding name can reach the library. A refused request ends its connection, and no
// client can hold the page up by stalling: see GuardedHttpServer.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "command/command_table.h"
#include "host/web/command_lanes.h"
#include "host/web/embedded_files.h"
#include "host/web/guarded_http_server.h"
#include "host/web/page_routes.h"

namespace ruvex {

// A fresh random token of 256 bits, URL-safe (base64url without padding).
std::string makeAccessToken();

// The checks of one request's Host and Origin headers against the server's port. An absent Origin
// passes (same-origin GETs and navigations carry none).
bool isAllowedHost(std::string_view host, int port);
bool isAllowedOrigin(std::string_view origin, int port);

class LoopbackServer {
 public:
  LoopbackServer(const EmbeddedFiles& files, const CommandTable& table, std::string token,
                 ConnectionLimits limits = {});
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  // Binds 127.0.0.1 on the port (0: any free one), never sharing it with another listener. Returns
  // the bound port, or -1 when it cannot bind; bindError() then tells why (net::kAddressInUse: the
  // port is taken).
  int bind(int port);
  int bindError() const { return bindError_; }
  // Serves until stop() is called from another thread. Returns false when serving failed.
  bool serve();
  void stop();

  int port() const { return port_; }
  // The one URL of the page: http://127.0.0.1:PORT/<token>/
  std::string url() const;

 private:
  void route();
  // The path holds the token, and Host and Origin are this server's.
  bool isAllowed(const httplib::Request& req) const;
  // The request's headers in lower case, with the path header as it was sent.
  static std::map<std::string, std::string> headersOf(const httplib::Request& req);
  void answerCommand(const std::string& command, PageRequest page, httplib::Response& res);
  // Runs a command whose body goes to its writer as it arrives; false when the command wants the
  // body whole after all.
  bool streamCommand(const std::string& name, const Command& command, const PageRequest& page,
                     const httplib::ContentReader& read, httplib::Response& res);

  const EmbeddedFiles& files_;
  const CommandTable& table_;
  std::string token_;
  int port_ = -1;
  int bindError_ = 0;
  CommandLanes lanes_;
  std::unique_ptr<GuardedHttpServer> server_;
};

}  // namespace ruvex
