// Fuzz entry point for the command channel's reader: the first line names the command, the rest
// is the request body. Every request becomes a call or an error answer, never a crash.
#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>

#include "host/web/app_commands.h"
#include "host/web/page_routes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static ruvex::AppCommands app(ruvex::AppCommands::Library::Memory, "/Picked");
  size_t cut = 0;
  while (cut < size && data[cut] != '\n') ++cut;
  const std::string name(reinterpret_cast<const char*>(data), cut);
  ruvex::PageRequest request;
  request.method = "POST";
  request.path = "/ipc/" + name;
  request.headers["path"] = name;
  if (cut < size) request.body.assign(data + cut + 1, data + size);
  auto call = ruvex::readCommandCall(app.table(), name, std::move(request));
  if (auto* response = std::get_if<ruvex::PageResponse>(&call)) (void)response->status;
  return 0;
}
