// Byte strings, and the one container secrets are allowed to live in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace halvorn {

using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;

// Overwrites memory in a way the optimiser may not remove.
void secureWipe(void* data, std::size_t size) noexcept;

// Zeroes 64 KiB of the stack below the caller's frame: where the functions it called
// left their locals and the registers the compiler spilled, copies of secrets that no
// wipe of a named variable reaches. Every operation on secrets calls it as it ends.
void wipeStackBelow() noexcept;
inline constexpr std::size_t wipedStackBytes = 64 * 1024;

// Memory for secrets: from OpenSSL's secure heap when it is set up and has room, from
// ordinary memory otherwise; zeroed. Null for size 0. Throws std::bad_alloc.
void* allocateSecretMemory(std::size_t size);
// Wipes `size` bytes of memory from allocateSecretMemory, then frees it.
void releaseSecretMemory(void* data, std::size_t size) noexcept;

// Private keys and shared secrets. The bytes live in OpenSSL's secure heap (locked,
// excluded from core dumps, between guard pages) once the program has set it up (see
// secure_memory.h), and in ordinary memory otherwise or when it is full; either way
// they are wiped when the value dies or is overwritten. Copying must be asked for
// explicitly (clone) so a secret is never duplicated by accident, and there is
// deliberately no stream operator. The size is fixed at construction.
class SecretBytes {
  public:
    SecretBytes() = default;
    explicit SecretBytes(std::size_t size);  // zeroed
    explicit SecretBytes(ByteView data);
    ~SecretBytes() { release(); }

    SecretBytes(const SecretBytes&) = delete;
    SecretBytes& operator=(const SecretBytes&) = delete;
    SecretBytes(SecretBytes&& other) noexcept
        : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}
    SecretBytes& operator=(SecretBytes&& other) noexcept {
        if (this != &other) {
            release();
            data_ = std::exchange(other.data_, nullptr);
            size_ = std::exchange(other.size_, 0);
        }
        return *this;
    }

    SecretBytes clone() const { return SecretBytes(view()); }

    std::uint8_t* data() noexcept { return data_; }
    const std::uint8_t* data() const noexcept { return data_; }
    std::size_t size() const noexcept { return size_; }
    bool empty() const noexcept { return size_ == 0; }
    ByteView view() const noexcept { return {data_, size_}; }
    std::span<std::uint8_t> mutableView() noexcept { return {data_, size_}; }
    std::uint8_t& operator[](std::size_t i) noexcept { return data_[i]; }
    std::uint8_t operator[](std::size_t i) const noexcept { return data_[i]; }

    // For tests that compare a secret with a known answer.
    bool equals(ByteView other) const noexcept;

  private:
    void release() noexcept;
    std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
};

inline Bytes toBytes(std::string_view text) {
    return Bytes(text.begin(), text.end());
}
inline std::string toString(ByteView bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// Lower-case hexadecimal, for digests and test diagnostics (never for secrets).
std::string toHex(ByteView bytes);
Bytes fromHex(std::string_view hex);  // throws std::invalid_argument on bad input

}  // namespace halvorn
