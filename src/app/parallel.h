// Work cut into numbered parts that can be made independently but must be
// used in order: making them is spread over the cores the process may use,
// using them stays on the calling thread.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>

namespace egsa {

// Makes part i on thread t, 0 <= t < ThreadsForParts(count): 0 is the
// calling thread, and no two parts are made on one thread at once, so that
// each thread may keep working storage of its own.
using PartMaker = std::function<void(std::size_t i, unsigned t)>;

// How many threads MakeInParallelUseInOrder uses at most for count parts:
// as many as there are parts and the process has usable processors
// (platform::UsableProcessorCount), at least 1.
unsigned ThreadsForParts(std::size_t count);

// Calls make(i) for every part 0 <= i < count, on helper threads and on the
// caller, several at a time, and use(0), use(1), ... in that order on the
// caller, each once make(i) has returned. make must only touch what part i
// owns, or wait for the parts before i through TurnTaking. Parts are begun
// in order, on ThreadsForParts(count) threads at most, so each part should
// be worth more than starting a thread. With one part, one processor, or no
// thread to be had, everything runs on the caller: make(0), use(0), make(1),
// use(1), ...
void MakeInParallelUseInOrder(std::size_t count,
                              const std::function<void(std::size_t)> &make,
                              const std::function<void(std::size_t)> &use);
// The same, with make told the thread it runs on.
void MakeInParallelUseInOrder(std::size_t count, const PartMaker &make,
                              const std::function<void(std::size_t)> &use);

// One step that every part of a MakeInParallelUseInOrder takes inside its
// make, strictly in the order of the parts: part i's step begins once part
// i - 1's has ended. Since parts are begun in order, waiting for a turn
// never waits for a part that no thread has begun.
class TurnTaking {
  public:
    // Returns once the steps of parts 0 to i - 1 have ended.
    void AwaitTurn(std::size_t i);
    // Ends the step of the part whose turn it is.
    void EndTurn();

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::size_t turn_ = 0; // the part whose step is next
};

} // namespace egsa
