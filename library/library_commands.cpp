// The design library's commands.
#include "library/library_commands.h"

#include "engine/gang_error.h"
#include "engine/parallel.h"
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

// One design's request from {file, size, modified, old} (old may be left out).
FactsRequest factsRequest(const CommandCall& call, std::string library, std::string customer) {
  FactsRequest rq;
  rq.library = std::move(library);
  rq.customer = std::move(customer);
  rq.file = stringArg(call, "file");
  rq.size = wholeArg(call, "size");
  rq.modified = wholeArg(call, "modified");
  auto it = call.args.find("old");
  rq.old = it == call.args.end() ? Json(nullptr) : *it;
  return rq;
}

}  // namespace

void addLibraryCommands(CommandTable& table, Backend& backend) {
  table.add("png_header", Command{Lane::Worker, Input::JsonArgs, [&backend](const CommandCall& call) {
                                    std::vector<uint8_t> head =
                                        backend.readHead(stringArg(call, "path"), kPngHeadBytes);
                                    return CommandAnswer::ofJson(pngHeaderJson(pngHeader(head)));
                                  }});
  table.add("design_facts", Command{Lane::Worker, Input::JsonArgs, [&backend](const CommandCall& call) {
                                      FactsRequest rq = factsRequest(call, stringArg(call, "library"),
                                                                     stringArg(call, "customer"));
                                      return CommandAnswer::ofJson(designFacts(backend, rq));
                                    }});
  table.add("design_facts_batch",
            Command{Lane::Worker, Input::JsonArgs, [&backend](const CommandCall& call) {
                      const std::string& library = stringArg(call, "library");
                      const std::string& customer = stringArg(call, "customer");
                      auto list = call.args.find("designs");
                      if (list == call.args.end() || !list->is_array())
                        throw GangError("argument designs must be a list");
                      if (list->size() > kMostFactsAtOnce) {
                        throw GangError("at most " + std::to_string(kMostFactsAtOnce) + " designs at once");
                      }
                      // Every request is checked before any design is worked out.
                      requirePlainName(customer);
                      std::vector<FactsRequest> requests;
                      for (const Json& design : *list) {
                        if (!design.is_object())
                          throw GangError("argument designs must be a list of designs");
                        CommandCall one;
                        one.args = design;
                        requests.push_back(factsRequest(one, library, customer));
                        requirePlainName(requests.back().file);
                      }
                      std::vector<Json> facts(requests.size());
                      parallelFor(requests.size(), static_cast<unsigned>(requests.size()),
                                  [&](size_t i, unsigned) { facts[i] = designFacts(backend, requests[i]); });
                      return CommandAnswer::ofJson(Json(std::move(facts)));
                    }});
}

}  // namespace ruvex
