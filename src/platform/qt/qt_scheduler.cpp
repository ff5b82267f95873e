/*
 * Runs delayed callbacks from a single QTimer. runAfter() and cancel() change the queue and call
 * rearm(), which sets the timer for the earliest entry; its timeout leads to runDue(), which runs
 * the batch and rearms.
 */
#include "platform/qt/qt_scheduler.h"

#include <algorithm>
#include <chrono>
#include <limits>

namespace halvorn {

QtScheduler::QtScheduler(QObject* parent) : QObject(parent) {
    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, &QtScheduler::runDue);
}

QtScheduler::~QtScheduler() {
    timer_.stop();
    dropPending();
}

Scheduler::TimePoint QtScheduler::now() const {
    return std::chrono::time_point_cast<Duration>(std::chrono::steady_clock::now());
}

Scheduler::WallTime QtScheduler::wallNow() const {
    return std::chrono::system_clock::now();
}

Scheduler::TaskId QtScheduler::runAfter(Duration delay, Callback callback) {
    const TaskId id = queue_.add(deadlineAfter(now(), delay), std::move(callback));
    // While runDue() is working, rearming is left to its end, so the timer is set once per batch
    // rather than after each change.
    if (!running_) rearm();
    return id;
}

void QtScheduler::cancel(TaskId id) {
    queue_.cancel(id);
    if (!running_) rearm();
}

void QtScheduler::dropPending() {
    timer_.stop();
    queue_.clear();
}

void QtScheduler::runDue() {
    running_ = true;
    const TimePoint batchEnd = now();
    while (auto due = queue_.popDue(batchEnd)) due->second();
    running_ = false;
    rearm();
}

void QtScheduler::rearm() {
    const auto next = queue_.nextDue();
    if (!next) {
        timer_.stop();
        return;
    }
    const Duration remaining = *next - now();
    // Round up: a timer that fires early would only rearm itself.
    const auto ms =
        std::chrono::ceil<std::chrono::milliseconds>(std::max(remaining, Duration::zero()));
    // QTimer counts in int milliseconds, about 24.8 days at most. A longer wait fires early, finds
    // nothing due and is rearmed for the rest.
    const auto capped =
        std::min<std::chrono::milliseconds::rep>(ms.count(), std::numeric_limits<int>::max());
    timer_.start(static_cast<int>(capped));
}

}  // namespace halvorn
