// Tasks of the main thread, written as C++20 coroutines so that a timed behaviour
// reads like its timeline:
//
//     setActiveMixHopIndex(1);
//     co_await sleepFor(scheduler, 0.36);
//
// A Task starts at once, runs until its first sleep, and is resumed by the
// Scheduler's callback when the sleep is over, so every step runs on the thread that
// drives the scheduler. While a task sleeps, its frame belongs to that pending
// callback: a scheduler destroyed with the callback unrun destroys the frame with it.
// The Task value returned to the caller is only a handle for cancelling; dropping it
// neither cancels nor ends the task.
//
// Cancelling ends the current sleep early: the task goes on at the next turn of the
// scheduler (never inside cancel()), and that sleep and every later one report false.
// What a task does with that is its own business; loops typically end.
#pragma once

#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <utility>

#include "platform/scheduler.h"

namespace halvorn {

namespace detail {

// Owns a suspended coroutine frame until it is resumed; destroys it unrun otherwise.
struct SuspendedFrame {
    std::coroutine_handle<> handle;

    explicit SuspendedFrame(std::coroutine_handle<> h) : handle(h) {}
    SuspendedFrame(const SuspendedFrame&) = delete;
    SuspendedFrame& operator=(const SuspendedFrame&) = delete;
    ~SuspendedFrame() {
        if (handle) handle.destroy();
    }
    void resume() { std::exchange(handle, {}).resume(); }
};

struct TaskState {
    bool cancelled = false;
    bool finished = false;
    Scheduler* scheduler = nullptr;           // of the sleep in progress
    std::optional<Scheduler::TaskId> wakeUp;  // the sleep in progress, if any
    std::weak_ptr<SuspendedFrame> sleeper;
};

}  // namespace detail

class Task {
  public:
    struct promise_type {
        std::shared_ptr<detail::TaskState> state = std::make_shared<detail::TaskState>();

        ~promise_type() {
            // A frame destroyed unrun by its scheduler leaves no sleep behind to cancel.
            state->finished = true;
            state->wakeUp.reset();
        }
        Task get_return_object() { return Task(state); }
        std::suspend_never initial_suspend() noexcept { return {}; }
        std::suspend_never final_suspend() noexcept { return {}; }
        void return_void() noexcept {}
        // Task steps report failures themselves (toasts); an escaping exception is a bug.
        void unhandled_exception() noexcept { std::terminate(); }
    };

    // Ends the current sleep early (see above). Idempotent.
    void cancel();
    bool isCancelled() const { return state_->cancelled; }
    // The coroutine has returned (or its frame was destroyed unrun).
    bool isFinished() const { return state_->finished; }

  private:
    explicit Task(std::shared_ptr<detail::TaskState> state) : state_(std::move(state)) {}
    std::shared_ptr<detail::TaskState> state_;
};

// `co_await sleepFor(scheduler, seconds)` inside a Task: true when the full time
// passed, false when the task was cancelled (before or during the sleep).
class SleepAwaiter {
  public:
    SleepAwaiter(Scheduler& scheduler, Scheduler::Duration delay)
        : scheduler_(scheduler), delay_(delay) {}

    bool await_ready() const noexcept { return false; }
    bool await_suspend(std::coroutine_handle<Task::promise_type> handle);
    bool await_resume() const noexcept { return !state_->cancelled; }

  private:
    Scheduler& scheduler_;
    Scheduler::Duration delay_;
    std::shared_ptr<detail::TaskState> state_;
};

inline SleepAwaiter sleepFor(Scheduler& scheduler, double seconds) {
    return SleepAwaiter(scheduler, secondsToDuration(seconds));
}

// `co_await thisTaskCancelled()` inside a Task: whether it has been cancelled.
struct CancellationQuery {
    bool cancelled = false;
    bool await_ready() const noexcept { return false; }
    bool await_suspend(std::coroutine_handle<Task::promise_type> handle) noexcept {
        cancelled = handle.promise().state->cancelled;
        return false;  // never actually suspends
    }
    bool await_resume() const noexcept { return cancelled; }
};

inline CancellationQuery thisTaskCancelled() {
    return {};
}

}  // namespace halvorn
