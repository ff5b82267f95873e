/*
 * Runs queued callbacks on the calling thread by sleeping inside runFor() until the next one is
 * due.
 */
#include "platform/realtime_scheduler.h"

#include <algorithm>
#include <thread>

namespace halvorn {

Scheduler::TimePoint RealtimeScheduler::now() const {
    return std::chrono::time_point_cast<Duration>(std::chrono::steady_clock::now());
}

Scheduler::TaskId RealtimeScheduler::runAfter(Duration delay, Callback callback) {
    if (delay < Duration::zero()) delay = Duration::zero();
    return queue_.add(now() + delay, std::move(callback));
}

void RealtimeScheduler::cancel(TaskId id) {
    queue_.cancel(id);
}

// Runs one callback per pass and reads the clock again, so work scheduled by a callback is picked
// up too. Due callbacks come before the end check, so those already due still run when span is
// zero.
void RealtimeScheduler::runFor(Duration span) {
    const TimePoint end = now() + span;
    for (;;) {
        if (auto due = queue_.popDue(now())) {
            due->second();
            continue;
        }
        const TimePoint t = now();
        if (t >= end) return;
        const auto next = queue_.nextDue();
        std::this_thread::sleep_until(next ? std::min(end, *next) : end);
    }
}

}  // namespace halvorn
