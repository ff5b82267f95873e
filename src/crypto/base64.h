// Standard Base64 (RFC 4648 alphabet, "=" padding, no line breaks), decoded strictly:
// anything else, white space included, is no Base64 at all.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "crypto/bytes.h"

namespace halvorn {

std::string base64Encode(ByteView data);

// Absent unless `text` is canonical Base64: a multiple of four characters from the
// standard alphabet, at most two "=" at the very end, and zero bits in the padding.
// The empty text decodes to zero bytes.
std::optional<Bytes> base64Decode(std::string_view text);

}  // namespace halvorn
