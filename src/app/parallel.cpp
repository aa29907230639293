#include "app/parallel.h"

#include <algorithm>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/platform.h"

namespace egsa {
namespace {

// Parts are made at most this many per thread ahead of the one in use, so
// that the parts waiting to be used stay few.
constexpr std::size_t AheadPerThread = 4;

class PartQueue {
  public:
    PartQueue(std::size_t count, std::size_t ahead, const PartMaker &make)
        : count_(count), ahead_(ahead), made_(count, false), make_(make) {}

    // Makes parts on thread until none is left to claim.
    void Help(unsigned thread) {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            while (next_ < count_ && next_ >= used_ + ahead_)
                changed_.wait(lock);
            if (next_ >= count_)
                return;
            MakeNext(lock, thread);
        }
    }

    // Returns once part i is made, making others meanwhile on the calling
    // thread, 0, when there are any to claim.
    void AwaitPart(std::size_t i) {
        std::unique_lock<std::mutex> lock(mutex_);
        while (!made_[i]) {
            if (next_ < count_ && next_ < used_ + ahead_)
                MakeNext(lock, 0);
            else
                changed_.wait(lock);
        }
    }

    // Part i has been used: a part further on may be claimed.
    void Used(std::size_t i) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            used_ = i + 1;
        }
        changed_.notify_all();
    }

  private:
    void MakeNext(std::unique_lock<std::mutex> &lock, unsigned thread) {
        const std::size_t j = next_++;
        lock.unlock();
        make_(j, thread);
        lock.lock();
        made_[j] = true;
        changed_.notify_all();
    }

    const std::size_t count_, ahead_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::size_t next_ = 0; // the first part not claimed
    std::size_t used_ = 0; // the parts before this have been used
    std::vector<bool> made_;
    const PartMaker &make_;
};

} // namespace

unsigned ThreadsForParts(std::size_t count) {
    const unsigned usable = platform::UsableProcessorCount();
    return count < usable ? (count > 0 ? static_cast<unsigned>(count) : 1)
                          : usable;
}

void MakeInParallelUseInOrder(std::size_t count, const PartMaker &make,
                              const std::function<void(std::size_t)> &use) {
    const unsigned helpersWanted = ThreadsForParts(count) - 1;
    if (helpersWanted == 0) {
        for (std::size_t i = 0; i < count; ++i) {
            make(i, 0);
            use(i);
        }
        return;
    }
    PartQueue queue(count, AheadPerThread * (helpersWanted + 1), make);
    // Each helper starts the next before it sets to work, so that starting
    // threads, which is slow on some systems, holds up neither the caller
    // nor the parts. A helper that cannot start ends the chain.
    std::vector<std::thread> helpers(helpersWanted);
    std::function<void(unsigned)> start = [&](unsigned h) {
        try {
            helpers[h] = std::thread([&start, &queue, h, helpersWanted] {
                if (h + 1 < helpersWanted)
                    start(h + 1);
                queue.Help(h + 1);
            });
        } catch (const std::system_error &) {
        }
    };
    start(0);
    for (std::size_t i = 0; i < count; ++i) {
        queue.AwaitPart(i);
        use(i);
        queue.Used(i);
    }
    // Joining helper h makes its start of helper h + 1 visible here.
    for (std::thread &helper : helpers) {
        if (!helper.joinable())
            break;
        helper.join();
    }
}

void MakeInParallelUseInOrder(std::size_t count,
                              const std::function<void(std::size_t)> &make,
                              const std::function<void(std::size_t)> &use) {
    MakeInParallelUseInOrder(
        count, [&make](std::size_t i, unsigned) { make(i); }, use);
}

void TurnTaking::AwaitTurn(std::size_t i) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return turn_ == i; });
}

void TurnTaking::EndTurn() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ++turn_;
    }
    changed_.notify_all();
}

} // namespace egsa
