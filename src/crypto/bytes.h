// Byte strings, and the one container secrets are allowed to live in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace halvorn {

using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;

// Overwrites memory in a way the optimiser may not remove.
void secureWipe(void* data, std::size_t size) noexcept;

// Private keys and shared secrets. The bytes are wiped when the value dies or is
// overwritten; copying must be asked for explicitly (clone) so a secret is never
// duplicated by accident, and there is deliberately no stream operator.
class SecretBytes {
  public:
    SecretBytes() = default;
    explicit SecretBytes(std::size_t size) : bytes_(size, 0) {}
    explicit SecretBytes(ByteView data) : bytes_(data.begin(), data.end()) {}
    ~SecretBytes() { wipe(); }

    SecretBytes(const SecretBytes&) = delete;
    SecretBytes& operator=(const SecretBytes&) = delete;
    SecretBytes(SecretBytes&& other) noexcept : bytes_(std::move(other.bytes_)) {
        other.bytes_.clear();
    }
    SecretBytes& operator=(SecretBytes&& other) noexcept {
        if (this != &other) {
            wipe();
            bytes_ = std::move(other.bytes_);
            other.bytes_.clear();
        }
        return *this;
    }

    SecretBytes clone() const { return SecretBytes(view()); }

    std::uint8_t* data() noexcept { return bytes_.data(); }
    const std::uint8_t* data() const noexcept { return bytes_.data(); }
    std::size_t size() const noexcept { return bytes_.size(); }
    bool empty() const noexcept { return bytes_.empty(); }
    ByteView view() const noexcept { return {bytes_.data(), bytes_.size()}; }
    std::span<std::uint8_t> mutableView() noexcept { return {bytes_.data(), bytes_.size()}; }
    std::uint8_t& operator[](std::size_t i) noexcept { return bytes_[i]; }
    std::uint8_t operator[](std::size_t i) const noexcept { return bytes_[i]; }

    // For tests that compare a secret with a known answer.
    bool equals(ByteView other) const noexcept;

  private:
    void wipe() noexcept {
        if (!bytes_.empty()) secureWipe(bytes_.data(), bytes_.size());
    }
    std::vector<std::uint8_t> bytes_;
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
