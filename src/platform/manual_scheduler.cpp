#include "platform/manual_scheduler.h"

#include <chrono>

namespace halvorn {

ManualScheduler::ManualScheduler(WallTime wallStart) : wallStart_(wallStart) {}

// Pending callbacks are destroyed while the scheduler is still whole: their
// destructors may call back into it.
ManualScheduler::~ManualScheduler() {
    queue_.clear();
}

Scheduler::WallTime ManualScheduler::wallNow() const {
    return wallStart_ + std::chrono::duration_cast<WallTime::duration>(now_.time_since_epoch());
}

Scheduler::TaskId ManualScheduler::runAfter(Duration delay, Callback callback) {
    return queue_.add(deadlineAfter(now_, delay), std::move(callback));
}

void ManualScheduler::cancel(TaskId id) {
    queue_.cancel(id);
}

void ManualScheduler::advance(Duration delta) {
    const TimePoint target = deadlineAfter(now_, delta);
    while (auto due = queue_.popDue(target)) {
        now_ = due->first;
        due->second();
    }
    now_ = target;
}

}  // namespace halvorn
