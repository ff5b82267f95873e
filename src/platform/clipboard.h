// The system clipboard as the core sees it: one text item, optionally kept off the
// user's other devices and optionally removed after a lifetime. Whoever implements
// the lifetime must remove only what it put there: if anything was copied since,
// the newer content stays.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/scheduler.h"

namespace halvorn {

struct ClipboardItemOptions {
    // Not offered to the user's other devices (meaningless without a shared clipboard).
    bool localOnly = false;
    // Removed this long after being set, unless replaced in the meantime.
    std::optional<std::chrono::seconds> expiresAfter;
};

class Clipboard {
  public:
    virtual ~Clipboard() = default;
    // Replaces the clipboard's contents with one text item.
    virtual void setText(std::string text, ClipboardItemOptions options) = 0;
    // The text it holds now, or nothing.
    virtual std::optional<std::string> text() const = 0;
    // Removes the item we placed last, if the clipboard still holds it: whatever was
    // copied since, here or in another application, stays.
    virtual void removeOurItem() = 0;
    // Empties the clipboard, whoever filled it.
    virtual void clear() = 0;
};

// A process-local clipboard whose expiry runs on a Scheduler: the headless driver's
// clipboard and the tests' one. The scheduler must outlive it.
class InMemoryClipboard final : public Clipboard {
  public:
    explicit InMemoryClipboard(Scheduler& scheduler) : scheduler_(scheduler) {}
    ~InMemoryClipboard() override;
    InMemoryClipboard(const InMemoryClipboard&) = delete;
    InMemoryClipboard& operator=(const InMemoryClipboard&) = delete;

    void setText(std::string text, ClipboardItemOptions options) override;
    std::optional<std::string> text() const override { return text_; }
    void removeOurItem() override;
    // Empties it, as another application taking the clipboard would.
    void clear() override;

    // Another application's copy: not ours, so removeOurItem leaves it.
    void copyFromElsewhere(std::string text);

    // What the current item was set with (for inspection).
    bool isLocalOnly() const { return text_.has_value() && localOnly_; }
    std::optional<Scheduler::TimePoint> expiresAt() const { return expiresAt_; }

  private:
    void dropPendingExpiry();

    Scheduler& scheduler_;
    std::optional<std::string> text_;
    bool ours_ = false;
    bool localOnly_ = false;
    std::optional<Scheduler::TimePoint> expiresAt_;
    std::optional<Scheduler::TaskId> expiryTask_;
};

}  // namespace halvorn
