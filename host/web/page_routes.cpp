// The answers both transports share.
#include "host/web/page_routes.h"

#include <exception>

namespace ruvex {

namespace {

// Turns a transport's request into a file response or a command call, and a command's answer back
// into a response. For a command, commandNameOf takes the name from the path, readCommandCall or
// readJsonCall checks the request and yields either a CommandCall or a ready refusal, and
// toResponse wraps the answer. Nothing is kept between calls, and no command is run here.
bool isCommandNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

// Neither iterator converts to uint8_t, so the braces pick the range constructor and copy byte by
// byte.
std::vector<uint8_t> bytesOf(std::string_view text) {
  return {text.begin(), text.end()};
}

}  // namespace

std::optional<std::string> commandNameOf(std::string_view path) {
  constexpr std::string_view kPrefix = "/ipc/";
  if (!path.starts_with(kPrefix)) return std::nullopt;
  std::string_view name = path.substr(kPrefix.size());
  // A bare "/ipc/" leaves an empty name and is off the channel; 64 characters still pass, 65 do
  // not.
  if (name.empty() || name.size() > 64) return std::nullopt;
  for (char c : name) {
    if (!isCommandNameChar(c)) return std::nullopt;
  }
  return std::string(name);
}

PageResponse textResponse(int status, std::string_view text) {
  PageResponse r;
  r.status = status;
  r.contentType = "text/plain; charset=utf-8";
  r.body = bytesOf(text);
  return r;
}

PageResponse serveFile(const EmbeddedFiles& files, const PageRequest& request) {
  if (request.method != "GET" && request.method != "HEAD") {
    PageResponse r = textResponse(405, "Method not allowed");
    r.headers.emplace_back("Allow", "GET, HEAD");
    return r;
  }
  const EmbeddedFile* file = files.find(request.path);
  PageResponse r;
  if (file == nullptr) {
    r = textResponse(404, "Not found");
  } else {
    r.status = 200;
    // The type comes from the found file's own path, since a request for "/" has no extension to
    // judge by.
    r.contentType = std::string(contentTypeFor(file->path));
    r.body = files.read(*file);
  }
  // Every document the page can land on carries the policy, the missing-file answer too.
  r.headers.emplace_back("Content-Security-Policy", std::string(kContentSecurityPolicy));
  r.headers.emplace_back("X-Content-Type-Options", "nosniff");
  r.headers.emplace_back("Cache-Control", "no-cache");
  // HEAD takes the same route as GET and drops the body last, so status and headers match.
  if (request.method == "HEAD") r.body.clear();
  return r;
}

namespace {

PageResponse notPost() {
  PageResponse r = textResponse(405, "Commands are called with POST");
  r.headers.emplace_back("Allow", "POST");
  return r;
}

std::variant<CommandCall, PageResponse> jsonCall(const std::string& name, PageRequest&& request) {
  if (request.body.size() > kMaxJsonBodyBytes) {
    return textResponse(413, "The arguments of " + name + " are too big (more than 64 MiB).");
  }
  CommandCall call;
  if (!request.body.empty()) {  // no body: no arguments, an empty object
    const std::string_view text(reinterpret_cast<const char*>(request.body.data()), request.body.size());
    // The order matters: size, then nesting, then parse, so that no value is ever built from
    // deeply nested input. The view shares the body's bytes, which must stay put until this check
    // is done.
    if (!isJsonNestingWithin(text)) return textResponse(400, "This request could not be read.");
    try {
      call.args = Json::parse(request.body.begin(), request.body.end());
    } catch (const std::exception&) {
      return textResponse(400, "the arguments of " + name + " are not valid JSON");
    }
    if (!call.args.is_object()) return textResponse(400, "the arguments of " + name + " must be an object");
  }
  call.headers = std::move(request.headers);
  return call;
}

}  // namespace

std::variant<CommandCall, PageResponse> readJsonCall(const std::string& name, PageRequest&& request) {
  if (request.method != "POST") return notPost();
  return jsonCall(name, std::move(request));
}

std::variant<CommandCall, PageResponse> readCommandCall(const CommandTable& table, const std::string& name,
                                                        PageRequest&& request) {
  if (request.method != "POST") return notPost();
  const Command* command = table.find(name);
  // The lookup comes before the size check because the command's input kind decides which limit
  // applies.
  if (command == nullptr) return textResponse(400, "unknown command: " + name);
  if (command->input == Input::JsonArgs) return jsonCall(name, std::move(request));
  if (request.body.size() > kMaxRawBodyBytes) {
    return textResponse(413, "This file is too big to save (more than 1 GiB).");
  }
  CommandCall call;
  // Headers and body are moved, so up to 1 GiB is handed over without a copy; args stays as
  // constructed.
  call.headers = std::move(request.headers);
  call.body = std::move(request.body);
  return call;
}

PageResponse toResponse(CommandAnswer&& answer) {
  PageResponse r;
  switch (answer.kind) {
    case CommandAnswer::Kind::Json: {
      r.contentType = "application/json";
      // Names read from the disk may hold bytes that are not UTF-8; they travel with U+FFFD in their place.
      const std::string text = answer.json.dump(-1, ' ', false, Json::error_handler_t::replace);
      r.body = bytesOf(text);
      break;
    }
    case CommandAnswer::Kind::Bytes:
      r.contentType = "application/octet-stream";
      r.body = std::move(answer.bytes);
      break;
    case CommandAnswer::Kind::Error:
      return textResponse(400, answer.error);
  }
  r.headers.emplace_back("Cache-Control", "no-store");
  return r;
}

}  // namespace ruvex
