// Who keeps the state object alive: loops hold it weakly, a delivery strongly.
#include <gtest/gtest.h>

#include "state_test_support.h"

namespace halvorn::testing {
namespace {

using VM = MessengerViewModel;

struct Services : HeadlessServices {
    Services() : HeadlessServices(kWallStart) {}
};

TEST(Lifetime, TheLoopsAndToastsEndAtTheirNextTickOnceTheObjectIsGone) {
    Services s;
    auto model = VM::create(s.scheduler, s.clipboard, s.biometrics);
    model->showToast("bye");
    EXPECT_EQ(s.scheduler.pendingCount(), 3u);  // cover loop, expiry sweep, toast
    const std::weak_ptr<VM> weak = model;
    model.reset();
    EXPECT_TRUE(weak.expired());  // nothing keeps it: teardown cancelled nothing
    EXPECT_EQ(s.scheduler.pendingCount(), 3u);
    s.scheduler.advance(2.4);
    EXPECT_EQ(s.scheduler.pendingCount(), 0u);
}

TEST(Lifetime, ADeliveryKeepsTheObjectAliveUntilItEnds) {
    Services s;
    auto model = VM::create(s.scheduler, s.clipboard, s.biometrics);
    std::vector<std::string> answers;
    const VM::Subscription subscription =
        model->addObserver([&answers, raw = model.get()](const VM::Change& c) {
            if (c.chatsChange == VM::ChatsChange::messageInserted)
                answers.push_back(raw->thread(c.chatId)->messages.at(c.index).senderName);
        });
    model->sendMessage("still there?", "chat-elena");
    const std::weak_ptr<VM> weak = model;
    model.reset();
    s.scheduler.advance(3.0);
    EXPECT_FALSE(weak.expired());
    s.scheduler.advance(0.35);
    EXPECT_TRUE(weak.expired());
    EXPECT_EQ(answers, (std::vector<std::string>{"You", "Elena Vance"}));
}

TEST(Lifetime, ASchedulerTornDownMidDeliveryReleasesEverything) {
    // Run under the sanitizers this shows no leak: the sleeping delivery's frame, and
    // the object it holds, go with the scheduler.
    std::weak_ptr<VM> weak;
    {
        Services s;
        auto model = VM::create(s.scheduler, s.clipboard, s.biometrics);
        model->sendMessage("in flight", "chat-kaito");
        weak = model;
        model.reset();
        s.scheduler.advance(1.0);
        EXPECT_FALSE(weak.expired());
    }
    EXPECT_TRUE(weak.expired());
}

}  // namespace
}  // namespace halvorn::testing
