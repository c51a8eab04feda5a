// The design library's commands.
#include "library/library_commands.h"

#include "engine/gang_error.h"
#include "library/design_facts.h"
#include "library/png_header.h"

namespace ruvex {

namespace {

uint64_t wholeArg(const CommandCall& call, std::string_view name) {
  double v = numberArg(call, name);
  if (!(v >= 0) || v > 9007199254740992.0 || v != static_cast<double>(static_cast<uint64_t>(v))) {
    throw GangError("argument " + std::string(name) + " must be a whole number from 0");
  }
  return static_cast<uint64_t>(v);
}

}  // namespace

void addLibraryCommands(CommandTable& table, Backend& backend) {
  table.add("png_header", Command{Lane::Worker, Input::JsonArgs, [&backend](const CommandCall& call) {
                                    std::vector<uint8_t> head =
                                        backend.readHead(stringArg(call, "path"), kPngHeadBytes);
                                    return CommandAnswer::ofJson(pngHeaderJson(pngHeader(head)));
                                  }});
  table.add("design_facts", Command{Lane::Worker, Input::JsonArgs, [&backend](const CommandCall& call) {
                                      FactsRequest rq;
                                      rq.library = stringArg(call, "library");
                                      rq.customer = stringArg(call, "customer");
                                      rq.file = stringArg(call, "file");
                                      rq.size = wholeArg(call, "size");
                                      rq.modified = wholeArg(call, "modified");
                                      auto it = call.args.find("old");
                                      rq.old = it == call.args.end() ? Json(nullptr) : *it;
                                      return CommandAnswer::ofJson(designFacts(backend, rq));
                                    }});
}

}  // namespace ruvex
