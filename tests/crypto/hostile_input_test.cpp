// Text from strangers (pasted bundles, envelopes, scanned codes) far larger or deeper
// than any real one: refused with the format's own error, quickly, and without the
// engine holding much more than the input itself.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "crypto/base64.h"
#include "crypto/pq_crypto_engine.h"
#include "crypto/text.h"
#include "peak_memory.h"

namespace halvorn {
namespace {

using testing::peakExtraBytes;

// Feeds huge, deeply nested or out-of-range text to the contact, envelope and cell parsers, and
// long strings to the grapheme helpers. The size tests run each call inside peakExtraBytes and
// compare the peak with a fixed budget, while outcome turns a raised CryptoError into text that
// can be compared with the expected message. One engine, built on first use, serves all the tests
// that need keys.
const PQCryptoEngine& engine() {
    static const PQCryptoEngine e;
    return e;
}

constexpr std::size_t kHuge = 50u * 1024 * 1024;
// One fiftieth of kHuge, so even a single full copy of a 50 MiB input breaks the budget.
constexpr std::size_t kSmallBudget = 1024 * 1024;

// What an input did: the description of the error it raised, or "" on success.
std::string outcome(const std::function<void()>& run) {
    // Only CryptoError is turned into text. Any other exception, such as std::bad_alloc, leaves
    // this function and fails the test instead of passing for a refusal.
    try {
        run();
    } catch (const CryptoError& e) {
        return e.description();
    }
    return "";
}

TEST(HostileInput, OversizedAndDeepTextsAreRefusedWithinAFixedBudget) {
    const std::string contactError = PQCryptoError::invalidContactFormat().description();
    const std::string envelopeError = PQCryptoError::invalidSealedEnvelope().description();
    // This also builds the shared engine, so its construction is not charged to the first measured
    // case that uses it.
    const std::string bundle = engine().exportContactBundle("Ada");

    // Built ahead and captured by reference, so the measured call does not have to create the 50
    // MiB text itself.
    const std::optional<std::string> hugePeer = "hvn-contact:v1:" + std::string(kHuge, 'A');
    std::string nested = "hvn-sealed:v1:";
    // The encoded body is only 53,336 characters of valid base64, so the expected error has to
    // come from the JSON depth limit and not from a size check.
    nested += base64Encode(toBytes(std::string(40000, '[')));

    const struct {
        const char* name;
        std::string input;
        std::function<void(const std::string&)> run;
        std::string error;  // "" when the input is accepted
        std::size_t budget;
    } cases[] = {
        {"a bundle of fifty million colons", "hvn-contact:v1:hvn1" + std::string(kHuge, ':'),
         [](const std::string& s) { PQCryptoEngine::parseContactInput(s); }, contactError,
         kSmallBudget},
        {"a bare account ID of fifty million letters", "hvn1" + std::string(kHuge, 'a'),
         [](const std::string& s) { PQCryptoEngine::parseContactInput(s); }, contactError,
         kSmallBudget},
        {"fifty million spaces around an account ID",
         std::string(kHuge / 2, ' ') + "hvn1234567890abc" + std::string(kHuge / 2, ' '),
         [](const std::string& s) { PQCryptoEngine::parseContactInput(s); }, contactError,
         kSmallBudget},
        {"an envelope of fifty million characters", "hvn-sealed:v1:" + std::string(kHuge, 'A'),
         [](const std::string& s) { engine().importSealedEnvelope(s); }, envelopeError,
         kSmallBudget},
        {"a peer bundle of fifty million characters", "",
         [&](const std::string&) { engine().exportSealedEnvelope("x", hugePeer); }, contactError,
         kSmallBudget},
        {"an envelope body nested forty thousand deep", nested,
         [](const std::string& s) { engine().importSealedEnvelope(s); },
         "The sealed cell is not valid JSON: it nests deeper than 16 levels.", kSmallBudget},
        // Within the limits: pieces after the alias are not split, and a long bare account
        // ID costs its own size, not one boundary per character.
        {"a bundle followed by ten thousand colons", bundle + std::string(10000, ':'),
         [](const std::string& s) { PQCryptoEngine::parseContactInput(s); }, "", 64 * 1024},
        {"a bare account ID just under the limit",
         "hvn1" + std::string(PQCryptoEngine::maxContactInputBytes - 4, 'a'),
         [](const std::string& s) { PQCryptoEngine::parseContactInput(s); }, "", 64 * 1024},
    };
    for (const auto& c : cases) {
        std::string result;
        // The exception is caught inside the measured call, so building the error counts towards
        // the peak too. result lives outside so that it can be checked afterwards.
        const std::size_t extra =
            peakExtraBytes([&] { result = outcome([&] { c.run(c.input); }); });
        EXPECT_EQ(result, c.error) << c.name;
        // The accepted inputs get only 64 KiB: splitting ten thousand colons into strings of 32
        // bytes each, their size in 64-bit libstdc++, would take about 320,000 bytes.
        EXPECT_LE(extra, c.budget) << c.name;
    }
}

TEST(HostileInput, ABundleKeepsItsAliasWhateverFollowsIt) {
    // The suffix starts with a colon, so the alias has to end at the first colon after it.
    const std::string bundle = engine().exportContactBundle("Ada") + ":x:y:" + std::string(50, ':');
    const ParsedContactBundle parsed = PQCryptoEngine::parseContactInput(bundle);
    EXPECT_EQ(parsed.suggestedAlias, "Ada");
    EXPECT_EQ(parsed.accountId, engine().identity().accountId);
}

TEST(HostileInput, CellIntegersOutsideTheSignedRangeAreRefused) {
    const std::string cell =
        PQCryptoEngine::cellToJson(engine().sealHybridCell("x", std::nullopt, std::nullopt));
    // The first value is 2^63, one past INT64_MAX, and the second is 2^64 - 1. Read as unsigned
    // and then cast, they would become INT64_MIN and -1 without an error.
    for (const char* value : {"9223372036854775808", "18446744073709551615", "1e300"}) {
        std::string json = cell;
        // The quoted name and its colon are 15 characters, so at is the first character of the
        // value. The replacement runs up to the next comma, so this member must not be the last in
        // the object.
        const auto at = json.find("\"powElapsedMs\":") + 15;
        json.replace(at, json.find(',', at) - at, value);
        EXPECT_EQ(outcome([&] { PQCryptoEngine::cellFromJson(json); }),
                  "The sealed cell could not be read: the member \"powElapsedMs\" is not an "
                  "integer.")
            << value;
    }
    std::string largest = cell;
    const auto at = largest.find("\"powElapsedMs\":") + 15;
    largest.replace(at, largest.find(',', at) - at, "9223372036854775807");
    // The largest accepted value must survive exactly; a detour through double would round it up
    // to 2^63.
    EXPECT_EQ(PQCryptoEngine::cellFromJson(largest).powElapsedMs, INT64_MAX);
}

TEST(HostileInput, CountingCharactersStopsAtTheLimit) {
    // The emoji text is 13 bytes but four characters: e with its accent, the thumb with its skin
    // tone, a and b. A limit above the total returns the total, and a limit of 0 returns 0.
    const struct {
        std::string text;
        std::size_t limit;
        std::size_t count;
    } cases[] = {
        {"", 14, 0},
        {"hvn1", 14, 4},
        {"hvn1234567890a", 14, 14},
        {"hvn1234567890abcdef", 14, 14},
        {"e\u0301\U0001F44D\U0001F3FDab", 3, 3},  // é and 👍🏽 are one character each
        {"e\u0301\U0001F44D\U0001F3FDab", 99, 4},
        {"abc", 0, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(text::graphemeCount(c.text, c.limit), c.count) << c.text << " / " << c.limit;
    }
    const std::string huge(kHuge, 'a');
    EXPECT_LE(peakExtraBytes([&] { EXPECT_EQ(text::graphemeCount(huge, 14), 14u); }), 64 * 1024);
    EXPECT_LE(peakExtraBytes([&] { EXPECT_EQ(text::firstGraphemes(huge, 2), "aa"); }), 64 * 1024);
    // Taking characters from the end must not store a boundary for each of the 50 million letters
    // before them.
    EXPECT_LE(peakExtraBytes([&] { EXPECT_EQ(text::lastGraphemes(huge, 5), "aaaaa"); }), 64 * 1024);
}

}  // namespace
}  // namespace halvorn
