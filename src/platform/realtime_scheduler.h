// A scheduler on the real clocks for programs without an event loop of their own
// (the headless driver): callbacks run only inside runFor(), on the calling thread.
#pragma once

#include "platform/scheduler.h"
#include "platform/timed_callback_queue.h"

namespace halvorn {

class RealtimeScheduler final : public Scheduler {
  public:
    RealtimeScheduler() = default;
    ~RealtimeScheduler() override { queue_.clear(); }  // see ManualScheduler
    RealtimeScheduler(const RealtimeScheduler&) = delete;
    RealtimeScheduler& operator=(const RealtimeScheduler&) = delete;

    TimePoint now() const override;
    WallTime wallNow() const override { return std::chrono::system_clock::now(); }
    TaskId runAfter(Duration delay, Callback callback) override;
    void cancel(TaskId id) override;

    // Lets `span` of real time pass, running each callback when it falls due.
    void runFor(Duration span);

  private:
    TimedCallbackQueue queue_;
};

}  // namespace halvorn
