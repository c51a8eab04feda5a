// The design library's commands.
#include "library/library_commands.h"

#include "engine/gang_error.h"
#include "engine/parallel.h"
#include "library/design_facts.h"
#include "library/png_header.h"

namespace ruvex {

namespace {

// One design's request from {file, size, modified, old} (old may be left out).
FactsRequest factsRequest(const CommandArgs& args, std::string library, std::string customer) {
  // size and modified are taken from the caller and come back unchanged in the facts; they are not
  // compared with the file here.
  FactsRequest rq;
  rq.library = std::move(library);
  rq.customer = std::move(customer);
  rq.file = args.text("file");
  rq.size = args.whole("size");
  rq.modified = args.whole("modified");
  rq.old = args.optionalJson("old");
  return rq;
}

}  // namespace

// The handlers keep a reference to backend, so it must outlive the table. All three run on the
// worker lane.
void addLibraryCommands(CommandTable& table, Backend& backend) {
  table.add("png_header", Command{Lane::Worker, Input::JsonArgs, [&backend](const CommandCall& call) {
                                    // Reads no more than the first kPngHeadBytes of the file, so
                                    // the answer does not depend on loading a large design whole.
                                    std::vector<uint8_t> head =
                                        backend.readHead(call.named().text("path"), kPngHeadBytes);
                                    return CommandAnswer::ofJson(pngHeaderJson(pngHeader(head)));
                                  }});
  table.add("design_facts", Command{Lane::Worker, Input::JsonArgs, [&backend](const CommandCall& call) {
                                      const CommandArgs args = call.named();
                                      FactsRequest rq =
                                          factsRequest(args, args.text("library"), args.text("customer"));
                                      return CommandAnswer::ofJson(designFacts(backend, rq));
                                    }});
  // A malformed request or a bad name fails the whole batch, while a fault in one design's file
  // goes into that design's own facts and leaves the others alone.
  table.add("design_facts_batch",
            Command{Lane::Worker, Input::JsonArgs, [&backend](const CommandCall& call) {
                      const CommandArgs args = call.named();
                      const std::string& library = args.text("library");
                      const std::string& customer = args.text("customer");
                      const Json& list = args.list("designs");
                      // The call below asks for as many threads as there are designs, so this
                      // limit also bounds the threads.
                      if (list.size() > kMostFactsAtOnce) {
                        throw GangError("at most " + std::to_string(kMostFactsAtOnce) + " designs at once");
                      }
                      // Every request is checked before any design is worked out.
                      requirePlainName(customer);
                      std::vector<FactsRequest> requests;
                      for (const Json& design : list) {
                        if (!design.is_object())
                          throw GangError("argument designs must be a list of designs");
                        requests.push_back(factsRequest(CommandArgs(design), library, customer));
                        // designFacts makes the same check, but only when its turn comes. Checking
                        // here keeps a bad last name from failing the command after earlier
                        // designs have had their thumbnails written.
                        requirePlainName(requests.back().file);
                      }
                      // One slot per request, made up front: each task writes only its own slot,
                      // so no lock is needed and the answer keeps the order of the designs list,
                      // whichever finishes first.
                      std::vector<Json> facts(requests.size());
                      // Asking for a thread per design does not mean that all are decoded at once:
                      // designFacts waits its turn on the shared memory budget before it reads a
                      // file whole.
                      parallelFor(requests.size(), static_cast<unsigned>(requests.size()),
                                  [&](size_t i, unsigned) { facts[i] = designFacts(backend, requests[i]); });
                      return CommandAnswer::ofJson(Json(std::move(facts)));
                    }});
}

}  // namespace ruvex
