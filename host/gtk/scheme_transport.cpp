// Serving the ruvex: scheme: files from the embedded tree, commands through the lanes.
#include "host/gtk/scheme_transport.h"

#include <libsoup/soup.h>

#include <map>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "disk/backend.h"
#include "engine/ascii_text.h"
#include "host/gtk/glib_text.h"

namespace ruvex {

namespace {

// serve() sorts each request: a path that names no command is answered at once from the embedded
// files, a host command goes to HostCommands, and the rest go to the lanes. Before a command is
// dispatched it is counted with callStarted() and its request gets an extra reference.
// answerLater() sends the reply, drops that reference and calls callFinished(), so it must run
// exactly once for each command so counted. Lane answers arrive on a worker thread and hop to the
// main context before they touch the request.
constexpr const char* kTooBigToSend = "This file is too big to send to the app (more than 1 GiB).";

// Hands a request body to `writer` a piece at a time, refusing more than `limit` bytes; the
// failure's text, or "" when the whole body went.
std::string streamBody(GInputStream* stream, size_t limit, PartWriter& writer) {
  // A request without a body counts as an empty one, and the writer is left untouched.
  if (stream == nullptr) return {};
  std::vector<uint8_t> chunk(1 << 20);
  size_t taken = 0;
  for (;;) {
    GError* error = nullptr;
    const gssize got = g_input_stream_read(stream, chunk.data(), chunk.size(), nullptr, &error);
    if (got < 0) {
      // The message is copied before g_clear_error() frees it.
      std::string text = std::string("The file could not be read from the page: ") + error->message;
      g_clear_error(&error);
      return text;
    }
    if (got == 0) return {};
    taken += static_cast<size_t>(got);
    // Tested before the write, so the piece that crosses the limit never reaches the writer,
    // though earlier pieces already have. A body of exactly `limit` bytes passes.
    if (taken > limit) return kTooBigToSend;
    try {
      writer.write(std::span(chunk.data(), static_cast<size_t>(got)));
    } catch (const std::exception& e) {
      return e.what();
    }
  }
}

// Reads a request body, refusing to hold more than `limit` bytes.
bool readBody(GInputStream* stream, size_t limit, std::vector<uint8_t>& out) {
  if (stream == nullptr) return true;
  std::vector<uint8_t> chunk(1 << 20);
  for (;;) {
    GError* error = nullptr;
    const gssize got = g_input_stream_read(stream, chunk.data(), chunk.size(), nullptr, &error);
    if (got < 0) {
      g_clear_error(&error);
      return false;
    }
    if (got == 0) return true;
    // Tested before the insert, so `out` never grows past the limit.
    if (out.size() + static_cast<size_t>(got) > limit) return false;
    out.insert(out.end(), chunk.begin(), chunk.begin() + got);
  }
}

void answer(WebKitURISchemeRequest* request, PageResponse&& response) {
  // The body moves to the heap because WebKit may read the stream after this function returns. The
  // GBytes owns the vector and deletes it when its last reference goes; the stream holds its own
  // reference, so the unrefs at the end only give up this function's share.
  auto* body = new std::vector<uint8_t>(std::move(response.body));
  GBytes* bytes = g_bytes_new_with_free_func(
      body->data(), body->size(), [](gpointer b) { delete static_cast<std::vector<uint8_t>*>(b); }, body);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* reply =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  webkit_uri_scheme_response_set_status(reply, static_cast<guint>(response.status), nullptr);
  webkit_uri_scheme_response_set_content_type(reply, response.contentType.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", response.contentType.c_str());
  for (const auto& [name, value] : response.headers)
    soup_message_headers_append(headers, name.c_str(), value.c_str());
  webkit_uri_scheme_response_set_http_headers(reply, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, reply);
  g_object_unref(reply);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

}  // namespace

// lanes_ is built from commands_.table(), so commands_ must be declared before lanes_ in the
// class, as members are constructed in declaration order.
SchemeTransport::SchemeTransport(const EmbeddedFiles& files, HostCommands& hostCommands, CloseSequence& calls)
    : files_(files),
      hostCommands_(hostCommands),
      calls_(calls),
      commands_(AppCommands::Library::Disk, std::string(), ChosenFolders::FromChooser),
      lanes_(commands_.table(), defaultWorkerCount()) {
  // HostCommands keeps a plain pointer to this scope, so no picker may be opened once this object
  // is gone.
  hostCommands_.grantInto(commands_.scope());
}

void SchemeTransport::registerOn(WebKitWebContext* context) {
  // `this` is handed over without a destroy callback, so the transport must outlive the context's
  // use of the scheme.
  webkit_web_context_register_uri_scheme(context, kScheme, &SchemeTransport::onRequest, this, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
}

void SchemeTransport::onRequest(WebKitURISchemeRequest* request, gpointer self) {
  static_cast<SchemeTransport*>(self)->serve(request);
}

void SchemeTransport::serve(WebKitURISchemeRequest* request) {
  const std::string uri = toString(webkit_uri_scheme_request_get_uri(request));
  PageRequest page;
  page.method = toString(webkit_uri_scheme_request_get_http_method(request));
  if (page.method.empty()) page.method = "GET";
  // The root must be followed by a slash. Otherwise an address that merely starts with the same
  // characters, such as the root plus "x/", would pass.
  if (!uri.starts_with(kRoot) || uri.size() == kRoot.size() || uri[kRoot.size()] != '/') {
    answer(request, textResponse(404, "Not found"));
    return;
  }
  page.path = uri.substr(kRoot.size());
  // Drops the query and fragment: "/a.js?v=2#top" becomes "/a.js". With neither present, the whole
  // path is kept.
  page.path = page.path.substr(0, page.path.find_first_of("?#"));

  const std::optional<std::string> command = commandNameOf(page.path);
  if (!command) {
    answer(request, serveFile(files_, page));
    return;
  }

  // Header names are stored in lower case, since HTTP ignores their case; if a name repeats, the
  // last value wins.
  if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request)) {
    soup_message_headers_foreach(
        headers,
        [](const char* name, const char* value, gpointer out) {
          (*static_cast<std::map<std::string, std::string>*>(out))[asciiLowerCase(name)] = value;
        },
        &page.headers);
  }
  // An upload goes into its part file a piece at a time as it is read, so it is never held whole.
  if (const Command* c = commands_.table().find(*command);
      c && c->input == Input::RawBytes && c->openBody && !hostCommands_.has(*command)) {
    CommandCall call;
    call.headers = page.headers;
    std::shared_ptr<PartWriter> writer;
    std::string failure;
    try {
      writer = c->openBody(call);
    } catch (const std::exception& e) {
      failure = failureText(e, *command);
    }
    // No writer and no failure means openBody declined; the body is still unread, so the ordinary
    // path below can take it.
    if (writer || !failure.empty()) {
      if (failure.empty()) {
        failure = streamBody(webkit_uri_scheme_request_get_http_body(request), kMaxRawBodyBytes, *writer);
      }
      // A failed upload is counted as well, because its refusal goes out through answerLater(),
      // which counts it finished.
      calls_.callStarted(g_get_monotonic_time());
      g_object_ref(request);
      if (!failure.empty()) {
        // The size refusal is recognised by its text, so streamBody() must return this very
        // constant for it.
        answerLater(request, textResponse(failure == kTooBigToSend ? 413 : 400, failure));
        return;
      }
      call.bodyWriter = std::move(writer);
      submitCall(request, *command, std::move(call));
      return;
    }
  }
  if (!readBody(webkit_uri_scheme_request_get_http_body(request), kMaxRawBodyBytes, page.body)) {
    // Uses answer() directly: the call is not yet counted and no extra reference is held.
    answer(request, textResponse(413, kTooBigToSend));
    return;
  }
  calls_.callStarted(g_get_monotonic_time());
  // Keeps the request alive after this callback returns, until answerLater() releases it.
  g_object_ref(request);
  runCommand(request, *command, std::move(page));
}

// Runs a command taken in by serve(), which holds a reference on the request until answerLater().
void SchemeTransport::runCommand(WebKitURISchemeRequest* request, const std::string& command,
                                 PageRequest page) {
  // Host commands are tried first, so one would win over a table command of the same name.
  if (hostCommands_.has(command)) {
    auto call = readJsonCall(command, std::move(page));
    if (auto* refusal = std::get_if<PageResponse>(&call)) {
      answerLater(request, std::move(*refusal));
      return;
    }
    // The callback may run before run() returns, as it does for log_line, or much later when a
    // dialog closes.
    hostCommands_.run(command, std::get<CommandCall>(call),
                      [this, request](CommandAnswer a) { answerLater(request, toResponse(std::move(a))); });
    return;
  }
  auto call = readCommandCall(commands_.table(), command, std::move(page));
  if (auto* refusal = std::get_if<PageResponse>(&call)) {
    answerLater(request, std::move(*refusal));
    return;
  }
  submitCall(request, command, std::move(std::get<CommandCall>(call)));
}

void SchemeTransport::submitCall(WebKitURISchemeRequest* request, const std::string& command,
                                 CommandCall call) {
  lanes_.submit(command, std::move(call), [this, request](CommandAnswer a) {
    // Runs on a lane's thread: hand the answer to the window's thread.
    struct Hop {
      SchemeTransport* transport;
      WebKitURISchemeRequest* request;
      PageResponse response;
    };
    // g_main_context_invoke() carries a single pointer, so everything travels in one heap object,
    // which the callback below frees.
    auto* hop = new Hop{this, request, toResponse(std::move(a))};
    // A null context means the default main context, which the window's thread runs.
    g_main_context_invoke(
        nullptr,
        [](gpointer data) -> gboolean {
          std::unique_ptr<Hop> h(static_cast<Hop*>(data));
          h->transport->answerLater(h->request, std::move(h->response));
          return G_SOURCE_REMOVE;
        },
        hop);
  });
}

void SchemeTransport::answerLater(WebKitURISchemeRequest* request, PageResponse response) {
  // The reply must be finished before the unref, which may drop the last reference to the request.
  answer(request, std::move(response));
  g_object_unref(request);
  calls_.callFinished(g_get_monotonic_time());
}

}  // namespace ruvex
