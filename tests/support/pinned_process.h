// A test's process kept on a few of its processors for a while, as taskset
// or the Windows task manager would keep it.
#pragma once

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// <windows.h> maps ReplaceFile to ReplaceFileA, which would hide the
// platform's.
#undef ReplaceFile
#elif defined(__linux__)
#include <sched.h>
#endif

namespace egsa::test {

// Keeps this process on the first n processors of its affinity mask while
// it lives and gives the mask back afterwards, as taskset or the Windows
// task manager would. On Linux the mask is the calling thread's, which the
// threads it starts inherit, so a test pins itself before it starts any.
// Pinned() is false where that cannot be done.
class PinnedProcess {
  public:
    explicit PinnedProcess(unsigned n) {
#ifdef _WIN32
        DWORD_PTR system = 0;
        if (!GetProcessAffinityMask(GetCurrentProcess(), &old_, &system))
            return;
        DWORD_PTR kept = 0, left = old_;
        for (unsigned i = 0; i < n && left != 0; ++i) {
            kept |= left & (~left + 1); // the lowest processor left
            left &= left - 1;
        }
        pinned_ = CountOf(kept) == n &&
                  SetProcessAffinityMask(GetCurrentProcess(), kept);
#elif defined(__linux__)
        if (sched_getaffinity(0, sizeof old_, &old_) != 0)
            return;
        cpu_set_t kept;
        CPU_ZERO(&kept);
        unsigned count = 0;
        for (int cpu = 0; cpu < CPU_SETSIZE && count < n; ++cpu) {
            if (CPU_ISSET(cpu, &old_)) {
                CPU_SET(cpu, &kept);
                ++count;
            }
        }
        pinned_ = count == n && sched_setaffinity(0, sizeof kept, &kept) == 0;
#else
        (void)n;
#endif
    }
    ~PinnedProcess() {
        if (!pinned_)
            return;
#ifdef _WIN32
        SetProcessAffinityMask(GetCurrentProcess(), old_);
#elif defined(__linux__)
        sched_setaffinity(0, sizeof old_, &old_);
#endif
    }
    PinnedProcess(const PinnedProcess &) = delete;
    PinnedProcess &operator=(const PinnedProcess &) = delete;
    bool Pinned() const { return pinned_; }

  private:
#ifdef _WIN32
    static unsigned CountOf(DWORD_PTR mask) {
        unsigned count = 0;
        for (; mask != 0; mask &= mask - 1)
            ++count;
        return count;
    }
    DWORD_PTR old_ = 0;
#elif defined(__linux__)
    cpu_set_t old_;
#endif
    bool pinned_ = false;
};

} // namespace egsa::test
