// How long a command takes from a caller to its answer on each transport's path, and what serving
// the page's files costs (each is decompressed on every request).
#include <benchmark/benchmark.h>
#include <httplib.h>

#include <thread>

#include "host/web/app_commands.h"
#include "host/web/command_lanes.h"
#include "host/web/loopback_server.h"
#include "host/web/page_routes.h"

namespace ruvex {
namespace {

CommandCall existsCall() {
  CommandCall call;
  call.args = Json{{"path", "/Demo Library"}};
  return call;
}

// The lanes alone: queue a disk command, run it on the disk thread, hand the answer back.
void BM_LanesRoundTrip(benchmark::State& state) {
  AppCommands commands(AppCommands::Library::Memory, "/Picked");
  CommandLanes lanes(commands.table(), 4);
  for (auto _ : state) benchmark::DoNotOptimize(lanes.callAndWait("exists", existsCall()));
}
BENCHMARK(BM_LanesRoundTrip);

// The browser mode: HTTP on loopback with keep-alive, the checks, the lanes and back.
void BM_LoopbackRoundTrip(benchmark::State& state) {
  AppCommands commands(AppCommands::Library::Memory, "/Picked");
  const std::string token = makeAccessToken();
  LoopbackServer server(pageFiles(), commands.table(), token);
  const int port = server.bind(0);
  std::thread serving([&] { server.serve(); });
  httplib::Client client("127.0.0.1", port);
  client.set_keep_alive(true);
  client.set_tcp_nodelay(true);
  const std::string path = "/" + token + "/ipc/exists";
  while (!client.Post(path.c_str(), "{}", "application/json")) std::this_thread::yield();
  for (auto _ : state) {
    auto r = client.Post(path.c_str(), R"({"path":"/Demo Library"})", "application/json");
    if (!r || r->status != 200) state.SkipWithError("the call failed");
  }
  server.stop();
  serving.join();
}
BENCHMARK(BM_LoopbackRoundTrip)->UseRealTime();

// Serving the biggest embedded file, decompression included.
void BM_ServeLargestPageFile(benchmark::State& state) {
  const EmbeddedFiles& files = pageFiles();
  std::string largest;
  size_t size = 0;
  for (const std::string& p : files.paths()) {
    if (files.find(p)->rawSize > size) {
      size = files.find(p)->rawSize;
      largest = p;
    }
  }
  PageRequest request;
  request.method = "GET";
  request.path = largest;
  for (auto _ : state) benchmark::DoNotOptimize(serveFile(files, request));
  state.SetLabel(largest);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}
BENCHMARK(BM_ServeLargestPageFile);

}  // namespace
}  // namespace ruvex

BENCHMARK_MAIN();
