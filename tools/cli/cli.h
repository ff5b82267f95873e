// halvorn-cli: JSON Lines in, JSON Lines out. Each request is one object with an
// "op"; each answer one object with "ok". Handlers throw CliError for a malformed
// request and CryptoError for a failed operation; both become {"ok":false,...}.
#pragma once

#include <cstddef>
#include <functional>
#include <istream>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "crypto/pq_crypto_engine.h"

namespace halvorn::cli {

using Json = nlohmann::ordered_json;

class CliError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// What the engine requests act on: the current engine, and how to replace it.
struct EngineAccess {
    std::function<std::shared_ptr<const PQCryptoEngine>()> current;
    std::function<void()> regenerate;
};

using Handler = std::function<Json(const Json& request)>;
using HandlerTable = std::map<std::string, Handler>;

void addEngineCommands(HandlerTable& table, EngineAccess access);

// Request field helpers.
const Json& requireField(const Json& request, const char* name);
std::string requireString(const Json& request, const char* name);
std::optional<std::string> optionalString(const Json& request, const char* name);
Bytes requireBase64(const Json& request, const char* name);
std::optional<Bytes> optionalBase64(const Json& request, const char* name);

// Answers' shared pieces.
Json identityJson(const HybridIdentity& id);
// null when absent, else the value as JSON (through `convert` where given).
template <class T, class F>
Json nullable(const std::optional<T>& value, F&& convert) {
    return value ? Json(convert(*value)) : Json(nullptr);
}
template <class T>
Json nullable(const std::optional<T>& value) {
    return value ? Json(*value) : Json(nullptr);
}

// Limits on a request: far above what a real one needs (the largest is an image in
// Base64), low enough that one request cannot exhaust the machine.
inline constexpr std::size_t maxRequestLineBytes = 64 * 1024 * 1024;
inline constexpr int maxRequestDepth = 64;

// Answers one request line (never throws).
Json answer(const HandlerTable& table, const std::string& line);

// The answer to a failed request.
Json failure(const std::string& error);

enum class LineRead { line, tooLong, end };
// Reads one line (without its "\n", or "\r\n") into `line`. A line longer than `limit`
// bytes is consumed to its end without being kept, and reported as tooLong; `end`
// means the input is exhausted.
LineRead readRequestLine(std::istream& in, std::string& line,
                         std::size_t limit = maxRequestLineBytes);

}  // namespace halvorn::cli
