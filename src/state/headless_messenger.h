// The state object on the headless services: a manual clock, an in-memory clipboard
// and a stand-in biometric service, as the tests, the snapshot tool and the
// benchmarks drive it. The members are made in this order and go in the reverse, so
// the clock outlives everything that has a callback waiting on it.
#pragma once

#include <chrono>
#include <memory>
#include <utility>

#include "platform/biometrics.h"
#include "platform/clipboard.h"
#include "platform/manual_scheduler.h"
#include "state/messenger_view_model.h"

namespace halvorn {

// The services alone, for whoever creates the state object itself (or fails to).
struct HeadlessServices {
    explicit HeadlessServices(Date wallStart = std::chrono::system_clock::now())
        : scheduler(wallStart) {}

    ManualScheduler scheduler;
    InMemoryClipboard clipboard{scheduler};
    StandInBiometricService biometrics;
};

// The services and a state object on them, its start-up done.
struct HeadlessMessenger : HeadlessServices {
    explicit HeadlessMessenger(Date wallStart = std::chrono::system_clock::now(),
                               MessengerViewModel::EngineFactory engineFactory = {})
        : HeadlessServices(wallStart),
          model(MessengerViewModel::create(scheduler, clipboard, biometrics,
                                           std::move(engineFactory))) {}

    std::shared_ptr<MessengerViewModel> model;
};

}  // namespace halvorn
