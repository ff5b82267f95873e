/*
 * Turns the private keys of a live engine into masked search patterns for a later memory scan. The
 * ML-KEM secret vector is sliced out of the decapsulation key, expressed in three byte layouts and
 * cut into pieces, while the X25519 and Ed25519 keys are exported through OpenSSL. The keys must
 * still be in the engine when this runs.
 */
#include "engine_secrets.h"

#include <openssl/evp.h>

#include <stdexcept>
#include <string>

#include "crypto/mlkem/mlkem1024.h"

namespace halvorn {
namespace {

using testing::kNeedleMask;
using testing::MaskedNeedle;

constexpr std::size_t kPolyBytes = 384;
constexpr std::size_t kPolys = 4;
constexpr std::size_t kPiece = 32;

// Masked 16-bit coefficient `value`, little-endian, at `at`.
void putMasked(std::vector<std::uint8_t>& out, std::size_t at, unsigned value) {
    out[at] = static_cast<std::uint8_t>((value & 0xFF) ^ kNeedleMask);
    out[at + 1] = static_cast<std::uint8_t>((value >> 8) ^ kNeedleMask);
}

// Short pieces let a partly overwritten copy still match where it survives. The label carries the
// byte offset, so 1536 bytes give 48 needles, [0] to [1504].
void addPieces(std::vector<MaskedNeedle>& needles, const std::string& label,
               const std::vector<std::uint8_t>& masked) {
    for (std::size_t at = 0; at + kPiece <= masked.size(); at += kPiece) {
        needles.push_back(MaskedNeedle::fromMasked(
            label + " [" + std::to_string(at) + "]",
            std::vector<std::uint8_t>(masked.begin() + static_cast<std::ptrdiff_t>(at),
                                      masked.begin() + static_cast<std::ptrdiff_t>(at + kPiece))));
    }
}

// Only bytes from `from` up to but not including `to` enter the needle: 1 and 31 keep the middle
// 30 of 32.
void addRawPrivate(std::vector<MaskedNeedle>& needles, const std::string& label, evp_pkey_st* key,
                   std::size_t from, std::size_t to) {
    SecretBytes raw(32);
    std::size_t length = raw.size();
    if (EVP_PKEY_get_raw_private_key(key, raw.data(), &length) != 1 || length != raw.size())
        throw std::runtime_error("cannot read the private key of " + label);
    needles.push_back(MaskedNeedle::fromSecret(label, raw.view().subspan(from, to - from)));
}

}  // namespace

std::vector<MaskedNeedle> SecretsProbe::privateKeyNeedles(const PQCryptoEngine& engine) {
    std::vector<MaskedNeedle> needles;
    const ByteView dk = engine.mlkemPrivateKey_.dk_.view();
    // The slices below rely on this length: s_hat is cut from the front, z from the end.
    if (dk.size() != mlkem::kDecapsulationKeyBytes) throw std::runtime_error("no ML-KEM key");
    const ByteView sHatBytes = dk.first(kPolys * kPolyBytes);

    std::vector<std::uint8_t> masked(sHatBytes.size());
    for (std::size_t i = 0; i < masked.size(); ++i)
        masked[i] = static_cast<std::uint8_t>(sHatBytes[i] ^ kNeedleMask);
    addPieces(needles, "ML-KEM s_hat bytes", masked);

    // ByteDecode12: two 12-bit values from every three bytes.
    std::vector<std::uint8_t> inOrder(kPolys * 256 * 2), split(kPolys * 256 * 2);
    for (std::size_t poly = 0; poly < kPolys; ++poly) {
        const ByteView bytes = sHatBytes.subspan(poly * kPolyBytes, kPolyBytes);
        for (std::size_t pair = 0; pair < 128; ++pair) {
            const unsigned b0 = bytes[3 * pair], b1 = bytes[3 * pair + 1], b2 = bytes[3 * pair + 2];
            // Bytes 34 12 AB give even = 0x1234 & 0xFFF = 0x234 and odd = 0x1 | 0xAB0 = 0xAB1.
            const unsigned even = (b0 | b1 << 8) & 0xFFF;
            const unsigned odd = (b1 >> 4 | b2 << 4) & 0xFFF;
            // Each polynomial takes 512 bytes. Pair 1 lands at 4 and 6 in order, but at 2 and 258
            // when split.
            const std::size_t base = poly * 512;
            putMasked(inOrder, base + 4 * pair, even);
            putMasked(inOrder, base + 4 * pair + 2, odd);
            putMasked(split, base + 2 * pair, even);
            putMasked(split, base + 256 + 2 * pair, odd);
        }
    }
    addPieces(needles, "ML-KEM s_hat coefficients", inOrder);
    addPieces(needles, "ML-KEM s_hat coefficients, split", split);
    needles.push_back(MaskedNeedle::fromSecret("ML-KEM z", dk.last(32)));

    addRawPrivate(needles, "X25519 private key", engine.x25519PrivateKey_.key_.get(), 1, 31);
    addRawPrivate(needles, "Ed25519 private key", engine.ed25519PrivateKey_.key_.get(), 0, 32);
    return needles;
}

}  // namespace halvorn
