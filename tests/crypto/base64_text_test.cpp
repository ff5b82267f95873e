// Strict Base64 and the Unicode text rules the formats and the state rely on.
#include <gtest/gtest.h>

#include "crypto/base64.h"
#include "crypto/primitives.h"
#include "crypto/text.h"

namespace halvorn {
namespace {

TEST(Base64, RoundTripsEveryLengthModuloThree) {
    for (std::size_t n = 0; n < 70; ++n) {
        const Bytes data = crypto::randomBytes(n);
        const std::string encoded = base64Encode(data);
        EXPECT_EQ(encoded.size(), (n + 2) / 3 * 4);
        const auto decoded = base64Decode(encoded);
        ASSERT_TRUE(decoded) << encoded;
        EXPECT_EQ(*decoded, data);
    }
    EXPECT_EQ(base64Encode(toBytes("foobar")), "Zm9vYmFy");
    EXPECT_EQ(base64Encode(toBytes("fo")), "Zm8=");
}

TEST(Base64, RefusesAnythingButCanonicalText) {
    const char* bad[] = {
        "Zm8",          // not a multiple of four
        "Zm8=\n",       // line break
        " Zm8=",        // white space
        "Zm 8=",        //
        "Zm9=",         // non-zero padding bits
        "Zg==Zg==",     // padding in the middle
        "Z===",         // three pad characters
        "====",         //
        "Zm-_",         // URL-safe alphabet
        "Zm8\xC3\xA9",  // non-ASCII
    };
    for (const char* s : bad) EXPECT_FALSE(base64Decode(s)) << s;
    ASSERT_TRUE(base64Decode(""));
    EXPECT_TRUE(base64Decode("")->empty());
}

TEST(Text, TrimsUnicodeWhiteSpaceAndLineBreaksOnly) {
    EXPECT_EQ(text::trimmed(" \t\r\n hvn1 x \u00A0\u2028\u3000\u0085"), "hvn1 x");
    EXPECT_EQ(text::trimmed("\u200Bzero width\u200B"),
              "\u200Bzero width\u200B");  // format, not space
    EXPECT_EQ(text::trimmed("   "), "");
    EXPECT_EQ(text::trimmed(""), "");
}

TEST(Text, LossyDecodingReplacesEachMaximalInvalidSubpart) {
    const struct {
        std::string in, out;
    } cases[] = {
        {"ok", "ok"},
        {"a\xFF"
         "b",
         "a\uFFFD"
         "b"},
        {"\xE2\x82", "\uFFFD"},                  // truncated sequence: one replacement
        {"\xED\xA0\x80", "\uFFFD\uFFFD\uFFFD"},  // surrogate: each byte
        {"\xF0\x9F\x94\x92", "\U0001F512"},
        {"\xC0\xAF", "\uFFFD\uFFFD"},  // overlong
    };
    for (const auto& c : cases) EXPECT_EQ(text::decodeUtf8Lossy(c.in), c.out) << c.in;
}

TEST(Text, GraphemesAndCaseMapping) {
    EXPECT_EQ(text::graphemeCount("e\u0301\U0001F44D\U0001F3FDab"), 4u);  // é, 👍🏽, a, b
    EXPECT_EQ(text::firstGraphemes("\U0001F468\u200D\U0001F469\u200D\U0001F467xyz", 2),
              "\U0001F468\u200D\U0001F469\u200D\U0001F467x");
    EXPECT_EQ(text::lastGraphemes("hvn1abcdef", 5), "bcdef");
    EXPECT_EQ(text::uppercased("stra\u00DFe"), "STRASSE");
    EXPECT_EQ(text::lowercased("KAITO \u0130"), "kaito i\u0307");
}

}  // namespace
}  // namespace halvorn
