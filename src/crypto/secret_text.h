// Text as secret as a key: a message opened from an envelope on its way to the screen.
// Its bytes live where SecretBytes's do (the secure heap when there is room) and are
// wiped whenever the text lets go of them: when it grows into a larger buffer, is
// overwritten, moved from or destroyed. An ordinary std::string leaves every buffer it
// ever used on the heap as it was, and short ones inside the object itself.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

#include "crypto/bytes.h"

namespace halvorn {

// Hands out secret memory and wipes it on the way back.
template <class T>
struct SecretAllocator {
    using value_type = T;
    SecretAllocator() noexcept = default;
    template <class U>
    SecretAllocator(const SecretAllocator<U>&) noexcept {}
    T* allocate(std::size_t n) { return static_cast<T*>(allocateSecretMemory(n * sizeof(T))); }
    void deallocate(T* p, std::size_t n) noexcept { releaseSecretMemory(p, n * sizeof(T)); }
    friend bool operator==(const SecretAllocator&, const SecretAllocator&) noexcept { return true; }
};

// Like SecretBytes: copied only when asked (clone), and never printed.
class SecretText {
  public:
    SecretText() = default;
    explicit SecretText(std::string_view text) { append(text); }
    ~SecretText() { wipeStorage(); }

    SecretText(SecretText&& other) noexcept : text_(std::move(other.text_)) { other.wipeStorage(); }
    SecretText& operator=(SecretText&& other) noexcept {
        if (this != &other) {
            wipeStorage();
            text_ = std::move(other.text_);
            other.wipeStorage();
        }
        return *this;
    }
    SecretText(const SecretText&) = delete;
    SecretText& operator=(const SecretText&) = delete;

    SecretText clone() const { return SecretText(view()); }

    std::string_view view() const noexcept { return text_; }
    const char* data() const noexcept { return text_.data(); }
    std::size_t size() const noexcept { return text_.size(); }
    bool empty() const noexcept { return text_.empty(); }

    void reserve(std::size_t size) { text_.reserve(size < kFirstCapacity ? kFirstCapacity : size); }
    SecretText& append(std::string_view text) {
        // Never in the string's inline buffer: a text that outgrows it leaves its first
        // bytes behind in the object, where no wipe of the buffer in use reaches.
        if (text_.capacity() < kFirstCapacity) text_.reserve(kFirstCapacity);
        text_.append(text);
        return *this;
    }

    friend bool operator==(const SecretText& a, std::string_view b) noexcept {
        return a.view() == b;
    }

  private:
    // More than any standard library keeps inline.
    static constexpr std::size_t kFirstCapacity = 32;

    void wipeStorage() noexcept {
        // The buffer in use, whichever it is (the allocator wipes a released one).
        secureWipe(text_.data(), text_.capacity());
    }

    std::basic_string<char, std::char_traits<char>, SecretAllocator<char>> text_;
};

}  // namespace halvorn
