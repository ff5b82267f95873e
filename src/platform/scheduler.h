// The one source of time for the core. Every timed behaviour (delivery, cover
// traffic, the expiry sweep, toasts, clipboard clearing) asks a Scheduler for the
// time and for delayed callbacks, so the application can run it on its event loop
// and tests can run it on a manual clock that moves only when told to.
//
// Contract: callbacks run on the thread that owns the scheduler (the main thread),
// never re-entrantly inside runAfter or cancel; callbacks that fall due at the same
// instant run in the order they were scheduled. A scheduler destroyed with callbacks
// still pending destroys them unrun.
#pragma once

#include <chrono>
#include <cmath>
#include <cstdint>
#include <functional>

namespace halvorn {

class Scheduler {
  public:
    using Duration = std::chrono::nanoseconds;
    // Monotonic time; its epoch is the scheduler's own and has no meaning as a date.
    using TimePoint = std::chrono::time_point<std::chrono::steady_clock, Duration>;
    using WallTime = std::chrono::system_clock::time_point;
    using TaskId = std::uint64_t;
    using Callback = std::function<void()>;

    virtual ~Scheduler() = default;

    // Monotonic now: what sleeps are measured on.
    virtual TimePoint now() const = 0;
    // Wall-clock now: for dates ("expires at") and local "HH:mm" times.
    virtual WallTime wallNow() const = 0;
    // Runs `callback` once, `delay` from now (a negative delay counts as zero).
    virtual TaskId runAfter(Duration delay, Callback callback) = 0;
    // Drops a callback that has not run yet; unknown or finished ids are ignored.
    virtual void cancel(TaskId id) = 0;
};

// The scheduler's durations span about 292 years. Longer delays (a clipboard lifetime
// set to the largest integer, say) saturate there: wrapping around would turn
// "practically never" into "at once".
inline constexpr Scheduler::Duration longestDelay = Scheduler::Duration::max() / 2;

// Seconds as the scheduler's duration, rounded to the nanosecond so that sums of
// stated delays (0.36 s five times is 1.8 s) stay exact; saturated at longestDelay
// (and at zero for negative or undefined input).
inline Scheduler::Duration secondsToDuration(double seconds) {
    if (!(seconds > 0)) return Scheduler::Duration::zero();
    if (seconds >= static_cast<double>(longestDelay.count()) / 1e9) return longestDelay;
    return Scheduler::Duration(static_cast<std::int64_t>(std::llround(seconds * 1e9)));
}

// Any chrono duration as the scheduler's, saturated as above.
template <class Rep, class Period>
Scheduler::Duration toSchedulerDuration(std::chrono::duration<Rep, Period> delay) {
    using Wide = std::chrono::duration<long double>;
    const auto wide = std::chrono::duration_cast<Wide>(delay).count();
    if (!(wide > 0)) return Scheduler::Duration::zero();
    if (wide >= std::chrono::duration_cast<Wide>(longestDelay).count()) return longestDelay;
    return std::chrono::duration_cast<Scheduler::Duration>(delay);
}

// The moment `delay` after `from`: a negative delay counts as zero, and the sum
// saturates instead of overflowing.
inline Scheduler::TimePoint deadlineAfter(Scheduler::TimePoint from, Scheduler::Duration delay) {
    if (delay <= Scheduler::Duration::zero()) return from;
    if (from.time_since_epoch() > Scheduler::Duration::max() - delay)
        return Scheduler::TimePoint::max();
    return from + delay;
}

}  // namespace halvorn
