/*
 * Loads JSON test vectors from the vectors folder under the directory that the HALVORN_TEST_DATA
 * macro sets at build time, and decodes their hex strings to bytes.
 */
#pragma once

#include <fstream>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "crypto/bytes.h"

namespace halvorn::testing {

inline nlohmann::json loadVectors(const std::string& name) {
    std::ifstream in(std::string(HALVORN_TEST_DATA) + "/vectors/" + name);
    std::stringstream ss;
    ss << in.rdbuf();
    return nlohmann::json::parse(ss.str());
}

inline Bytes hex(const nlohmann::json& v) {
    return fromHex(v.get<std::string>());
}

}  // namespace halvorn::testing
