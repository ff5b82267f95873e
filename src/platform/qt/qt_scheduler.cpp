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

Scheduler::WallTime QtScheduler::wallNow() const { return std::chrono::system_clock::now(); }

Scheduler::TaskId QtScheduler::runAfter(Duration delay, Callback callback) {
    const TaskId id = nextId_++;
    const TimePoint due = now() + std::max(delay, Duration::zero());
    queue_.emplace(Key{due, id}, std::move(callback));
    dueById_.emplace(id, due);
    if (!running_) rearm();
    return id;
}

void QtScheduler::cancel(TaskId id) {
    const auto found = dueById_.find(id);
    if (found == dueById_.end()) return;
    // Move the callback out before destroying it: its destructor may release a
    // coroutine frame whose teardown schedules or cancels again.
    Callback dropped;
    if (auto entry = queue_.find(Key{found->second, id}); entry != queue_.end()) {
        dropped = std::move(entry->second);
        queue_.erase(entry);
    }
    dueById_.erase(found);
    if (!running_) rearm();
}

void QtScheduler::dropPending() {
    auto dropped = std::move(queue_);
    queue_.clear();
    dueById_.clear();
    timer_.stop();
    dropped.clear();
}

void QtScheduler::runDue() {
    running_ = true;
    const TimePoint batchEnd = now();
    while (!queue_.empty() && queue_.begin()->first.first <= batchEnd) {
        auto entry = queue_.begin();
        Callback callback = std::move(entry->second);
        dueById_.erase(entry->first.second);
        queue_.erase(entry);
        callback();
    }
    running_ = false;
    rearm();
}

void QtScheduler::rearm() {
    if (queue_.empty()) {
        timer_.stop();
        return;
    }
    const Duration remaining = queue_.begin()->first.first - now();
    // Round up: a timer that fires early would only rearm itself.
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(std::max(remaining, Duration::zero()));
    const auto capped = std::min<std::chrono::milliseconds::rep>(ms.count(), std::numeric_limits<int>::max());
    timer_.start(static_cast<int>(capped));
}

}  // namespace halvorn
