/*
 * Holds one text item in memory with a flag for whether setText() put it there, and ties it to at
 * most one scheduled expiry, which each replacement or clear cancels before the text changes.
 */
#include "platform/clipboard.h"

#include <utility>

namespace halvorn {

InMemoryClipboard::~InMemoryClipboard() {
    // The task captures `this`, so it must not outlive the object.
    dropPendingExpiry();
}

void InMemoryClipboard::dropPendingExpiry() {
    if (expiryTask_) scheduler_.cancel(*std::exchange(expiryTask_, std::nullopt));
    expiresAt_.reset();
}

void InMemoryClipboard::setText(std::string text, ClipboardItemOptions options) {
    dropPendingExpiry();
    text_ = std::move(text);
    ours_ = true;
    localOnly_ = options.localOnly;
    if (options.expiresAfter) {
        const Scheduler::Duration lifetime = toSchedulerDuration(*options.expiresAfter);
        expiresAt_ = deadlineAfter(scheduler_.now(), lifetime);
        // A newer item or a clear cancels this, so it only ever empties its own item.
        expiryTask_ = scheduler_.runAfter(lifetime, [this] {
            // This task is already running, so its id is dropped before a later call could cancel
            // it.
            expiryTask_.reset();
            text_.reset();
            ours_ = false;
            localOnly_ = false;
            expiresAt_.reset();
        });
    }
}

void InMemoryClipboard::removeOurItem() {
    if (ours_) clear();
}

void InMemoryClipboard::clear() {
    dropPendingExpiry();
    text_.reset();
    ours_ = false;
    localOnly_ = false;
}

void InMemoryClipboard::copyFromElsewhere(std::string text) {
    clear();
    text_ = std::move(text);
}

}  // namespace halvorn
