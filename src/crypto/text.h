// Unicode text helpers shared by the engine and the state object. Text is UTF-8.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "crypto/bytes.h"
#include "crypto/secret_text.h"

namespace halvorn::text {

// True for Unicode white space and line breaks: the separators (Zs, Zl, Zp),
// U+0009 to U+000D and U+0085.
bool isWhitespaceOrNewline(char32_t c) noexcept;

// `s` without white space and line breaks at both ends. Invalid UTF-8 is never trimmed.
std::string_view trimmed(std::string_view s) noexcept;

// Decodes bytes as UTF-8, replacing each maximal invalid subsequence with U+FFFD.
std::string decodeUtf8Lossy(ByteView bytes);
inline std::string decodeUtf8Lossy(std::string_view s) {
    return decodeUtf8Lossy(ByteView(reinterpret_cast<const std::uint8_t*>(s.data()), s.size()));
}
// The same, for a secret: appended to `out`, whose every earlier buffer is wiped.
void appendUtf8Lossy(ByteView bytes, SecretText& out);
bool isValidUtf8(std::string_view s) noexcept;

// User-perceived characters (extended grapheme clusters). Counting stops at `limit`,
// so asking whether a text has at least n of them costs n, not the whole text.
std::size_t graphemeCount(std::string_view s, std::size_t limit = SIZE_MAX);
std::string firstGraphemes(std::string_view s, std::size_t count);
std::string lastGraphemes(std::string_view s, std::size_t count);

// Full Unicode case mapping (one character may become several), locale-independent.
std::string uppercased(std::string_view s);
std::string lowercased(std::string_view s);

}  // namespace halvorn::text
