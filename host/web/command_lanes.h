// Runs the command table's commands on their lanes: disk commands one at a time in arrival order on
// one thread, every other command on a small pool of worker threads. Transports hand calls in and
// get each answer back through a callback, which runs on the thread that ran the command.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "command/command_table.h"

namespace ruvex {

// The worker threads a window or server runs: the cores less two, from 2 to 14. Several designs'
// facts are worked out at once on them (the page keeps two of them free for the sheet panel's
// commands); each such design holds its picture within the facts' memory budget.
size_t defaultWorkerCount();

class CommandLanes {
 public:
  using Done = std::function<void(CommandAnswer)>;

  CommandLanes(const CommandTable& table, size_t workers);
  // Runs every call already handed in to its end, then stops the threads, so a write the page sent
  // just before the window closed still lands.
  ~CommandLanes();
  CommandLanes(const CommandLanes&) = delete;
  CommandLanes& operator=(const CommandLanes&) = delete;

  // Queues a call on its command's lane. An unknown command is answered at once, on the caller's
  // thread, with the table's "unknown command" text.
  void submit(std::string name, CommandCall call, Done done);
  // Queues a call and waits for its answer (for transports whose handlers may block).
  CommandAnswer callAndWait(std::string name, CommandCall call);

 private:
  struct Job {
    std::string name;
    CommandCall call;
    Done done;
  };
  class Queue {
   public:
    void start(const CommandTable& table, size_t threads);
    void push(Job job);
    void stop();

   private:
    void run(const CommandTable& table);
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Job> jobs_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
  };

  const CommandTable& table_;
  Queue disk_;
  Queue workers_;
};

}  // namespace ruvex
