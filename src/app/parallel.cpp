#include "app/parallel.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/platform.h"

namespace egsa {
namespace {

// Parts are begun at most this many per thread ahead of the one in use, so
// that the parts waiting to be used stay few. Made in one step, parts are
// small as a rule, and the caller, which makes parts too while it waits,
// may use none for the time of one part: the others keep on meanwhile.
// Made in two, parts hold their first step's work until the second.
constexpr std::size_t AheadPerThreadOneStep = 16;
constexpr std::size_t AheadPerThreadTwoSteps = 2;

// The parts' steps, handed out to whichever thread asks, under one lock.
// Without a second step a part is made once its first step returns.
class PartQueue {
  public:
    PartQueue(std::size_t count, std::size_t ahead, const PartMaker &first,
              const PartMaker *second)
        : count_(count), ahead_(ahead), firstDone_(count, false),
          secondDone_(count, false), first_(first), second_(second),
          nextSecond_(second ? 0 : count) {}

    // Makes steps on thread until none is left to hand out.
    void Help(unsigned thread) {
        std::unique_lock<std::mutex> lock(mutex_);
        while (nextSecond_ < count_ || nextFirst_ < count_) {
            if (!MakeReadyStep(lock, thread))
                changed_.wait(lock);
        }
    }

    // Returns once part i is made, making steps meanwhile on the calling
    // thread, 0.
    void AwaitPart(std::size_t i) {
        std::unique_lock<std::mutex> lock(mutex_);
        while (!secondDone_[i]) {
            if (!MakeReadyStep(lock, 0))
                done_.wait(lock);
        }
    }

    // Claims part 0's first step for the caller, before helpers start.
    void BeginFirstPart() {
        std::lock_guard<std::mutex> lock(mutex_);
        nextFirst_ = 1;
    }
    // Makes the step claimed by BeginFirstPart, on the caller.
    void MakeFirstPart() {
        first_(0, 0);
        std::unique_lock<std::mutex> lock(mutex_);
        FirstDone(0);
    }

    // Part i has been used: a part further on may be begun.
    // One step comes free, for one helper; once every step is handed out,
    // every helper is let go.
    void Used(std::size_t i) {
        bool last;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            used_ = i + 1;
            last = nextFirst_ >= count_;
        }
        if (last)
            changed_.notify_all();
        else
            changed_.notify_one();
    }

  private:
    // Makes the step that is ready, a second step before a first; false
    // when none is.
    bool MakeReadyStep(std::unique_lock<std::mutex> &lock, unsigned thread) {
        if (nextSecond_ < firstPrefix_) {
            const std::size_t i = nextSecond_++;
            lock.unlock();
            (*second_)(i, thread);
            lock.lock();
            secondDone_[i] = true;
            done_.notify_one();
            return true;
        }
        if (nextFirst_ < count_ && nextFirst_ < used_ + ahead_) {
            const std::size_t i = nextFirst_++;
            lock.unlock();
            first_(i, thread);
            lock.lock();
            FirstDone(i);
            return true;
        }
        return false;
    }

    // Notes, under the lock, that the first step of part i has returned.
    void FirstDone(std::size_t i) {
        firstDone_[i] = true;
        if (!second_) {
            secondDone_[i] = true;
            done_.notify_one();
            return;
        }
        const std::size_t prefix = firstPrefix_;
        while (firstPrefix_ < count_ && firstDone_[firstPrefix_])
            ++firstPrefix_;
        if (firstPrefix_ > prefix) {
            changed_.notify_all();
            done_.notify_one();
        }
    }

    const std::size_t count_, ahead_;
    std::mutex mutex_;
    // Helpers wait on changed_ for a step to make: steps come free when a
    // part is used or, in two steps, when first steps complete a prefix.
    // The caller alone waits on done_, for its part or a step to make;
    // waking only those who can go on spares the others a wake-up per step.
    std::condition_variable changed_, done_;
    std::size_t nextFirst_ = 0;   // the first part whose first step is due
    std::size_t firstPrefix_ = 0; // first steps before this have returned
    std::size_t used_ = 0;        // the parts before this have been used
    std::vector<bool> firstDone_, secondDone_;
    const PartMaker &first_;
    const PartMaker *second_;
    std::size_t nextSecond_; // the first part whose second step is due
};

} // namespace

unsigned ThreadsForParts(std::size_t count) {
    const unsigned usable = platform::UsableProcessorCount();
    return count < usable ? (count > 0 ? static_cast<unsigned>(count) : 1)
                          : usable;
}

unsigned ThreadsToUse(std::size_t count, unsigned threads) {
    if (threads == 0)
        return ThreadsForParts(count);
    const std::size_t most = std::max<std::size_t>(count, 1);
    return threads < most ? threads : static_cast<unsigned>(most);
}

namespace {

// Makes the parts in one or two steps on up to threads threads and uses
// them in order.
void MakeAndUse(std::size_t count, unsigned threads, const PartMaker &first,
                const PartMaker *second,
                const std::function<void(std::size_t)> &use) {
    const unsigned helpersWanted = threads - 1;
    if (helpersWanted == 0) {
        for (std::size_t i = 0; i < count; ++i) {
            first(i, 0);
            if (second)
                (*second)(i, 0);
            use(i);
        }
        return;
    }
    const std::size_t ahead =
        (second ? AheadPerThreadTwoSteps : AheadPerThreadOneStep) *
        (helpersWanted + 1);
    PartQueue queue(count, ahead, first, second);
    // Each helper starts two more before it sets to work, so that starting
    // threads, which is slow on some systems, holds up neither the caller
    // nor the parts, and the last starts after a few starts, not after all
    // of them. A helper that cannot start starts none of its own.
    std::vector<std::thread> helpers(helpersWanted);
    std::function<void(unsigned)> start = [&](unsigned h) {
        try {
            helpers[h] = std::thread([&start, &queue, h, helpersWanted] {
                for (unsigned next : {2 * h + 1, 2 * h + 2}) {
                    if (next < helpersWanted)
                        start(next);
                }
                queue.Help(h + 1);
            });
        } catch (const std::system_error &) {
        }
    };
    // The caller takes the first part before any helper can, since a
    // helper may be slow to get going and the caller waits for that part
    // first.
    queue.BeginFirstPart();
    start(0);
    queue.MakeFirstPart();
    for (std::size_t i = 0; i < count; ++i) {
        queue.AwaitPart(i);
        use(i);
        queue.Used(i);
    }
    // Joining helper h first makes its starts of helpers 2h + 1 and 2h + 2
    // visible here.
    for (std::thread &helper : helpers) {
        if (helper.joinable())
            helper.join();
    }
}

} // namespace

void MakeInParallelUseInOrder(std::size_t count, unsigned threads,
                              const std::function<void(std::size_t)> &make,
                              const std::function<void(std::size_t)> &use) {
    MakeAndUse(
        count, ThreadsToUse(count, threads),
        [&make](std::size_t i, unsigned) { make(i); }, nullptr, use);
}

void MakeInParallelUseInOrder(std::size_t count,
                              const std::function<void(std::size_t)> &make,
                              const std::function<void(std::size_t)> &use) {
    MakeInParallelUseInOrder(count, 0, make, use);
}

void MakeInTwoStepsUseInOrder(std::size_t count, unsigned threads,
                              const PartMaker &first, const PartMaker &second,
                              const std::function<void(std::size_t)> &use) {
    MakeAndUse(count, ThreadsToUse(count, threads), first, &second, use);
}

void MakeInTwoStepsUseInOrder(std::size_t count, const PartMaker &first,
                              const PartMaker &second,
                              const std::function<void(std::size_t)> &use) {
    MakeInTwoStepsUseInOrder(count, 0, first, second, use);
}

} // namespace egsa
