// Enumerations built from raw text, and message identities.
#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>

#include "state/domain.h"

namespace halvorn {
namespace {

// Matching is exact: another case, a trailing space, a prefix such as "Balanced" or the empty
// string gives nullopt, not the nearest case. The capitals differ by enumeration, "Unread" against
// "decoy", so raw text cannot be normalised before the call.
TEST(Enumerations, BuildOnlyFromAnExactRawValue) {
    EXPECT_EQ(fromRaw<InboxFilter>("Unread"), InboxFilter::unread);
    EXPECT_EQ(fromRaw<InboxFilter>("unread"), std::nullopt);
    EXPECT_EQ(fromRaw<InboxFilter>("Unread "), std::nullopt);
    EXPECT_EQ(fromRaw<AnonymityPreset>("Balanced Mobile"), AnonymityPreset::balanced);
    EXPECT_EQ(fromRaw<AnonymityPreset>("Balanced"), std::nullopt);
    EXPECT_EQ(fromRaw<AnonymityPreset>("Maximum Anonymity"), AnonymityPreset::max);
    EXPECT_EQ(fromRaw<VaultMode>("decoy"), VaultMode::decoy);
    EXPECT_EQ(fromRaw<VaultMode>("Decoy"), std::nullopt);
    EXPECT_EQ(fromRaw<DeliveryStage>("swarm"), DeliveryStage::swarm);
    EXPECT_EQ(fromRaw<DeliveryStage>(""), std::nullopt);
}

TEST(Enumerations, RawValuesAreTheTitlesAndCasesKeepTheirOrder) {
    // The arrays are compared element by element, so adding, dropping or moving a case fails here.
    EXPECT_EQ(allCases<InboxFilter>(), (std::array{InboxFilter::all, InboxFilter::unread,
                                                   InboxFilter::groups, InboxFilter::archived}));
    EXPECT_EQ(allCases<AnonymityPreset>(),
              (std::array{AnonymityPreset::max, AnonymityPreset::balanced}));
    EXPECT_EQ(rawValue(InboxFilter::archived), "Archived");
    EXPECT_EQ(rawValue(AnonymityPreset::max), "Maximum Anonymity");
    EXPECT_EQ(rawValue(VaultMode::primary), "primary");
    EXPECT_EQ(rawValue(DeliveryStage::system), "system");
    // The round trip catches a stage whose raw text cannot be read back or is shared with another
    // stage.
    for (auto c : allCases<DeliveryStage>()) EXPECT_EQ(fromRaw<DeliveryStage>(rawValue(c)), c);
}

TEST(Uuid, RandomIdsAreDistinctAndRoundTripThroughTheirUpperCaseText) {
    // A set drops duplicates, so 200 entries at the end prove that no two ids were equal.
    std::set<Uuid> seen;
    for (int i = 0; i < 200; ++i) {
        const Uuid id = Uuid::random();
        const std::string text = id.toString();
        // 32 hex digits and 4 hyphens make 36. This is an ASSERT because the indexing below would
        // run past a shorter text.
        ASSERT_EQ(text.size(), 36u);
        EXPECT_EQ(text[8], '-');
        EXPECT_EQ(text[23], '-');
        EXPECT_EQ(text.find_first_of("abcdef"), std::string::npos) << text;
        EXPECT_EQ(Uuid::fromString(text), id);
        seen.insert(id);
    }
    EXPECT_EQ(seen.size(), 200u);
}

TEST(Uuid, ParsesEitherCaseAndRejectsOtherShapes) {
    const auto upper = Uuid::fromString("0F1E2D3C-4B5A-4968-8776-A5B4C3D2E1F0");
    ASSERT_TRUE(upper);
    EXPECT_EQ(Uuid::fromString("0f1e2d3c-4b5a-4968-8776-a5b4c3d2e1f0"), upper);
    EXPECT_EQ(upper->toString(), "0F1E2D3C-4B5A-4968-8776-A5B4C3D2E1F0");
    // In order: empty, no hyphens, one digit short, a last character that is not hex, and the
    // right length of 36 with one hyphen in the wrong place. The last one fails a parser that only
    // counts characters.
    for (const char* bad :
         {"", "0F1E2D3C4B5A49688776A5B4C3D2E1F0", "0F1E2D3C-4B5A-4968-8776-A5B4C3D2E1F",
          "0F1E2D3C-4B5A-4968-8776-A5B4C3D2E1FG", "0F1E2D3C-4B5A-4968-87-76A5B4C3D2E1F0"}) {
        EXPECT_EQ(Uuid::fromString(bad), std::nullopt) << bad;
    }
}

TEST(Records, LookUpsGoByIdNotByContent) {
    ChatMessage a;
    a.id = Uuid::random();
    a.text = "same";
    a.timestamp = "09:14";
    // The copy takes the id as well, so it counts as the same message until the next line gives it
    // a new one.
    ChatMessage b = a;
    b.id = Uuid::random();
    EXPECT_NE(a.id, b.id);  // equal text and time, different messages
    ChatMessage edited = a;
    edited.text = "changed";
    EXPECT_EQ(edited.id, a.id);  // the same message for every look-up
}

}  // namespace
}  // namespace halvorn
