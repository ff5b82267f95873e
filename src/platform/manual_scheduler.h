// A scheduler whose time moves only when told to: tests and the headless driver's
// manual-clock mode play a 3.35-second delivery in microseconds.
#pragma once

#include <cstddef>

#include "platform/scheduler.h"
#include "platform/timed_callback_queue.h"

namespace halvorn {

class ManualScheduler final : public Scheduler {
  public:
    // The wall clock starts at `wallStart` and moves with virtual time.
    explicit ManualScheduler(WallTime wallStart = std::chrono::system_clock::now());
    ~ManualScheduler() override;
    ManualScheduler(const ManualScheduler&) = delete;
    ManualScheduler& operator=(const ManualScheduler&) = delete;

    TimePoint now() const override { return now_; }
    WallTime wallNow() const override;
    TaskId runAfter(Duration delay, Callback callback) override;
    void cancel(TaskId id) override;

    // Moves time forward by `delta`, running every callback that falls due on the
    // way in time order (ties in scheduling order), including callbacks scheduled by
    // callbacks; each runs with now() at its own due time. Time then rests at the end.
    void advance(Duration delta);
    void advance(double seconds) { advance(secondsToDuration(seconds)); }

    std::size_t pendingCount() const { return queue_.size(); }

  private:
    TimePoint now_{};
    WallTime wallStart_;
    TimedCallbackQueue queue_;
};

}  // namespace halvorn
