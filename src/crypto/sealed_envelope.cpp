// Sealed envelopes: a sealed cell carried by hand as one line of text.
#include <nlohmann/json.hpp>

#include "crypto/base64.h"
#include "crypto/cell_json.h"
#include "crypto/pq_crypto_engine.h"
#include "crypto/text.h"

namespace halvorn {
namespace {

using Json = nlohmann::json;

// nlohmann's messages start with "[json.exception.<kind>.<id>] "; the rest is the
// part a person can use.
std::string readerMessage(const nlohmann::json::exception& e) {
    std::string what = e.what();
    if (const auto close = what.find("] ");
        what.starts_with("[json.exception") && close != std::string::npos) {
        // Drops everything through the "] ", so "[json.exception.type_error.316] invalid" becomes
        // "invalid"; a text without that opening is returned whole.
        what.erase(0, close + 2);
    }
    return what;
}

}  // namespace

// Fills an ordered_json, which keeps insertion order, so the keys come out in the order assigned
// here rather than sorted by name.
std::string PQCryptoEngine::cellToJson(const HybridSealedCell& cell) {
    nlohmann::ordered_json j;
    j["cellSizeBytes"] = cell.cellSizeBytes;
    j["mlkemCiphertextBytes"] = cell.mlkemCiphertextBytes;
    j["x25519EphemeralBytes"] = cell.x25519EphemeralBytes;
    j["mlkemCiphertextBase64"] = cell.mlkemCiphertextBase64;
    j["x25519EphemeralPublicKeyBase64"] = cell.x25519EphemeralPublicKeyBase64;
    j["aeadCombinedBase64"] = cell.aeadCombinedBase64;
    j["powElapsedMs"] = cell.powElapsedMs;
    j["powDigestHexPrefix"] = cell.powDigestHexPrefix;
    std::string compact;
    try {
        // dump() throws when a string holds invalid UTF-8; the catch turns that into a JsonError.
        compact = j.dump();
    } catch (const nlohmann::json::exception& e) {
        throw JsonError("The sealed cell could not be written: " + readerMessage(e));
    }
    // A solidus only ever occurs inside strings here (Base64), so escaping every one
    // keeps the document valid.
    std::string out;
    // Leaves one sixteenth of headroom for the added backslashes; more of them than that only
    // costs a reallocation.
    out.reserve(compact.size() + compact.size() / 16);
    for (char c : compact) {
        // "a/b" is written as "a\/b", which a JSON parser reads back as "a/b", so cellFromJson
        // recovers the same Base64.
        if (c == '/') out.push_back('\\');
        out.push_back(c);
    }
    return out;
}

HybridSealedCell PQCryptoEngine::cellFromJson(std::string_view json) {
    Json j;
    try {
        j = json_input::parseWithin<Json>(json, maxCellJsonDepth);
    } catch (const json_input::TooDeep& e) {
        throw JsonError(std::string("The sealed cell is not valid JSON: ") + e.what() + ".");
    } catch (const nlohmann::json::exception& e) {
        throw JsonError("The sealed cell is not valid JSON: " + readerMessage(e));
    }
    // Runs outside the try block, so whatever it throws reaches the caller without the "not valid
    // JSON" wording.
    return json_input::cellFromObject(j);
}

std::string PQCryptoEngine::exportSealedEnvelope(
    std::string_view plaintext, const std::optional<std::string>& peerBundle) const {
    std::optional<crypto::MLKEM1024PublicKey> mlkemKey;
    std::optional<crypto::X25519PublicKey> x25519Key;
    // An absent bundle and an empty one are treated alike: both keys stay unset. Otherwise both
    // are set from the same parsed bundle, never just one.
    if (peerBundle && !peerBundle->empty()) {
        ParsedContactBundle parsed = parseContactInput(*peerBundle);
        mlkemKey = std::move(parsed.mlkemPublicKey);
        x25519Key = parsed.x25519PublicKey;
    }
    const HybridSealedCell cell = sealHybridCell(plaintext, mlkemKey, x25519Key);
    const std::string json = cellToJson(cell);
    // The prefix stays outside the Base64, so importSealedEnvelope can check it before decoding
    // anything.
    return std::string(sealedEnvelopePrefix) +
           base64Encode(ByteView(reinterpret_cast<const std::uint8_t*>(json.data()), json.size()));
}

SecretText PQCryptoEngine::importSealedEnvelope(std::string_view envelope) const {
    // Measured before trimming, so surrounding whitespace counts towards the limit, and oversized
    // input is refused before any decoding or parsing.
    if (envelope.size() > maxSealedEnvelopeBytes) throw PQCryptoError::invalidSealedEnvelope();
    const std::string_view trimmedEnvelope = text::trimmed(envelope);
    if (!trimmedEnvelope.starts_with(sealedEnvelopePrefix))
        throw PQCryptoError::invalidSealedEnvelope();
    const auto body = base64Decode(trimmedEnvelope.substr(sealedEnvelopePrefix.size()));
    if (!body) throw PQCryptoError::invalidSealedEnvelope();
    // The view borrows body's bytes, so body must stay alive until the cell is parsed. Malformed
    // JSON surfaces here as JsonError, not as invalidSealedEnvelope.
    const HybridSealedCell cell =
        cellFromJson(std::string_view(reinterpret_cast<const char*>(body->data()), body->size()));
    return openHybridCell(cell);
}

}  // namespace halvorn
