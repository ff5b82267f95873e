#include "platform/clipboard.h"

#include <utility>

namespace halvorn {

InMemoryClipboard::~InMemoryClipboard() { dropPendingExpiry(); }

void InMemoryClipboard::dropPendingExpiry() {
    if (expiryTask_) scheduler_.cancel(*std::exchange(expiryTask_, std::nullopt));
    expiresAt_.reset();
}

void InMemoryClipboard::setText(std::string text, ClipboardItemOptions options) {
    dropPendingExpiry();
    const std::uint64_t item = ++generation_;
    text_ = std::move(text);
    localOnly_ = options.localOnly;
    if (options.expiresAfter) {
        expiresAt_ = scheduler_.now() + *options.expiresAfter;
        expiryTask_ = scheduler_.runAfter(*options.expiresAfter, [this, item] {
            expiryTask_.reset();
            // Only our own item expires; a newer copy belongs to whoever made it.
            if (generation_ != item) return;
            text_.reset();
            localOnly_ = false;
            expiresAt_.reset();
        });
    }
}

void InMemoryClipboard::clear() {
    dropPendingExpiry();
    ++generation_;
    text_.reset();
    localOnly_ = false;
}

}  // namespace halvorn
