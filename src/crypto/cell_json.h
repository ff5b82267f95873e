// Reading JSON from outside: a parse that refuses deep nesting before it is built,
// and the reading of a sealed cell from a parsed object. Shared by the envelope
// reader and halvorn-cli, which receives cells as members of its requests.
#pragma once

#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "crypto/errors.h"
#include "crypto/pq_crypto_engine.h"

namespace halvorn::json_input {

// Thrown by parseWithin; what() names the limit.
class TooDeep : public std::runtime_error {
  public:
    explicit TooDeep(int maxDepth)
        : std::runtime_error("it nests deeper than " + std::to_string(maxDepth) + " levels") {}
};

// Parses `text`, allowing at most `maxDepth` nested objects and arrays. The check runs
// as each container opens, so a text of a million "[" costs a million characters of
// reading, not a million nested values. Throws TooDeep, or nlohmann's parse_error.
template <class JsonT>
JsonT parseWithin(std::string_view text, int maxDepth) {
    return JsonT::parse(text.begin(), text.end(),
                        [maxDepth](int depth, nlohmann::json::parse_event_t event, JsonT&) {
                            if ((event == nlohmann::json::parse_event_t::object_start ||
                                 event == nlohmann::json::parse_event_t::array_start) &&
                                depth >= maxDepth) {
                                throw TooDeep(maxDepth);
                            }
                            return true;
                        });
}

namespace detail {

[[noreturn]] inline void unreadableMember(const char* name, const char* problem) {
    throw JsonError(std::string("The sealed cell could not be read: the member \"") + name + "\" " +
                    problem + ".");
}

template <class JsonT>
std::int64_t integerMember(const JsonT& object, const char* name) {
    const auto it = object.find(name);
    if (it == object.end()) unreadableMember(name, "is missing");
    if (it->is_number_unsigned()) {
        const auto v = it->template get<std::uint64_t>();
        if (v <= static_cast<std::uint64_t>(INT64_MAX)) return static_cast<std::int64_t>(v);
    } else if (it->is_number_integer()) {
        return it->template get<std::int64_t>();
    } else if (it->is_number_float()) {
        const double v = it->template get<double>();
        // An integral number written with a fraction or exponent is still that integer.
        if (v >= -9.2e18 && v <= 9.2e18 && std::trunc(v) == v) return static_cast<std::int64_t>(v);
    }
    unreadableMember(name, "is not an integer");
}

template <class JsonT>
std::string stringMember(const JsonT& object, const char* name) {
    const auto it = object.find(name);
    if (it == object.end()) unreadableMember(name, "is missing");
    if (!it->is_string()) unreadableMember(name, "is not a string");
    return it->template get<std::string>();
}

}  // namespace detail

// The eight members of a cell, in any order, others ignored. Throws JsonError.
template <class JsonT>
HybridSealedCell cellFromObject(const JsonT& j) {
    if (!j.is_object())
        throw JsonError("The sealed cell could not be read: expected a JSON object.");
    HybridSealedCell cell;
    cell.cellSizeBytes = detail::integerMember(j, "cellSizeBytes");
    cell.mlkemCiphertextBytes = detail::integerMember(j, "mlkemCiphertextBytes");
    cell.x25519EphemeralBytes = detail::integerMember(j, "x25519EphemeralBytes");
    cell.mlkemCiphertextBase64 = detail::stringMember(j, "mlkemCiphertextBase64");
    cell.x25519EphemeralPublicKeyBase64 = detail::stringMember(j, "x25519EphemeralPublicKeyBase64");
    cell.aeadCombinedBase64 = detail::stringMember(j, "aeadCombinedBase64");
    cell.powElapsedMs = detail::integerMember(j, "powElapsedMs");
    cell.powDigestHexPrefix = detail::stringMember(j, "powDigestHexPrefix");
    return cell;
}

}  // namespace halvorn::json_input
