/*
 * Builds a device identity from three freshly generated key pairs, writes and parses contact
 * bundles, and seals and opens messages as hybrid cells. Sealing turns an ML-KEM-1024 secret and
 * an ephemeral X25519 secret into one AEAD key, encrypts a fixed-size block and adds a
 * proof-of-work stamp. Opening recovers the same two secrets with the engine's private keys and
 * then reads the message out of the block. Both directions go through deriveCellKey, so a change
 * to its inputs has to reach both. The constructor fills the identity once, and the const methods
 * afterwards only read it and the keys.
 */
#include "crypto/pq_crypto_engine.h"

#include <array>
#include <chrono>
#include <cstdio>

#include "crypto/base64.h"
#include "crypto/image/image_strip.h"
#include "crypto/proof_of_work.h"
#include "crypto/text.h"

namespace halvorn {
namespace {

// Exactly 32 characters, without 1, b, i and o. Because 32 divides 256, reducing a uniform byte
// modulo 32 favours no character.
constexpr std::string_view kAccountIdAlphabet = "023456789acdefghjklmnpqrstuvwxyz";
constexpr std::string_view kAccountIdLabel = "halvorn-v1/identity/account-id";
constexpr std::string_view kSafetyNumberLabel = "halvorn-v1/safety-number";
constexpr std::string_view kSelfRootTag = "self-root";
// Sealing and opening both derive the cell key under this string, so changing it makes existing
// cells impossible to open.
constexpr std::string_view kHkdfInfo = "halvorn-v1/hybrid-cell";
constexpr std::string_view kPowLabel = "halvorn-v1/pow";

// Looked up by position, so moving a word changes the words a given digest yields.
constexpr std::array<std::string_view, 32> kRecoveryWords = {
    "lattice", "matrix",  "cipher", "entropy", "sphinx", "quorum", "obsidian", "vector",
    "quantum", "beacon",  "silent", "harbor",  "prism",  "orbit",  "anchor",   "glacier",
    "frost",   "cascade", "signal", "epoch",   "shield", "vertex", "null",     "horizon",
    "velvet",  "zenith",  "argon",  "mercury", "cobalt", "photon", "ridge",    "amber"};

// Wipes the stack an operation on secrets used, once it is over (see wipeStackBelow).
// Declared first in the operation, so that it is the last thing to run on every way out.
struct StackWipeOnExit {
    // Declaring the copy constructor suppresses the implicit default one, so it has to be asked
    // for here.
    StackWipeOnExit() = default;
    StackWipeOnExit(const StackWipeOnExit&) = delete;
    StackWipeOnExit& operator=(const StackWipeOnExit&) = delete;
    ~StackWipeOnExit() { wipeStackBelow(); }
};

// The view borrows the characters without copying them and must not outlive the string behind it.
ByteView bytesOf(std::string_view s) {
    return ByteView(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
}

std::string hexPrefix(const crypto::Digest512& d) {
    return toHex(ByteView(d.data(), 4));
}

// HKDF over Kx ‖ Km ‖ ephemeral public key, no salt.
SecretBytes deriveCellKey(const SecretBytes& kx, const SecretBytes& km, ByteView ephemeralPublic) {
    // Sized once for the three parts, 32 + 32 + 32 = 96 bytes for a cell. The order is part of the
    // format: swapping kx and km on one side would give a different key and the tag check would
    // fail.
    SecretBytes ikm(kx.size() + km.size() + ephemeralPublic.size());
    std::size_t at = 0;
    for (std::size_t i = 0; i < kx.size(); ++i) ikm[at++] = kx[i];
    for (std::size_t i = 0; i < km.size(); ++i) ikm[at++] = km[i];
    for (std::uint8_t b : ephemeralPublic) ikm[at++] = b;
    return crypto::hkdfSha512(ikm.view(), bytesOf(kHkdfInfo), 32);
}

}  // namespace

// ---- construction and identity --------------------------------------------------------

PQCryptoEngine::PQCryptoEngine()
    : mlkemPrivateKey_(crypto::MLKEM1024PrivateKey::generate()),
      x25519PrivateKey_(),
      ed25519PrivateKey_() {
    // The key generations above are over; what they left on the stack goes now.
    const StackWipeOnExit wipeStack;
    HybridIdentity id;
    // The identity is assembled in a local and moved into identity_ at the end.
    id.mlkemPublicKey = mlkemPrivateKey_.publicKey().rawRepresentation();
    const auto& x = x25519PrivateKey_.publicKey().rawRepresentation();
    id.x25519PublicKey.assign(x.begin(), x.end());
    const auto& e = ed25519PrivateKey_.publicKeyRaw();
    id.ed25519PublicKey.assign(e.begin(), e.end());

    crypto::Sha512 sha;
    // The order of the two keys determines the account ID. Both have fixed lengths, 32 and 1568
    // bytes, so the boundary between them is unambiguous without a separator.
    sha.update(kAccountIdLabel).update(id.ed25519PublicKey).update(id.mlkemPublicKey);
    const crypto::Digest512 digest = sha.finalize();

    id.accountId = encodeAccountId(digest);
    Bytes localKey = id.mlkemPublicKey;
    localKey.insert(localKey.end(), id.x25519PublicKey.begin(), id.x25519PublicKey.end());
    id.safetyNumber = deriveSafetyNumber(localKey, bytesOf(kSelfRootTag));
    id.recoveryWords = generateRecoveryWords(digest);
    identity_ = std::move(id);
}

std::string PQCryptoEngine::encodeAccountId(ByteView digest) {
    std::string out = "hvn1";
    // Each character takes the low five bits of one digest byte: 75 % 32 = 11 selects 'd'. A
    // digest under 38 bytes gives a shorter ID instead of reading past its end.
    for (std::size_t i = 0; i < 38 && i < digest.size(); ++i) {
        out.push_back(kAccountIdAlphabet[digest[i] % 32]);
    }
    return out;
}

std::string PQCryptoEngine::deriveSafetyNumber(ByteView localKey, ByteView peerTag) {
    crypto::Sha512 sha;
    sha.update(kSafetyNumberLabel).update(localKey).update(peerTag);
    crypto::Digest512 h = sha.finalize();
    std::string out;
    // 60 digits plus 11 separators.
    out.reserve(71);
    for (int block = 0; block < 12; ++block) {
        // Each block rehashes the previous digest, so the twelve groups form a chain and cannot be
        // computed out of order. The first four bytes are read as a little-endian number and
        // reduced to five digits: a7 86 01 00 is 100007, which prints as "00007" thanks to the
        // zero padding.
        h = crypto::Sha512::hash(h);
        const std::uint32_t v = std::uint32_t{h[0]} | std::uint32_t{h[1]} << 8 |
                                std::uint32_t{h[2]} << 16 | std::uint32_t{h[3]} << 24;
        char digits[6];
        std::snprintf(digits, sizeof digits, "%05u", static_cast<unsigned>(v % 100000));
        if (block == 6) {
            out.push_back('\n');
        } else if (block > 0) {
            out.push_back(' ');
        }
        out.append(digits, 5);
    }
    return out;
}

std::vector<std::string> PQCryptoEngine::generateRecoveryWords(ByteView digest) {
    std::vector<std::string> words;
    // Without this, the index below would take a remainder by zero.
    if (digest.empty()) return words;
    words.reserve(24);
    for (std::size_t i = 0; i < 24; ++i) {
        // A digest shorter than 24 bytes is reused from its start. The 7 * i term makes a repeated
        // byte pick different words at different positions, since 7 and 32 share no factor. For
        // example, byte 200 at i = 3 gives 221 % 32 = 29, "photon".
        const std::size_t b = digest[i % digest.size()];
        words.emplace_back(kRecoveryWords[(b + 7 * i) % 32]);
    }
    return words;
}

// ---- contact bundles ------------------------------------------------------------------

std::string PQCryptoEngine::exportContactBundle(std::string_view alias) const {
    std::string out(contactBundlePrefix);
    out += identity_.accountId;
    out += ':';
    out += base64Encode(identity_.mlkemPublicKey);
    out += ':';
    out += base64Encode(identity_.x25519PublicKey);
    out += ':';
    // Base64 keeps a colon inside the alias from being taken for a field separator by
    // parseContactInput.
    out += base64Encode(bytesOf(alias));
    return out;
}

ParsedContactBundle PQCryptoEngine::parseContactInput(std::string_view input) {
    if (input.size() > maxContactInputBytes) throw PQCryptoError::invalidContactFormat();
    const std::string_view trimmedInput = text::trimmed(input);
    if (trimmedInput.starts_with(contactBundlePrefix)) {
        // Account ID, ML-KEM key, X25519 key, alias; the fifth piece keeps whatever
        // follows, unsplit and ignored.
        std::array<std::string_view, 5> pieces;
        std::size_t pieceCount = 0;
        std::string_view rest = trimmedInput.substr(contactBundlePrefix.size());
        for (;;) {
            // Splitting stops once four pieces are taken, so "a:b:c:d:e:f" ends with "e:f" as the
            // fifth piece and the array cannot overflow.
            if (pieceCount == pieces.size() - 1) {
                pieces[pieceCount++] = rest;
                break;
            }
            const std::size_t colon = rest.find(':');
            // When no colon is left, substr with npos takes the whole remainder, and the loop ends
            // on the next line.
            pieces[pieceCount++] = rest.substr(0, colon);
            if (colon == std::string_view::npos) break;
            rest.remove_prefix(colon + 1);
        }
        // Three pieces are enough because the alias is optional.
        if (pieceCount < 3 || !pieces[0].starts_with("hvn1")) {
            throw PQCryptoError::invalidContactFormat();
        }
        const auto mlkemRaw = base64Decode(pieces[1]);
        const auto x25519Raw = base64Decode(pieces[2]);
        if (!mlkemRaw || !x25519Raw) throw PQCryptoError::invalidContactFormat();

        ParsedContactBundle parsed;
        // The key constructors check the decoded bytes, so valid Base64 holding a wrong key
        // surfaces as PrimitiveError rather than as a format error.
        parsed.mlkemPublicKey.emplace(*mlkemRaw);
        parsed.x25519PublicKey.emplace(*x25519Raw);
        if (pieceCount >= 4) {
            // An alias that does not decode or is blank is dropped without rejecting the bundle.
            if (const auto aliasRaw = base64Decode(pieces[3])) {
                const std::string decoded = text::decodeUtf8Lossy(*aliasRaw);
                const std::string_view alias = text::trimmed(decoded);
                if (!alias.empty()) parsed.suggestedAlias = std::string(alias);
            }
        }
        parsed.accountId = std::string(pieces[0]);
        parsed.rawBundle = std::string(trimmedInput);
        return parsed;
    }
    // A bare account ID carries no keys, so both key members stay empty.
    if (trimmedInput.starts_with("hvn1") && text::graphemeCount(trimmedInput, 14) >= 14) {
        ParsedContactBundle parsed;
        parsed.accountId = std::string(trimmedInput);
        return parsed;
    }
    throw PQCryptoError::invalidContactFormat();
}

// ---- sealed cells ---------------------------------------------------------------------

HybridSealedCell PQCryptoEngine::sealHybridCell(
    std::string_view plaintext, const std::optional<crypto::MLKEM1024PublicKey>& peerMlkemPublicKey,
    const std::optional<crypto::X25519PublicKey>& peerX25519PublicKey) const {
    const StackWipeOnExit wipeStack;
    // Each absent peer key is replaced on its own. With both absent, the cell is sealed to this
    // engine, whose openHybridCell can then open it.
    const crypto::MLKEM1024PublicKey& mlkemKey =
        peerMlkemPublicKey ? *peerMlkemPublicKey : mlkemPrivateKey_.publicKey();
    const crypto::X25519PublicKey& x25519Key =
        peerX25519PublicKey ? *peerX25519PublicKey : x25519PrivateKey_.publicKey();

    // Encapsulation and the ephemeral key are fresh for each cell, so two cells with the same text
    // still get different AEAD keys.
    crypto::MLKEMEncapsulationResult kem = mlkemKey.encapsulate();
    const crypto::X25519PrivateKey ephemeral;
    const SecretBytes kx = ephemeral.sharedSecretFromKeyAgreement(x25519Key);
    const auto& ephemeralPublic = ephemeral.publicKey().rawRepresentation();
    const SecretBytes aeadKey = deriveCellKey(kx, kem.sharedSecret, ephemeralPublic);

    if (plaintext.size() > maxMessageBytes) throw PQCryptoError::invalidCellSize();

    // The block has the same size whatever the message length, so the ciphertext length does not
    // reveal it. The length goes in front, big-endian: a 300-byte message starts with 00 00 01 2c
    // and its text begins at offset 4.
    SecretBytes block(paddedBlockBytes);
    const auto n = static_cast<std::uint32_t>(plaintext.size());
    block[0] = static_cast<std::uint8_t>(n >> 24);
    block[1] = static_cast<std::uint8_t>(n >> 16);
    block[2] = static_cast<std::uint8_t>(n >> 8);
    block[3] = static_cast<std::uint8_t>(n);
    for (std::size_t i = 0; i < plaintext.size(); ++i)
        block[4 + i] = static_cast<std::uint8_t>(plaintext[i]);

    const crypto::chachapoly::SealedBox box =
        crypto::chachapoly::seal(block.view(), aeadKey.view());
    // The ciphertext is as long as the block, 10192 bytes, so its first 64 bytes exist even for an
    // empty message. The stamp feeds into neither the key nor the ciphertext.
    const PoWStamp stamp = computeLocalPoWStamp(ByteView(box.ciphertext.data(), 64));

    HybridSealedCell cell;
    cell.cellSizeBytes = cellSizeBytes;
    cell.mlkemCiphertextBytes = static_cast<std::int64_t>(kem.encapsulated.size());
    cell.x25519EphemeralBytes = static_cast<std::int64_t>(ephemeralPublic.size());
    cell.mlkemCiphertextBase64 = base64Encode(kem.encapsulated);
    cell.x25519EphemeralPublicKeyBase64 = base64Encode(ephemeralPublic);
    cell.aeadCombinedBase64 = base64Encode(box.combined());
    cell.powElapsedMs = stamp.elapsedMs;
    cell.powDigestHexPrefix = stamp.digestHexPrefix;
    return cell;
}

SecretText PQCryptoEngine::openHybridCell(const HybridSealedCell& cell) const {
    const StackWipeOnExit wipeStack;
    const auto ciphertext = base64Decode(cell.mlkemCiphertextBase64);
    const auto ephemeralRaw = base64Decode(cell.x25519EphemeralPublicKeyBase64);
    const auto combined = base64Decode(cell.aeadCombinedBase64);
    if (!ciphertext || !ephemeralRaw || !combined) throw PQCryptoError::invalidSealedEnvelope();

    // A well-formed ciphertext made for another key raises no error here: it yields an unrelated
    // secret, and the mismatch only shows when the tag check in open fails.
    const SecretBytes km = mlkemPrivateKey_.decapsulate(*ciphertext);
    const crypto::X25519PublicKey ephemeral(*ephemeralRaw);
    const SecretBytes kx = x25519PrivateKey_.sharedSecretFromKeyAgreement(ephemeral);
    const SecretBytes aeadKey = deriveCellKey(kx, km, *ephemeralRaw);

    const auto box = crypto::chachapoly::SealedBox::fromCombined(*combined);
    // The length field is interpreted only after the tag has been verified, because open throws
    // otherwise.
    const SecretBytes block = crypto::chachapoly::open(box, aeadKey.view());
    return messageFromPaddedBlock(block.view());
}

SecretText PQCryptoEngine::messageFromPaddedBlock(ByteView block) {
    // Has to come first: with fewer than four bytes, the subtraction further down would wrap
    // around to a huge value.
    if (block.size() < 4) throw PQCryptoError::invalidSealedEnvelope();
    const std::uint64_t n = std::uint64_t{block[0]} << 24 | std::uint64_t{block[1]} << 16 |
                            std::uint64_t{block[2]} << 8 | std::uint64_t{block[3]};
    // Compare against what is left rather than computing n + 4, which a length near
    // 2^32 would overflow in 32-bit arithmetic.
    if (block.size() - 4 < n) throw PQCryptoError::invalidSealedEnvelope();
    SecretText message;
    // Decoded straight into the SecretText, with no ordinary string in between.
    text::appendUtf8Lossy(block.subspan(4, static_cast<std::size_t>(n)), message);
    return message;
}

PoWStamp PQCryptoEngine::computeLocalPoWStamp(ByteView challenge) {
    const auto start = std::chrono::steady_clock::now();
    Bytes base(kPowLabel.begin(), kPowLabel.end());
    base.insert(base.end(), challenge.begin(), challenge.end());
    // Without a qualifying nonce the digest is that of the last one tried.
    const crypto::pow::Outcome outcome = crypto::pow::search(
        base, static_cast<std::uint32_t>(powMaxAttempts), crypto::pow::defaultPath());
    std::string prefix = hexPrefix(outcome.digest);

    const auto elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    PoWStamp stamp;
    stamp.elapsedMs = static_cast<std::int64_t>(elapsed * 1000.0);
    // The conversion truncates, so a search of 0.4 ms would be recorded as 0; the floor makes it
    // 1.
    if (stamp.elapsedMs < 1) stamp.elapsedMs = 1;
    stamp.digestHexPrefix = std::move(prefix);
    return stamp;
}

// ---- images ---------------------------------------------------------------------------

Bytes PQCryptoEngine::stripImageMetadata(ByteView imageData) {
    // The qualification is needed: the member of the same name hides the free function, and an
    // unqualified call would recurse without end.
    return halvorn::stripImageMetadata(imageData);
}

}  // namespace halvorn
