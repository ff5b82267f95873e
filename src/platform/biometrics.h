// Biometric authentication as the vault needs it. The contract every implementation
// keeps: the caller asks isAvailable() first and prompts only when it says yes;
// evaluate() shows the system prompt with the caller's reason text and later calls
// `reply` exactly once, on the main thread, with true only for a positive answer
// (cancel, fallback, failure and errors are all false). Where no such service exists
// the implementation reports itself unavailable.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace halvorn {

class BiometricService {
  public:
    using Reply = std::function<void(bool approved)>;

    virtual ~BiometricService() = default;
    // Hardware present, a biometric enrolled, not locked out.
    virtual bool isAvailable() = 0;
    virtual void evaluate(std::string_view reason, Reply reply) = 0;
};

// A stand-in with a fixed answer, for the headless driver and the tests. With
// holdReplies set, prompts stay open until answerPending() is called, which shows
// what happens while a prompt is up.
class StandInBiometricService final : public BiometricService {
  public:
    enum class Mode { unavailable, approve, deny };

    explicit StandInBiometricService(Mode mode = Mode::unavailable) : mode_(mode) {}

    void setMode(Mode mode) { mode_ = mode; }
    Mode mode() const { return mode_; }
    void setHoldReplies(bool hold) { holdReplies_ = hold; }

    bool isAvailable() override { return mode_ != Mode::unavailable; }
    void evaluate(std::string_view reason, Reply reply) override {
        reasons_.emplace_back(reason);
        if (holdReplies_) {
            pending_.push_back(std::move(reply));
            return;
        }
        reply(mode_ == Mode::approve);
    }

    // Answers every open prompt, oldest first.
    void answerPending(bool approved) {
        auto replies = std::move(pending_);
        pending_.clear();
        for (auto& reply : replies) reply(approved);
    }

    // The reason texts of every prompt shown so far.
    const std::vector<std::string>& promptReasons() const { return reasons_; }
    std::size_t pendingCount() const { return pending_.size(); }

  private:
    Mode mode_;
    bool holdReplies_ = false;
    std::vector<std::string> reasons_;
    std::vector<Reply> pending_;
};

}  // namespace halvorn
