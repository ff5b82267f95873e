// Reads a lossless WebP bitstream (VP8L) far enough to count its entropy-code groups. The
// decoder builds lookup tables for every group before it decodes a pixel, and the count is
// written nowhere but in the "meta" image that maps blocks of pixels to groups: a file of
// 300 KB can declare 65536 groups and so hundreds of megabytes of tables.
//
// The walk consumes the transforms' own small images and the meta image, symbol by symbol.
// Only literal pixels can bring a group number the meta image has not used before (a
// back-reference or a colour-cache hit repeats an earlier pixel, and an empty cache answers
// 0), so nothing needs to be kept but the highest group seen.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "crypto/image/image_codecs.h"

namespace halvorn::image {
namespace {

class BitReader {
  public:
    explicit BitReader(ByteView data) : data_(data) {}

    std::uint32_t bit() {
        if (position_ >= data_.size() * 8) {
            overrun_ = true;
            return 0;
        }
        const std::uint32_t byte = data_[position_ >> 3];
        const std::uint32_t value = (byte >> (position_ & 7)) & 1u;
        ++position_;
        return value;
    }

    // Least significant bit first.
    std::uint32_t bits(unsigned count) {
        std::uint32_t value = 0;
        for (unsigned i = 0; i < count; ++i) value |= bit() << i;
        return value;
    }

    bool overrun() const { return overrun_; }

  private:
    ByteView data_;
    std::size_t position_ = 0;
    bool overrun_ = false;
};

constexpr unsigned kMaxCodeLength = 15;

// A canonical prefix code, decoded a bit at a time (codes are stored first bit first).
class PrefixCode {
  public:
    // False unless the lengths make a complete code, or name exactly one symbol (which then
    // takes no bits at all).
    bool build(const std::vector<std::uint8_t>& lengths) {
        counts_.fill(0);
        symbols_.clear();
        single_ = -1;
        std::size_t used = 0, last = 0;
        for (std::size_t s = 0; s < lengths.size(); ++s) {
            if (lengths[s] == 0) continue;
            if (lengths[s] > kMaxCodeLength) return false;
            ++counts_[lengths[s]];
            ++used;
            last = s;
        }
        if (used == 0) return false;
        if (used == 1) {
            single_ = static_cast<int>(last);
            return true;
        }
        std::int64_t open = 1;
        for (unsigned length = 1; length <= kMaxCodeLength; ++length) {
            open = 2 * open - counts_[length];
            if (open < 0) return false;
        }
        if (open != 0) return false;
        for (unsigned length = 1; length <= kMaxCodeLength; ++length) {
            for (std::size_t s = 0; s < lengths.size(); ++s) {
                if (lengths[s] == length) symbols_.push_back(static_cast<std::uint16_t>(s));
            }
        }
        return true;
    }

    std::uint32_t decode(BitReader& in) const {
        if (single_ >= 0) return static_cast<std::uint32_t>(single_);
        std::int64_t code = 0, first = 0, index = 0;
        for (unsigned length = 1; length <= kMaxCodeLength; ++length) {
            code |= in.bit();
            const std::int64_t count = counts_[length];
            if (code - first < count)
                return symbols_[static_cast<std::size_t>(index + code - first)];
            index += count;
            first = (first + count) << 1;
            code <<= 1;
        }
        return 0;  // unreachable for a complete code
    }

  private:
    std::array<std::int64_t, kMaxCodeLength + 1> counts_{};
    std::vector<std::uint16_t> symbols_;
    int single_ = -1;
};

bool readCode(BitReader& in, unsigned alphabet, PrefixCode& code) {
    std::vector<std::uint8_t> lengths(alphabet, 0);
    if (in.bit()) {
        // One or two symbols, each a one-bit code (or no bits, when there is one).
        const bool two = in.bit() != 0;
        const std::uint32_t first = in.bits(in.bit() ? 8 : 1);
        if (first < alphabet) lengths[first] = 1;
        if (two) {
            const std::uint32_t second = in.bits(8);
            if (second < alphabet) lengths[second] = 1;
        }
        return !in.overrun() && code.build(lengths);
    }
    // The code lengths are themselves prefix-coded, with codes 16-18 repeating.
    static constexpr std::uint8_t kOrder[19] = {17, 18, 0, 1,  2,  3,  4,  5,  16, 6,
                                                7,  8,  9, 10, 11, 12, 13, 14, 15};
    std::vector<std::uint8_t> lengthLengths(19, 0);
    const std::uint32_t listed = in.bits(4) + 4;
    for (std::uint32_t i = 0; i < listed; ++i) {
        lengthLengths[kOrder[i]] = static_cast<std::uint8_t>(in.bits(3));
    }
    PrefixCode lengthCode;
    if (!lengthCode.build(lengthLengths)) return false;
    std::uint32_t remaining = alphabet;
    if (in.bit()) {
        remaining = 2 + in.bits(2 + 2 * in.bits(3));
        if (remaining > alphabet) return false;
    }
    std::size_t symbol = 0;
    std::uint8_t previous = 8;
    while (symbol < alphabet && remaining-- > 0) {
        const std::uint32_t c = lengthCode.decode(in);
        if (in.overrun()) return false;
        if (c < 16) {
            lengths[symbol++] = static_cast<std::uint8_t>(c);
            if (c != 0) previous = static_cast<std::uint8_t>(c);
            continue;
        }
        const std::uint32_t repeat = c == 16   ? 3 + in.bits(2)
                                     : c == 17 ? 3 + in.bits(3)
                                               : 11 + in.bits(7);
        if (symbol + repeat > alphabet) return false;
        for (std::uint32_t i = 0; i < repeat; ++i) lengths[symbol++] = c == 16 ? previous : 0;
    }
    return !in.overrun() && code.build(lengths);
}

// Lengths and distances of back-references: a prefix code, then extra bits.
std::uint32_t prefixValue(BitReader& in, std::uint32_t prefix) {
    if (prefix < 4) return prefix + 1;
    const std::uint32_t extra = (prefix - 2) >> 1;
    const std::uint32_t offset = (2 + (prefix & 1)) << extra;
    return offset + in.bits(extra) + 1;
}

std::uint64_t blocksAcross(std::uint64_t size, std::uint32_t bits) {
    return (size + (std::uint64_t{1} << bits) - 1) >> bits;
}

// An entropy-coded image without transforms or groups of its own: a colour cache, five
// codes, then `pixels` pixels. The highest group (red and green) of a literal goes into
// `highestGroup`.
bool readSubImage(BitReader& in, std::uint64_t pixels, std::uint32_t* highestGroup) {
    std::uint32_t cacheBits = 0;
    if (in.bit()) {
        cacheBits = in.bits(4);
        if (cacheBits < 1 || cacheBits > 11) return false;
    }
    const unsigned alphabets[5] = {256 + 24 + (cacheBits ? 1u << cacheBits : 0u), 256, 256, 256,
                                   40};
    PrefixCode codes[5];
    for (int i = 0; i < 5; ++i) {
        if (!readCode(in, alphabets[i], codes[i])) return false;
    }
    for (std::uint64_t done = 0; done < pixels;) {
        const std::uint32_t green = codes[0].decode(in);
        if (green < 256) {
            const std::uint32_t red = codes[1].decode(in);
            codes[2].decode(in);
            codes[3].decode(in);
            if (highestGroup && ((red << 8) | green) > *highestGroup) {
                *highestGroup = (red << 8) | green;
            }
            ++done;
        } else if (green < 256 + 24) {
            const std::uint32_t length = prefixValue(in, green - 256);
            prefixValue(in, codes[4].decode(in));
            if (length > pixels - done) return false;
            done += length;
        } else {
            ++done;  // from the colour cache
        }
        if (in.overrun()) return false;
    }
    return true;
}

}  // namespace

std::optional<std::uint32_t> losslessEntropyGroups(ByteView bitstream, std::uint32_t width,
                                                   std::uint32_t height, bool withHeader) {
    BitReader in(bitstream);
    if (withHeader) {
        if (in.bits(8) != 0x2F) return std::nullopt;
        width = in.bits(14) + 1;
        height = in.bits(14) + 1;
        in.bits(1);                                // alpha hint
        if (in.bits(3) != 0) return std::nullopt;  // version
    }
    std::uint64_t xsize = width;
    unsigned seen = 0;
    while (in.bit()) {
        const std::uint32_t type = in.bits(2);
        if (seen & (1u << type)) return std::nullopt;  // each transform at most once
        seen |= 1u << type;
        if (type == 0 || type == 1) {  // predictor, cross-colour: one value per block
            const std::uint32_t bits = in.bits(3) + 2;
            if (!readSubImage(in, blocksAcross(xsize, bits) * blocksAcross(height, bits),
                              nullptr)) {
                return std::nullopt;
            }
        } else if (type == 3) {  // colour indexing: a palette, then packed pixels
            const std::uint32_t colours = in.bits(8) + 1;
            if (!readSubImage(in, colours, nullptr)) return std::nullopt;
            xsize = blocksAcross(xsize, colours > 16 ? 0 : colours > 4 ? 1 : colours > 2 ? 2 : 3);
        }
    }
    if (in.bit()) {
        const std::uint32_t cacheBits = in.bits(4);
        if (cacheBits < 1 || cacheBits > 11) return std::nullopt;
    }
    if (!in.bit()) return in.overrun() ? std::nullopt : std::optional<std::uint32_t>(1);

    const std::uint32_t bits = in.bits(3) + 2;
    std::uint32_t highest = 0;
    if (!readSubImage(in, blocksAcross(xsize, bits) * blocksAcross(height, bits), &highest)) {
        return std::nullopt;
    }
    // The decoder sizes its tables by the highest group, or by the number of groups used
    // when that is far smaller: the highest plus one is never too few.
    return highest + 1;
}

}  // namespace halvorn::image
