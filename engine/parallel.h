// The engine's one way to use several cores: the usable core count and a parallel loop that
// carries a task's exception back to the caller.
#pragma once

#include <cstddef>
#include <functional>

namespace ruvex {

// The cores this process may run on: the size of its CPU affinity mask (taskset, cgroups), else
// the machine's count; at least 1.
unsigned usableCores();

// Runs task(index, worker) for every index in [0, count) on up to `threads` threads, the calling
// thread among them. Indexes are handed out in increasing order as threads come free; worker is
// the running thread's number in [0, threads), and one worker runs its tasks one after the other,
// so what is kept per worker needs no lock. The first exception a task throws stops the handing out
// of indexes and is thrown here again once every running task has ended. When the system has no
// more threads to give, the ones running take every index.
void parallelFor(size_t count, unsigned threads,
                 const std::function<void(size_t index, unsigned worker)>& task);

}  // namespace ruvex
