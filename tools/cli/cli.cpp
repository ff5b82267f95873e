/*
 * Reads request lines of bounded length, dispatches each to a handler and wraps the outcome as
 * JSON. readRequestLine delivers a line, and answer parses it, looks up "op" in the table and runs
 * the handler. Handlers read their input through the field helpers, which throw CliError naming
 * the bad field; answer turns that into a failure object, so one bad request does not end the
 * session.
 */
#include "cli.h"

#include "crypto/base64.h"
#include "crypto/cell_json.h"

namespace halvorn::cli {

// The reference points into the request, so it is valid only as long as the request is.
const Json& requireField(const Json& request, const char* name) {
    const auto it = request.find(name);
    if (it == request.end()) throw CliError(std::string("missing field \"") + name + "\"");
    return *it;
}

std::string requireString(const Json& request, const char* name) {
    const Json& v = requireField(request, name);
    if (!v.is_string()) throw CliError(std::string("field \"") + name + "\" must be a string");
    return v.get<std::string>();
}

// A missing field and an explicit null both give nullopt, while "" is kept as a present, empty
// string.
std::optional<std::string> optionalString(const Json& request, const char* name) {
    const auto it = request.find(name);
    if (it == request.end() || it->is_null()) return std::nullopt;
    if (!it->is_string())
        throw CliError(std::string("field \"") + name + "\" must be a string or null");
    return it->get<std::string>();
}

namespace {
Bytes decodeField(const std::string& text, const char* name) {
    auto bytes = base64Decode(text);
    if (!bytes) throw CliError(std::string("field \"") + name + "\" is not valid Base64");
    return std::move(*bytes);
}
}  // namespace

Bytes requireBase64(const Json& request, const char* name) {
    return decodeField(requireString(request, name), name);
}

std::optional<Bytes> optionalBase64(const Json& request, const char* name) {
    const auto text = optionalString(request, name);
    if (!text) return std::nullopt;
    return decodeField(*text, name);
}

Json failure(const std::string& error) {
    Json out;
    out["ok"] = false;
    out["error"] = error;
    return out;
}

Json answer(const HandlerTable& table, const std::string& line) {
    Json request;
    try {
        // Parsing has its own try block so that bad JSON is told apart from a JSON exception
        // thrown inside a handler, which is answered as "malformed request".
        request = json_input::parseWithin<Json>(line, maxRequestDepth);
    } catch (const json_input::TooDeep& e) {
        return failure(std::string("request is not accepted: ") + e.what());
    } catch (const nlohmann::json::exception&) {
        return failure("request is not valid JSON");
    }
    if (!request.is_object()) return failure("request must be a JSON object");
    const auto op = request.find("op");
    if (op == request.end() || !op->is_string()) return failure("missing field \"op\"");
    const auto handler = table.find(op->get<std::string>());
    if (handler == table.end()) return failure("unknown op \"" + op->get<std::string>() + "\"");
    try {
        Json result = handler->second(request);
        Json out;
        out["ok"] = true;
        // Json keeps insertion order, so "ok" comes first. A handler that returned its own "ok"
        // member would overwrite it.
        for (auto& [key, value] : result.items()) out[key] = std::move(value);
        return out;
    } catch (const CryptoError& e) {
        return failure(e.description());
    } catch (const CliError& e) {
        return failure(e.what());
    } catch (const nlohmann::json::exception& e) {
        return failure(std::string("malformed request: ") + e.what());
    } catch (const std::exception& e) {
        // This must stay the last handler: CliError and the JSON exceptions also derive from
        // std::exception and would lose their own wording.
        return failure(e.what());
    }
}

// The limit counts a trailing '\r' as well: with a limit of 4, "abcd\n" is returned, but
// "abcd\r\n" is tooLong.
LineRead readRequestLine(std::istream& in, std::string& line, std::size_t limit) {
    line.clear();
    std::streambuf* buffer = in.rdbuf();
    bool tooLong = false;
    bool sawAny = false;
    for (;;) {
        const int c = buffer->sbumpc();
        if (c == std::char_traits<char>::eof()) {
            // Reading the buffer directly bypasses the stream's own state, so end of file is
            // recorded by hand. A last line without "\n" is still returned as a line.
            in.setstate(std::ios::eofbit);
            if (!sawAny) return LineRead::end;
            break;
        }
        sawAny = true;
        if (c == '\n') break;
        if (line.size() < limit) {
            line.push_back(static_cast<char>(c));
        } else {
            tooLong = true;
            line.clear();
            // clear() alone would keep the capacity, which may have grown to the whole limit.
            line.shrink_to_fit();
            // Skip to the end of the line without keeping it.
            for (int d = buffer->sbumpc(); d != '\n'; d = buffer->sbumpc()) {
                if (d == std::char_traits<char>::eof()) {
                    in.setstate(std::ios::eofbit);
                    break;
                }
            }
            break;
        }
    }
    if (tooLong) return LineRead::tooLong;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return LineRead::line;
}

Json identityJson(const HybridIdentity& id) {
    Json out;
    out["accountId"] = id.accountId;
    out["safetyNumber"] = id.safetyNumber;
    out["recoveryWords"] = id.recoveryWords;
    out["mlkemPublicKey"] = base64Encode(id.mlkemPublicKey);
    out["x25519PublicKey"] = base64Encode(id.x25519PublicKey);
    out["ed25519PublicKey"] = base64Encode(id.ed25519PublicKey);
    return out;
}

}  // namespace halvorn::cli
