// Random 128-bit identifiers for messages and attachments.
#pragma once

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace halvorn {

class Uuid {
  public:
    using Bytes16 = std::array<std::uint8_t, 16>;

    constexpr Uuid() = default;  // all zero: a placeholder, never generated
    explicit constexpr Uuid(const Bytes16& bytes) : bytes_(bytes) {}

    // A fresh version-4 (random) UUID from the system's CSPRNG.
    static Uuid random();
    // The 8-4-4-4-12 hexadecimal form, either case; anything else gives nothing.
    static std::optional<Uuid> fromString(std::string_view text);

    // The 8-4-4-4-12 upper-case hexadecimal form.
    std::string toString() const;
    const Bytes16& bytes() const { return bytes_; }

    friend constexpr auto operator<=>(const Uuid&, const Uuid&) = default;
    friend constexpr bool operator==(const Uuid&, const Uuid&) = default;

  private:
    Bytes16 bytes_{};
};

}  // namespace halvorn

template <>
struct std::hash<halvorn::Uuid> {
    std::size_t operator()(const halvorn::Uuid& id) const noexcept {
        std::size_t h = 0;
        for (std::uint8_t b : id.bytes()) h = h * 131 + b;
        return h;
    }
};
