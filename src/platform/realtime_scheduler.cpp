#include "platform/realtime_scheduler.h"

#include <algorithm>
#include <thread>

namespace halvorn {

RealtimeScheduler::~RealtimeScheduler() {
    // See ManualScheduler: dropped callbacks may call back into the scheduler.
    while (!queue_.empty()) {
        auto pending = std::move(queue_);
        queue_.clear();
        dueById_.clear();
        pending.clear();
    }
}

Scheduler::TimePoint RealtimeScheduler::now() const {
    return std::chrono::time_point_cast<Duration>(std::chrono::steady_clock::now());
}

Scheduler::TaskId RealtimeScheduler::runAfter(Duration delay, Callback callback) {
    if (delay < Duration::zero()) delay = Duration::zero();
    const TaskId id = nextId_++;
    const TimePoint due = now() + delay;
    queue_.emplace(Key{due, id}, std::move(callback));
    dueById_.emplace(id, due);
    return id;
}

void RealtimeScheduler::cancel(TaskId id) {
    const auto found = dueById_.find(id);
    if (found == dueById_.end()) return;
    const auto entry = queue_.find(Key{found->second, id});
    dueById_.erase(found);
    if (entry == queue_.end()) return;
    Callback dropped = std::move(entry->second);
    queue_.erase(entry);
}

void RealtimeScheduler::runFor(Duration span) {
    const TimePoint end = now() + span;
    for (;;) {
        const TimePoint t = now();
        if (!queue_.empty() && queue_.begin()->first.first <= t) {
            const auto first = queue_.begin();
            dueById_.erase(first->first.second);
            Callback callback = std::move(first->second);
            queue_.erase(first);
            callback();
            continue;
        }
        if (t >= end) return;
        const TimePoint wakeAt = queue_.empty() ? end : std::min(end, queue_.begin()->first.first);
        std::this_thread::sleep_until(wakeAt);
    }
}

}  // namespace halvorn
