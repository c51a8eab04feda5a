// What both transports (the desktop's ruvex: scheme and the loopback server) answer, independent of
// either: the embedded files under their paths, and the command channel POST /ipc/<command>.
//
// Paths here are relative to the page's root ("/index.html", "/ipc/list_dir"); each transport strips
// its own root (ruvex://app, or the server's token) before asking.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "command/command_table.h"
#include "host/web/embedded_files.h"

namespace ruvex {

struct PageRequest {
  std::string method;                          // "GET", "POST", …
  std::string path;                            // relative to the root, without query or fragment
  std::map<std::string, std::string> headers;  // names in lower case
  std::vector<uint8_t> body;
};

struct PageResponse {
  int status = 200;
  std::string contentType;
  std::vector<std::pair<std::string, std::string>> headers;
  std::vector<uint8_t> body;
};

// The largest request body the host takes: raw file bytes for write_bytes, and the JSON arguments of
// every other command (the byte-list fallback of write_bytes is its biggest legitimate use).
inline constexpr size_t kMaxRawBodyBytes = size_t{1} << 30;
inline constexpr size_t kMaxJsonBodyBytes = size_t{64} << 20;

// The command named by a path "/ipc/<command>", or nothing when the path is not on the channel.
std::optional<std::string> commandNameOf(std::string_view path);

// Answers a request for an embedded file (GET or HEAD): the decompressed file with its content type
// and the page's security policy, or 404 / 405 with a short text.
PageResponse serveFile(const EmbeddedFiles& files, const PageRequest& request);

// Turns a command request into the call its command reads: the JSON object of named arguments, or
// the raw body and headers for a command that takes bytes. A request that cannot become a call
// (not a POST, a body too big or not JSON) gets its error response instead.
std::variant<CommandCall, PageResponse> readCommandCall(const CommandTable& table, const std::string& name,
                                                        PageRequest&& request);

// The same for a command that takes a JSON object of named arguments and is known only to the
// transport (the desktop window's own commands).
std::variant<CommandCall, PageResponse> readJsonCall(const std::string& name, PageRequest&& request);

// 200 with the JSON value or the raw bytes; 400 with the error text.
PageResponse toResponse(CommandAnswer&& answer);

// A plain-text response (errors and refusals).
PageResponse textResponse(int status, std::string_view text);

}  // namespace ruvex
