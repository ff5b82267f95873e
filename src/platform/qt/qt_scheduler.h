// The Scheduler of the desktop application: callbacks run on the Qt event loop of
// the thread that owns it, at their due time on the monotonic clock.
//
// One precise single-shot timer is armed for the earliest pending callback; when it
// fires, every callback due by then runs in time order (ties in scheduling order).
// Callbacks scheduled while that batch runs wait for the next turn of the event
// loop, so a task that keeps rescheduling itself at zero delay cannot starve input
// and painting.
#pragma once

#include <QObject>
#include <QTimer>
#include "platform/scheduler.h"
#include "platform/timed_callback_queue.h"

namespace halvorn {

class QtScheduler final : public QObject, public Scheduler {
    Q_OBJECT

  public:
    explicit QtScheduler(QObject* parent = nullptr);
    ~QtScheduler() override;

    TimePoint now() const override;
    WallTime wallNow() const override;
    TaskId runAfter(Duration delay, Callback callback) override;
    void cancel(TaskId id) override;

    // Destroys every pending callback unrun. The entry point calls it before the
    // services those callbacks refer to go away.
    void dropPending();
    std::size_t pendingCount() const { return queue_.size(); }

  private:
    void runDue();
    void rearm();

    QTimer timer_;
    TimedCallbackQueue queue_;
    bool running_ = false;
};

}  // namespace halvorn
