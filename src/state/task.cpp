#include "state/task.h"

namespace halvorn {
namespace {

// The pending callback owns the sleeping frame; the state only points at it, so a
// frame whose callback is dropped is destroyed rather than leaked.
void scheduleWakeUp(Scheduler& scheduler, Scheduler::Duration delay,
                    const std::shared_ptr<detail::TaskState>& state,
                    std::shared_ptr<detail::SuspendedFrame> frame) {
    state->scheduler = &scheduler;
    state->sleeper = frame;
    state->wakeUp = scheduler.runAfter(delay, [state, frame = std::move(frame)] {
        state->wakeUp.reset();
        state->sleeper.reset();
        frame->resume();
    });
}

}  // namespace

bool SleepAwaiter::await_suspend(std::coroutine_handle<Task::promise_type> handle) {
    state_ = handle.promise().state;
    if (state_->cancelled) return false;  // a cancelled task's sleeps end at once
    scheduleWakeUp(scheduler_, delay_, state_, std::make_shared<detail::SuspendedFrame>(handle));
    return true;
}

void Task::cancel() {
    if (state_->cancelled) return;
    state_->cancelled = true;
    if (!state_->wakeUp) return;
    // Keep the frame alive across dropping its callback, then wake it at the next turn.
    std::shared_ptr<detail::SuspendedFrame> frame = state_->sleeper.lock();
    Scheduler& scheduler = *state_->scheduler;
    scheduler.cancel(*std::exchange(state_->wakeUp, std::nullopt));
    if (frame) scheduleWakeUp(scheduler, Scheduler::Duration::zero(), state_, std::move(frame));
}

}  // namespace halvorn
