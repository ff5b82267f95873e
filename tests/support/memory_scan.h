// Searches this process's own writable memory (every writable mapping, read through
// /proc/self/mem) for byte strings it should no longer hold: keys after they were
// dropped, texts after they were wiped.
//
// The searcher must not find its own copies, so needles are kept masked (every byte
// XOR 0xFF) from the moment they are taken and are compared masked; the buffer the
// memory is read into is left out of the search.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace halvorn::testing {

inline constexpr std::uint8_t kNeedleMask = 0xFF;

class MaskedNeedle {
  public:
    // Masks `secret` on the way in; the unmasked bytes are never stored.
    static MaskedNeedle fromSecret(std::string label, std::span<const std::uint8_t> secret);
    // Takes bytes that are already masked.
    static MaskedNeedle fromMasked(std::string label, std::vector<std::uint8_t> masked);

    const std::string& label() const { return label_; }
    const std::vector<std::uint8_t>& masked() const { return masked_; }

  private:
    std::string label_;
    std::vector<std::uint8_t> masked_;
};

// Masks a text written in the test's source, at compile time, so the program's
// read-only data holds only the masked form.
template <std::size_t N>
struct MaskedLiteral {
    std::uint8_t bytes[N - 1];
    consteval MaskedLiteral(const char (&text)[N]) : bytes{} {
        for (std::size_t i = 0; i + 1 < N; ++i)
            bytes[i] = static_cast<std::uint8_t>(static_cast<std::uint8_t>(text[i]) ^ kNeedleMask);
    }
    std::span<const std::uint8_t> masked() const { return {bytes, N - 1}; }
};

struct MemoryHit {
    std::string needle;  // its label
    std::uintptr_t address;
    std::string mapping;  // the mapping's name in /proc/self/maps ("[heap]", a file, or "")
};

// Every place where one of the needles occurs in a writable mapping of this process.
// Needles must be at least 8 bytes long.
std::vector<MemoryHit> findInWritableMemory(const std::vector<MaskedNeedle>& needles);

// "label at 0x... in [heap]", one a line, for a failure message.
std::string describe(const std::vector<MemoryHit>& hits);

// Whether a whole-memory scan can work here: not under AddressSanitizer, whose shadow
// reserves terabytes of writable address space.
bool memoryScanSupported();

}  // namespace halvorn::testing
