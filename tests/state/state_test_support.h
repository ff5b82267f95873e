// A view model on the headless services (a manual clock, an in-memory clipboard, a
// stand-in biometric service), plus small helpers the state tests share.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "state/headless_messenger.h"

namespace halvorn::testing {

// 2025-03-14 10:20:30 UTC: a fixed start keeps dates reproducible.
inline const Date kWallStart =
    std::chrono::system_clock::time_point(std::chrono::seconds(1741947630));

inline std::string localHHmm(Date when) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
    std::tm local{};
    localtime_r(&seconds, &local);
    char buffer[8];
    std::strftime(buffer, sizeof buffer, "%H:%M", &local);
    return buffer;
}

// Records every change announced, for tests about observation.
struct ChangeLog {
    std::vector<MessengerViewModel::Change> changes;

    std::size_t count(MessengerViewModel::Field field) const {
        std::size_t n = 0;
        for (const auto& c : changes) n += c.field == field;
        return n;
    }
    std::size_t count(MessengerViewModel::ChatsChange kind) const {
        std::size_t n = 0;
        for (const auto& c : changes)
            n += c.field == MessengerViewModel::Field::chats && c.chatsChange == kind;
        return n;
    }
};

class ViewModelTest : public ::testing::Test, protected HeadlessMessenger {
  protected:
    ViewModelTest() : HeadlessMessenger(kWallStart) {}

    const ChatThread& chat(const std::string& id) const {
        for (const auto& c : model->chats())
            if (c.id == id) return c;
        ADD_FAILURE() << "no conversation " << id;
        static const ChatThread none;
        return none;
    }
    const ChatMessage& lastMessage(const std::string& chatId) const {
        return chat(chatId).messages.back();
    }
    // Records announced changes from now on.
    ChangeLog& recordChanges() {
        recording = model->addObserver(
            [this](const MessengerViewModel::Change& c) { log.changes.push_back(c); });
        return log;
    }
    ChangeLog log;
    MessengerViewModel::Subscription recording;
};

}  // namespace halvorn::testing
