// halvorn-cli's state requests: one MessengerViewModel with its services (a clock,
// an in-memory clipboard, a stand-in biometric service), driven by JSON requests.
// The engine requests act on the state object's current engine, so a panic wipe or
// a regeneration changes the identity they report.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "cli.h"
#include "platform/biometrics.h"
#include "platform/clipboard.h"
#include "platform/manual_scheduler.h"
#include "platform/realtime_scheduler.h"
#include "state/messenger_view_model.h"

namespace halvorn::cli {

class StateDriver {
  public:
    // The most time one advance or wait may cover: 31 days. Every task on the way runs
    // (the expiry sweep ticks each second), so a month takes seconds and a longer step
    // would run for minutes; past about 9.2e9 seconds it could not even be represented.
    static constexpr std::int64_t maxTimeStepSeconds = 31 * 24 * 60 * 60;

    // With a manual clock, time moves only on "advance"; otherwise it is real time
    // and "wait" lets it pass.
    explicit StateDriver(bool manualClock, std::int64_t maxTimeStep = maxTimeStepSeconds);
    StateDriver(const StateDriver&) = delete;
    StateDriver& operator=(const StateDriver&) = delete;

    // Creates the state object, and with it the identity. When that fails, the line
    // to print before stopping; nothing else may be called then.
    std::optional<std::string> start();

    EngineAccess engineAccess();
    // Adds call, set, state, advance, wait, clipboard and biometrics. Call it after
    // every other command is in the table: it also makes each request first run the
    // tasks that fell due on the real clock since the previous one.
    void addCommands(HandlerTable& table);

  private:
    Json call(const Json& request);
    Json set(const Json& request);
    Json state() const;
    void catchUp();

    std::int64_t maxTimeStep_;
    // Declared before the state object, destroyed after it: pending tasks go with the
    // clock.
    std::unique_ptr<ManualScheduler> manualClock_;
    std::unique_ptr<RealtimeScheduler> realClock_;
    Scheduler& scheduler_;
    InMemoryClipboard clipboard_;
    StandInBiometricService biometrics_{StandInBiometricService::Mode::unavailable};
    std::shared_ptr<MessengerViewModel> model_;
};

}  // namespace halvorn::cli
