// The pending callbacks of a scheduler, earliest first (ties in scheduling order).
// Every scheduler keeps one; they differ only in how they wait for the next due time.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <unordered_map>
#include <utility>

#include "platform/scheduler.h"

namespace halvorn {

class TimedCallbackQueue {
  public:
    using TimePoint = Scheduler::TimePoint;
    using TaskId = Scheduler::TaskId;
    using Callback = Scheduler::Callback;

    TimedCallbackQueue() = default;
    ~TimedCallbackQueue() { clear(); }
    TimedCallbackQueue(const TimedCallbackQueue&) = delete;
    TimedCallbackQueue& operator=(const TimedCallbackQueue&) = delete;

    TaskId add(TimePoint due, Callback callback) {
        const TaskId id = nextId_++;
        entries_.emplace(Key{due, id}, std::move(callback));
        dueById_.emplace(id, due);
        return id;
    }

    // Unknown or finished ids are ignored.
    void cancel(TaskId id) {
        const auto found = dueById_.find(id);
        if (found == dueById_.end()) return;
        const auto entry = entries_.find(Key{found->second, id});
        dueById_.erase(found);
        if (entry == entries_.end()) return;
        // Destroy the callback only once the queue is consistent again: its destructor
        // may release a coroutine frame whose teardown schedules or cancels.
        Callback dropped = std::move(entry->second);
        entries_.erase(entry);
    }

    std::optional<TimePoint> nextDue() const {
        if (entries_.empty()) return std::nullopt;
        return entries_.begin()->first.first;
    }

    // Takes out the earliest callback if it is due at or before `time`.
    std::optional<std::pair<TimePoint, Callback>> popDue(TimePoint time) {
        if (entries_.empty() || entries_.begin()->first.first > time) return std::nullopt;
        const auto first = entries_.begin();
        std::pair<TimePoint, Callback> out{first->first.first, std::move(first->second)};
        dueById_.erase(first->first.second);
        entries_.erase(first);
        return out;
    }

    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }

    // Destroys every pending callback unrun. Callbacks whose destruction calls back
    // into the scheduler find a consistent, empty queue.
    void clear() {
        while (!entries_.empty()) {
            auto pending = std::move(entries_);
            entries_.clear();
            dueById_.clear();
            pending.clear();
        }
    }

  private:
    using Key = std::pair<TimePoint, TaskId>;  // ids grow, so they order ties

    TaskId nextId_ = 1;
    std::map<Key, Callback> entries_;
    std::unordered_map<TaskId, TimePoint> dueById_;
};

}  // namespace halvorn
