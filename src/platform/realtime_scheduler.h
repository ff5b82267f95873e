// A scheduler on the real clocks for programs without an event loop of their own
// (the headless driver): callbacks run only inside runFor(), on the calling thread.
#pragma once

#include <map>
#include <unordered_map>
#include <utility>

#include "platform/scheduler.h"

namespace halvorn {

class RealtimeScheduler final : public Scheduler {
public:
    RealtimeScheduler() = default;
    ~RealtimeScheduler() override;
    RealtimeScheduler(const RealtimeScheduler&) = delete;
    RealtimeScheduler& operator=(const RealtimeScheduler&) = delete;

    TimePoint now() const override;
    WallTime wallNow() const override { return std::chrono::system_clock::now(); }
    TaskId runAfter(Duration delay, Callback callback) override;
    void cancel(TaskId id) override;

    // Lets `span` of real time pass, running each callback when it falls due.
    void runFor(Duration span);

private:
    using Key = std::pair<TimePoint, TaskId>;

    TaskId nextId_ = 1;
    std::map<Key, Callback> queue_;
    std::unordered_map<TaskId, TimePoint> dueById_;
};

}  // namespace halvorn
