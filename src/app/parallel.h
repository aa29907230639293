// Work cut into numbered parts that can be made independently but must be
// used in order: making them is spread over the processor's cores, using
// them stays on the calling thread.
#pragma once

#include <cstddef>
#include <functional>

namespace egsa {

// Calls make(i) for every part 0 <= i < count, on helper threads and on the
// caller, several at a time, and use(0), use(1), ... in that order on the
// caller, each once make(i) has returned. make must only touch what part i
// owns. With one part, one core, or no thread to be had, everything runs on
// the caller: make(0), use(0), make(1), use(1), ...
void MakeInParallelUseInOrder(std::size_t count,
                              const std::function<void(std::size_t)> &make,
                              const std::function<void(std::size_t)> &use);

} // namespace egsa
