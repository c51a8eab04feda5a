// gangsheet serve: the page and its commands for an ordinary browser, on the loopback interface.
#ifdef _WIN32
#include <windows.h>
#else
#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>
#endif

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <thread>

#include "cli/picked_folder.h"
#include "cli/subcommand.h"
#include "disk/disk_text.h"
#include "engine/gang_error.h"
#include "host/web/app_commands.h"
#include "host/web/embedded_files.h"
#include "host/web/loopback_server.h"
#include "host/web/socket_io.h"

namespace ruvex::cli {

namespace {

constexpr std::string_view kUsage =
    "usage: gangsheet serve [--disk] [--port N]\n\n"
    "Serves Ruvex's page to a browser on this computer only, at the one URL it prints.\n"
    "  --disk     work on the real disk (default: a library kept in memory, gone when the server stops)\n"
    "  --port N   listen on port N (default 0: any free port)\n";

bool parsePort(std::string_view text, int& port) {
  int value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value < 0 || value > 65535) return false;
  port = value;
  return true;
}

#ifdef _WIN32
// Ctrl-C, Ctrl-Break or the console window closing stop the server; serve() then returns.
std::atomic<LoopbackServer*> gStopping{nullptr};

BOOL WINAPI stopOnConsoleEvent(DWORD) {
  if (LoopbackServer* server = gStopping.load()) server->stop();
  return TRUE;
}

// Serves until stopped, and says whether serving went well.
bool serveUntilStopped(LoopbackServer& server) {
  gStopping = &server;
  SetConsoleCtrlHandler(stopOnConsoleEvent, TRUE);
  const bool served = server.serve();
  SetConsoleCtrlHandler(stopOnConsoleEvent, FALSE);
  gStopping = nullptr;
  return served;
}

void holdStopSignals() {}
#else
sigset_t stopSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
  return set;
}

// Stop cleanly on Ctrl-C or a termination request: one thread waits for the signals, the server's
// own threads never see them.
void holdStopSignals() {
  const sigset_t set = stopSignals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

bool serveUntilStopped(LoopbackServer& server) {
  std::thread waiter([&server] {
    const sigset_t set = stopSignals();
    int signal = 0;
    sigwait(&set, &signal);
    server.stop();
  });
  const bool served = server.serve();
  // The server also stops when serving fails; wake the waiter so it can be joined.
  pthread_kill(waiter.native_handle(), SIGTERM);
  waiter.join();
  return served;
}
#endif

// The system's words for why the port could not be bound.
std::string bindErrorText(int error) {
#ifdef _WIN32
  return osErrorText(error);
#else
  return std::strerror(error);
#endif
}

std::filesystem::path temporaryFolder() {
  std::error_code ec;
  std::filesystem::path base = std::filesystem::temp_directory_path(ec);
  return ec ? std::filesystem::path("/tmp") : base;
}

int runServe(int argc, char** argv) {
  bool disk = false;
  int port = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::cout << kUsage;
      return kExitOk;
    }
    if (arg == "--disk") {
      disk = true;
    } else if (arg == "--port" && i + 1 < argc) {
      if (!parsePort(argv[++i], port))
        return usageError("serve", "--port must be a whole number from 0 to 65535");
    } else {
      return usageError("serve",
                        arg == "--port" ? "--port needs a value" : "unknown argument " + std::string(arg));
    }
  }

  holdStopSignals();

  // The browser's picked and dropped files are copies of customers' art: they live in a folder of
  // this server's own, which goes with it, and those of servers that are gone go now.
  std::optional<PickedFolder> pickedFolder;
  std::string picked = "/Picked";
  if (disk) {
    removeAbandonedPickedFolders(temporaryFolder());
    try {
      picked = pickedFolder.emplace(temporaryFolder()).path();
    } catch (const GangError& e) {
      std::cerr << "gangsheet serve: " << e.what() << "\n";
      return kExitFailed;
    }
  }
  AppCommands commands(disk ? AppCommands::Library::Disk : AppCommands::Library::Memory, picked);
  LoopbackServer server(pageFiles(), commands.table(), makeAccessToken());
  if (server.bind(port) < 0) {
    if (server.bindError() == net::kAddressInUse) {
      std::cerr << "gangsheet serve: port " << port << " is already in use\n";
    } else {
      std::cerr << "gangsheet serve: can't listen on 127.0.0.1 port " << port << ": "
                << bindErrorText(server.bindError()) << "\n";
    }
    return kExitFailed;
  }
  std::cout << server.url() << std::endl;
  std::cerr
      << "gangsheet serve: open the address above in a browser on this computer; Ctrl-C stops the server.\n"
      << (disk ? "The page works on this computer's disk; picked and dropped files are kept in " + picked +
                     " until the server stops.\n"
               : std::string("The library is kept in memory and is gone when the server stops.\n"));

  const bool served = serveUntilStopped(server);
  if (std::string error; pickedFolder && !pickedFolder->remove(error)) {
    std::cerr << "gangsheet serve: can't remove the picked files in " << picked << ": " << error << "\n";
  }
  if (!served) {
    std::cerr << "gangsheet serve: the server stopped unexpectedly\n";
    return kExitFailed;
  }
  return kExitOk;
}

const bool kRegistered = registerSubcommand(
    {"serve", "serve the page to a browser on this computer (in-memory library; --disk for the real disk)",
     runServe});

}  // namespace

}  // namespace ruvex::cli
