/*
 * Registers the requests that work on the crypto engine itself, without any conversation. Each
 * handler reads its fields, calls PQCryptoEngine and shapes the result; exceptions are left to
 * answer(). Handlers that need the identity fetch the engine through access.current() on each
 * request, so they follow a replacement, while parsing contacts, deriving safety numbers and
 * stripping images are static calls that need no identity.
 */
#include "cli.h"
#include "crypto/base64.h"
#include "crypto/cell_json.h"

namespace halvorn::cli {
namespace {

Json cellJson(const HybridSealedCell& cell) {
    // The same member names and types as the envelope's JSON form.
    return Json::parse(PQCryptoEngine::cellToJson(cell));
}

HybridSealedCell cellFrom(const Json& request) {
    const Json& cell = requireField(request, "cell");
    if (!cell.is_object()) throw CliError("field \"cell\" must be an object");
    // Read in place: writing the member out again would recurse through whatever it nests.
    return json_input::cellFromObject(cell);
}

}  // namespace

void addEngineCommands(HandlerTable& table, EngineAccess access) {
    // access is captured by copy because the handlers outlive this function's parameter.
    table["identity"] = [access](const Json&) {
        return identityJson(access.current()->identity());
    };
    table["regenerateIdentity"] = [access](const Json&) {
        access.regenerate();
        // current() is asked again after the replacement, so the answer describes the new
        // identity.
        return identityJson(access.current()->identity());
    };
    table["exportContactBundle"] = [access](const Json& r) {
        Json out;
        out["bundle"] = access.current()->exportContactBundle(requireString(r, "alias"));
        return out;
    };
    table["parseContactInput"] = [](const Json& r) {
        const ParsedContactBundle p = PQCryptoEngine::parseContactInput(requireString(r, "input"));
        Json out;
        out["accountId"] = p.accountId;
        // A key the input did not carry becomes null, so the answer has the same five members for
        // each input that parses.
        out["mlkemPublicKey"] = p.mlkemPublicKey
                                    ? Json(base64Encode(p.mlkemPublicKey->rawRepresentation()))
                                    : Json(nullptr);
        out["x25519PublicKey"] = p.x25519PublicKey
                                     ? Json(base64Encode(p.x25519PublicKey->rawRepresentation()))
                                     : Json(nullptr);
        out["suggestedAlias"] = nullable(p.suggestedAlias);
        out["rawBundle"] = nullable(p.rawBundle);
        return out;
    };
    table["deriveSafetyNumber"] = [](const Json& r) {
        Json out;
        // C++ does not fix the order in which the two arguments are evaluated, so when both fields
        // are bad either one may be named in the error.
        out["safetyNumber"] = PQCryptoEngine::deriveSafetyNumber(requireBase64(r, "localKey"),
                                                                 requireBase64(r, "peerTag"));
        return out;
    };
    table["sealHybridCell"] = [access](const Json& r) {
        const std::string plaintext = requireString(r, "plaintext");
        std::optional<crypto::MLKEM1024PublicKey> mlkem;
        std::optional<crypto::X25519PublicKey> x25519;
        // An absent or null key leaves its optional empty, and each of the two is passed on
        // independently of the other.
        if (auto raw = optionalBase64(r, "peerMlkemPublicKey")) mlkem.emplace(*raw);
        if (auto raw = optionalBase64(r, "peerX25519PublicKey")) x25519.emplace(*raw);
        Json out;
        out["cell"] = cellJson(access.current()->sealHybridCell(plaintext, mlkem, x25519));
        return out;
    };
    table["openHybridCell"] = [access](const Json& r) {
        Json out;
        // The text is copied into the JSON within this statement, while the temporary that view()
        // refers to still exists.
        out["plaintext"] = access.current()->openHybridCell(cellFrom(r)).view();
        return out;
    };
    table["exportSealedEnvelope"] = [access](const Json& r) {
        Json out;
        out["envelope"] = access.current()->exportSealedEnvelope(requireString(r, "plaintext"),
                                                                 optionalString(r, "peerBundle"));
        return out;
    };
    table["importSealedEnvelope"] = [access](const Json& r) {
        Json out;
        out["plaintext"] =
            access.current()->importSealedEnvelope(requireString(r, "envelope")).view();
        return out;
    };
    table["stripImageMetadata"] = [](const Json& r) {
        Json out;
        out["jpeg"] = base64Encode(PQCryptoEngine::stripImageMetadata(requireBase64(r, "image")));
        return out;
    };
}

}  // namespace halvorn::cli
