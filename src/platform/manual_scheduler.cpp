#include "platform/manual_scheduler.h"

#include <chrono>

namespace halvorn {

ManualScheduler::ManualScheduler(WallTime wallStart) : wallStart_(wallStart) {}

ManualScheduler::~ManualScheduler() {
    // Destroying a pending callback may release objects whose destructors call back
    // into this scheduler (cancel, even runAfter); let them see a consistent, empty
    // queue while the old one goes away.
    while (!queue_.empty()) {
        auto pending = std::move(queue_);
        queue_.clear();
        dueById_.clear();
        pending.clear();
    }
}

Scheduler::WallTime ManualScheduler::wallNow() const {
    return wallStart_ + std::chrono::duration_cast<WallTime::duration>(now_.time_since_epoch());
}

Scheduler::TaskId ManualScheduler::runAfter(Duration delay, Callback callback) {
    if (delay < Duration::zero()) delay = Duration::zero();
    const TaskId id = nextId_++;
    const TimePoint due = now_ + delay;
    queue_.emplace(Key{due, id}, std::move(callback));
    dueById_.emplace(id, due);
    return id;
}

void ManualScheduler::cancel(TaskId id) {
    const auto found = dueById_.find(id);
    if (found == dueById_.end()) return;
    const auto entry = queue_.find(Key{found->second, id});
    dueById_.erase(found);
    if (entry == queue_.end()) return;
    // Move the callback out first: its destructor may re-enter the scheduler.
    Callback dropped = std::move(entry->second);
    queue_.erase(entry);
}

void ManualScheduler::advance(Duration delta) {
    if (delta < Duration::zero()) delta = Duration::zero();
    const TimePoint target = now_ + delta;
    while (!queue_.empty()) {
        const auto first = queue_.begin();
        if (first->first.first > target) break;
        now_ = first->first.first;
        dueById_.erase(first->first.second);
        Callback callback = std::move(first->second);
        queue_.erase(first);
        callback();
    }
    now_ = target;
}

}  // namespace halvorn
