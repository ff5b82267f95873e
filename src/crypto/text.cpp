#include "crypto/text.h"

#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utext.h>

#include <cstdint>
#include <memory>

namespace halvorn::text {
namespace {

// Decodes one UTF-8 sequence at `i`. Returns the code point and advances `i`, or
// returns -1 and advances past the maximal invalid subpart (at least one byte).
long decodeOne(ByteView s, std::size_t& i) noexcept {
    const std::uint8_t b0 = s[i];
    if (b0 < 0x80) {
        ++i;
        return b0;
    }
    std::size_t need;
    char32_t cp;
    std::uint8_t lower = 0x80, upper = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        need = 1;
        cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        need = 2;
        cp = b0 & 0x0F;
        if (b0 == 0xE0) lower = 0xA0;
        if (b0 == 0xED) upper = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        need = 3;
        cp = b0 & 0x07;
        if (b0 == 0xF0) lower = 0x90;
        if (b0 == 0xF4) upper = 0x8F;
    } else {
        ++i;
        return -1;
    }
    std::size_t j = i + 1;
    for (std::size_t k = 0; k < need; ++k, ++j) {
        if (j >= s.size() || s[j] < lower || s[j] > upper) {
            i = j;  // the maximal subpart ends before the offending byte
            return -1;
        }
        cp = (cp << 6) | (s[j] & 0x3F);
        lower = 0x80;
        upper = 0xBF;
    }
    i = j;
    return static_cast<long>(cp);
}

ByteView asBytes(std::string_view s) noexcept {
    return ByteView(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
}

// Walks the grapheme cluster boundaries of valid UTF-8 text from its start (or, with
// `fromEnd`, from its end backwards), calling `visit(offset)` for each boundary,
// the text's own ends included, until `visit` returns false. Stopping early matters:
// building every boundary of a long paste costs far more than the text itself.
template <typename Visit>
void walkGraphemeBoundaries(std::string_view s, bool fromEnd, Visit visit) {
    UErrorCode status = U_ZERO_ERROR;
    UText* ut = utext_openUTF8(nullptr, s.data(), static_cast<int64_t>(s.size()), &status);
    std::unique_ptr<icu::BreakIterator> it(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status) || !it) {
        utext_close(ut);
        // Without ICU data fall back to code points, which is never worse than bytes.
        if (fromEnd) {
            std::size_t end = s.size();
            if (!visit(end)) return;
            while (end > 0) {
                do --end;
                while (end > 0 && (static_cast<std::uint8_t>(s[end]) & 0xC0) == 0x80);
                if (!visit(end)) return;
            }
            return;
        }
        std::size_t i = 0;
        if (!visit(i)) return;
        while (i < s.size()) {
            decodeOne(asBytes(s), i);
            if (!visit(i)) return;
        }
        return;
    }
    it->setText(ut, status);
    // Offsets into UTF-8 text opened with utext_openUTF8 are byte offsets.
    for (int32_t p = fromEnd ? it->last() : it->first(); p != icu::BreakIterator::DONE;
         p = fromEnd ? it->previous() : it->next()) {
        if (!visit(static_cast<std::size_t>(p))) break;
    }
    utext_close(ut);
}

// `s` itself when it is valid UTF-8, else its lossy decoding kept in `storage`.
std::string_view validUtf8(std::string_view s, std::string& storage) {
    if (isValidUtf8(s)) return s;
    storage = decodeUtf8Lossy(s);
    return storage;
}

template <typename Mapper>
std::string mapCase(std::string_view s, Mapper mapper) {
    const std::string valid = isValidUtf8(s) ? std::string(s) : decodeUtf8Lossy(s);
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(
        icu::StringPiece(valid.data(), static_cast<int32_t>(valid.size())));
    mapper(u);
    std::string out;
    u.toUTF8String(out);
    return out;
}

}  // namespace

bool isWhitespaceOrNewline(char32_t c) noexcept {
    if ((c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85) return true;
    if (c < 0x80) return false;
    const int8_t type = u_charType(static_cast<UChar32>(c));
    return type == U_SPACE_SEPARATOR || type == U_LINE_SEPARATOR || type == U_PARAGRAPH_SEPARATOR;
}

std::string_view trimmed(std::string_view s) noexcept {
    const ByteView bytes = asBytes(s);
    std::size_t start = 0;
    while (start < bytes.size()) {
        std::size_t next = start;
        const long cp = decodeOne(bytes, next);
        if (cp < 0 || !isWhitespaceOrNewline(static_cast<char32_t>(cp))) break;
        start = next;
    }
    std::size_t end = bytes.size();
    while (end > start) {
        // Step back to the start of the last code point.
        std::size_t begin = end - 1;
        while (begin > start && (bytes[begin] & 0xC0) == 0x80 && end - begin < 4) --begin;
        std::size_t probe = begin;
        const long cp = decodeOne(bytes, probe);
        if (cp < 0 || probe != end || !isWhitespaceOrNewline(static_cast<char32_t>(cp))) break;
        end = begin;
    }
    return s.substr(start, end - start);
}

namespace {

template <class Text>
void appendLossy(ByteView bytes, Text& out) {
    out.reserve(out.size() + bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        const std::size_t from = i;
        const long cp = decodeOne(bytes, i);
        if (cp < 0) {
            out.append(std::string_view("\xEF\xBF\xBD"));
        } else {
            out.append(
                std::string_view(reinterpret_cast<const char*>(bytes.data() + from), i - from));
        }
    }
}

}  // namespace

std::string decodeUtf8Lossy(ByteView bytes) {
    std::string out;
    appendLossy(bytes, out);
    return out;
}

void appendUtf8Lossy(ByteView bytes, SecretText& out) {
    appendLossy(bytes, out);
}

bool isValidUtf8(std::string_view s) noexcept {
    const ByteView bytes = asBytes(s);
    std::size_t i = 0;
    while (i < bytes.size()) {
        if (decodeOne(bytes, i) < 0) return false;
    }
    return true;
}

std::size_t graphemeCount(std::string_view s, std::size_t limit) {
    if (s.empty() || limit == 0) return 0;
    std::string storage;
    const std::string_view valid = validUtf8(s, storage);
    std::size_t boundaries = 0;
    walkGraphemeBoundaries(valid, false, [&](std::size_t) {
        ++boundaries;
        return boundaries <= limit;  // the first boundary is the start, not a character
    });
    return boundaries - 1;
}

std::string firstGraphemes(std::string_view s, std::size_t count) {
    std::string storage;
    const std::string_view valid = validUtf8(s, storage);
    std::size_t seen = 0;
    std::size_t end = valid.size();
    walkGraphemeBoundaries(valid, false, [&](std::size_t offset) {
        if (seen++ < count) return true;
        end = offset;
        return false;
    });
    return std::string(valid.substr(0, end));
}

std::string lastGraphemes(std::string_view s, std::size_t count) {
    std::string storage;
    const std::string_view valid = validUtf8(s, storage);
    std::size_t seen = 0;
    std::size_t begin = 0;
    walkGraphemeBoundaries(valid, true, [&](std::size_t offset) {
        if (seen++ < count) return true;
        begin = offset;
        return false;
    });
    return std::string(valid.substr(begin));
}

std::string uppercased(std::string_view s) {
    return mapCase(s, [](icu::UnicodeString& u) { u.toUpper(icu::Locale::getRoot()); });
}

std::string lowercased(std::string_view s) {
    return mapCase(s, [](icu::UnicodeString& u) { u.toLower(icu::Locale::getRoot()); });
}

}  // namespace halvorn::text
