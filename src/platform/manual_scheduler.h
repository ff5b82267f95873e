// A scheduler whose time moves only when told to: tests and the headless driver's
// manual-clock mode play a 3.35-second delivery in microseconds.
#pragma once

#include <cstddef>
#include <map>
#include <unordered_map>
#include <utility>

#include "platform/scheduler.h"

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
    using Key = std::pair<TimePoint, TaskId>;  // ids grow, so they order ties

    TimePoint now_{};
    WallTime wallStart_;
    TaskId nextId_ = 1;
    std::map<Key, Callback> queue_;
    std::unordered_map<TaskId, TimePoint> dueById_;
};

}  // namespace halvorn
