// The manual clock, the in-memory clipboard, the biometric stand-in and the
// coroutine tasks that everything timed is built on.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/biometrics.h"
#include "platform/clipboard.h"
#include "platform/manual_scheduler.h"
#include "state/task.h"

namespace halvorn {
namespace {

using namespace std::chrono_literals;

TEST(ManualScheduler, RunsDueCallbacksInTimeOrderIncludingOnesScheduledOnTheWay) {
    ManualScheduler scheduler;
    std::vector<std::string> ran;
    scheduler.runAfter(300ms, [&] { ran.push_back("c@300"); });
    scheduler.runAfter(100ms, [&] {
        ran.push_back("a@100");
        // Falls due inside the same advance, before the 300 ms one.
        scheduler.runAfter(50ms, [&] { ran.push_back("b@150"); });
        // Zero delay: after the callbacks already due at this instant.
        scheduler.runAfter(0ms, [&] { ran.push_back("zero@100"); });
    });
    scheduler.runAfter(100ms, [&] { ran.push_back("tie@100"); });
    scheduler.runAfter(301ms, [&] { ran.push_back("late"); });

    // The end point counts as due: the 300 ms callback runs, while the one at 301 ms stays
    // pending.
    scheduler.advance(0.3);

    // Callbacks due at the same instant run in the order they were queued, so "a" comes before
    // "tie", and "zero", queued while "a" ran, comes after both.
    EXPECT_EQ(ran, (std::vector<std::string>{"a@100", "tie@100", "zero@100", "b@150", "c@300"}));
    EXPECT_EQ(scheduler.pendingCount(), 1u);
    EXPECT_EQ(scheduler.now().time_since_epoch(), 300ms);
}

TEST(ManualScheduler, CallbacksSeeTheirOwnDueTimeAndTheWallClockMovesAlong) {
    const auto start = std::chrono::system_clock::time_point(std::chrono::seconds(1'000'000));
    ManualScheduler scheduler(start);
    Scheduler::TimePoint seenNow{};
    Scheduler::WallTime seenWall{};
    // Inside the callback the clock has to stand at 1.25 s, not at the 10 s the advance is heading
    // for. A clock that jumped to the end first would fail here.
    scheduler.runAfter(secondsToDuration(1.25), [&] {
        seenNow = scheduler.now();
        seenWall = scheduler.wallNow();
    });
    scheduler.advance(10.0);
    EXPECT_EQ(seenNow.time_since_epoch(), 1250ms);
    EXPECT_EQ(seenWall, start + 1250ms);
    EXPECT_EQ(scheduler.wallNow(), start + 10s);
}

TEST(ManualScheduler, CancelledCallbacksNeverRun) {
    ManualScheduler scheduler;
    bool ran = false;
    const auto id = scheduler.runAfter(1s, [&] { ran = true; });
    scheduler.cancel(id);
    scheduler.cancel(id);      // twice: ignored
    scheduler.cancel(424242);  // unknown: ignored
    // Runs well past the 1 s due time, so a callback that was merely postponed would show up.
    scheduler.advance(5.0);
    EXPECT_FALSE(ran);
}

TEST(InMemoryClipboard, ExpiryClearsOnlyTheItemThatWasSetWithIt) {
    ManualScheduler scheduler;
    InMemoryClipboard clipboard(scheduler);

    clipboard.setText("secret", {.localOnly = true, .expiresAfter = 30s});
    EXPECT_TRUE(clipboard.isLocalOnly());
    // Brackets the 30 s lifetime: the text is still there 1 ms before the deadline and gone
    // exactly on it.
    scheduler.advance(29.999);
    EXPECT_EQ(clipboard.text(), "secret");
    scheduler.advance(0.001);
    EXPECT_EQ(clipboard.text(), std::nullopt);

    // Something else copied in the meantime stays, even if it is the same text.
    clipboard.setText("secret", {.localOnly = true, .expiresAfter = 30s});
    scheduler.advance(10.0);
    // The first copy's expiry is still due 20 s from here. It has to notice that its item was
    // replaced, and comparing texts would not tell the two apart.
    clipboard.setText("secret", {.localOnly = false, .expiresAfter = std::nullopt});
    scheduler.advance(60.0);
    EXPECT_EQ(clipboard.text(), "secret");

    // A newer expiring item keeps its own full lifetime.
    clipboard.setText("first", {.localOnly = true, .expiresAfter = 30s});
    scheduler.advance(20.0);
    // Set at 20 s, so this item ends at 50 s. The first item's expiry at 30 s must leave it alone,
    // which the check at 35 s shows.
    clipboard.setText("second", {.localOnly = true, .expiresAfter = 30s});
    scheduler.advance(15.0);
    EXPECT_EQ(clipboard.text(), "second");
    scheduler.advance(15.0);
    EXPECT_EQ(clipboard.text(), std::nullopt);
}

TEST(InMemoryClipboard, LifetimesBeyondTheClockSaturateInsteadOfClearingAtOnce) {
    ManualScheduler scheduler;
    InMemoryClipboard clipboard(scheduler);
    // The smallest value already exceeds what a signed 64-bit count of nanoseconds holds, about
    // 9.22 billion seconds. An unchecked conversion could wrap and give an expiry in the past.
    for (const std::int64_t seconds :
         {std::int64_t{9'300'000'000}, INT64_MAX / 1000, INT64_MAX - 1, INT64_MAX}) {
        clipboard.setText("kept",
                          {.localOnly = true, .expiresAfter = std::chrono::seconds(seconds)});
        // The clock is not reset between passes, so each lifetime is added to a later "now", up to
        // four years in.
        scheduler.advance(365.0 * 24 * 3600);
        EXPECT_EQ(clipboard.text(), "kept") << seconds;
        ASSERT_TRUE(clipboard.expiresAt()) << seconds;
        EXPECT_GT(*clipboard.expiresAt(), scheduler.now()) << seconds;
    }
    // Far-off callbacks stay pending and in order; nothing wraps into the past.
    std::vector<int> ran;
    // Queued first and with the largest possible delay on a clock that is already years along, yet
    // it must sort behind the 1 s callback.
    scheduler.runAfter(Scheduler::Duration::max(), [&] { ran.push_back(2); });
    scheduler.runAfter(1s, [&] { ran.push_back(1); });
    scheduler.advance(2.0);
    EXPECT_EQ(ran, std::vector<int>{1});
    // Out-of-range seconds are clamped at both ends: huge values to the longest delay, negative
    // ones to zero.
    EXPECT_EQ(secondsToDuration(1e300), longestDelay);
    EXPECT_EQ(secondsToDuration(-5.0), Scheduler::Duration::zero());
}

TEST(StandInBiometricService, AnswersByModeAndCanHoldItsPrompts) {
    StandInBiometricService service(StandInBiometricService::Mode::approve);
    std::vector<bool> answers;
    EXPECT_TRUE(service.isAvailable());
    service.evaluate("why", [&](bool ok) { answers.push_back(ok); });
    service.setMode(StandInBiometricService::Mode::deny);
    service.evaluate("why", [&](bool ok) { answers.push_back(ok); });
    service.setHoldReplies(true);
    // The mode is still deny, but a held prompt takes its answer from answerPending, so the third
    // reply is true.
    service.evaluate("why", [&](bool ok) { answers.push_back(ok); });
    EXPECT_EQ(answers, (std::vector<bool>{true, false}));
    EXPECT_EQ(service.pendingCount(), 1u);
    service.answerPending(true);
    EXPECT_EQ(answers, (std::vector<bool>{true, false, true}));
    service.setMode(StandInBiometricService::Mode::unavailable);
    EXPECT_FALSE(service.isAvailable());
}

// ---- coroutine tasks --------------------------------------------------------------

Task timeline(Scheduler& scheduler, std::vector<std::string>& steps) {
    // Runs inside the call itself, before the first suspension. The coroutine keeps references to
    // the scheduler and the vector, so both must outlive it.
    steps.push_back("start");
    co_await sleepFor(scheduler, 0.36);
    steps.push_back("after 0.36");
    // Counted from the moment of resumption: 0.36 + 0.65 gives 1.01 s.
    co_await sleepFor(scheduler, 0.65);
    steps.push_back("after 1.01");
}

TEST(Task, StartsAtOnceAndResumesWhenEachSleepIsOver) {
    ManualScheduler scheduler;
    std::vector<std::string> steps;
    Task task = timeline(scheduler, steps);
    EXPECT_EQ(steps, std::vector<std::string>{"start"});
    scheduler.advance(0.359);
    EXPECT_EQ(steps.size(), 1u);
    scheduler.advance(0.001);
    EXPECT_EQ(steps.back(), "after 0.36");
    EXPECT_FALSE(task.isFinished());
    scheduler.advance(0.65);
    EXPECT_EQ(steps.back(), "after 1.01");
    EXPECT_TRUE(task.isFinished());
}

// Ticks once per second until a sleep reports false, meaning it was cut short by cancellation.
// That result is the loop's only way out, and it is recorded before the test so the final false is
// visible.
Task loop(Scheduler& scheduler, int& ticks, std::vector<bool>& sleepResults) {
    for (;;) {
        const bool slept = co_await sleepFor(scheduler, 1.0);
        sleepResults.push_back(slept);
        if (!slept) co_return;
        ++ticks;
    }
}

TEST(Task, CancellingEndsTheSleepAtTheNextTurnNotInsideCancel) {
    ManualScheduler scheduler;
    int ticks = 0;
    std::vector<bool> results;
    Task task = loop(scheduler, ticks, results);
    // Sleeps end at 1 s and 2 s. The third, due at 3 s, is under way when cancel is called.
    scheduler.advance(2.5);
    EXPECT_EQ(ticks, 2);

    task.cancel();
    EXPECT_TRUE(results.size() == 2 && !task.isFinished());  // nothing ran inside cancel()
    // Moves no time but gives the scheduler a turn, in which the cancelled sleep resumes with
    // false.
    scheduler.advance(0.0);
    EXPECT_EQ(results, (std::vector<bool>{true, true, false}));
    EXPECT_TRUE(task.isFinished());
    // The wake-up planned for 3 s must be gone too, not left behind in the queue.
    EXPECT_EQ(scheduler.pendingCount(), 0u);
}

// Reports its own destruction through a flag owned by the test, which must outlive it.
struct Tracker {
    explicit Tracker(bool& destroyedFlag) : destroyed(destroyedFlag) {}
    ~Tracker() { destroyed = true; }
    bool& destroyed;
};

// Taking the pointer by value puts it in the coroutine frame, so the tracker lives as long as the
// frame does, or until the sleep ends.
Task holdsTracker(Scheduler& scheduler, std::shared_ptr<Tracker> tracker) {
    co_await sleepFor(scheduler, 100.0);
    tracker.reset();
}

TEST(Task, ASchedulerDestroyedWithASleepingTaskDestroysItsFrame) {
    bool destroyed = false;
    // The scheduler dies when the lambda returns, while the task handle lives on. The handle must
    // still answer isFinished after its frame is gone.
    Task handle = [&] {
        ManualScheduler scheduler;
        Task task = holdsTracker(scheduler, std::make_shared<Tracker>(destroyed));
        EXPECT_FALSE(destroyed);
        return task;
    }();
    EXPECT_TRUE(destroyed);
    EXPECT_TRUE(handle.isFinished());
}

}  // namespace
}  // namespace halvorn
