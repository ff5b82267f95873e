// The messenger's records and enumerations. Records are plain values identified by
// their `id`; they define no equality of their own, so code that looks for one
// compares ids. Enumerations carry a raw text that doubles as their display title
// and are built from text by exact, case-sensitive match only.
#pragma once

#include <algorithm>
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "state/uuid.h"

namespace halvorn {

using Date = std::chrono::system_clock::time_point;

enum class VaultMode { primary, decoy };
enum class InboxFilter { all, unread, groups, archived };
enum class AnonymityPreset { max, balanced };
enum class DeliveryStage { mixing, swarm, delivered, system };

// Cases of each enumeration in declared order: the case, its declared name (a
// stable key for other layers) and its raw value.
template <class E>
struct EnumCase {
    E value;
    std::string_view name;
    std::string_view raw;
};

template <class E>
struct EnumCases;

template <>
struct EnumCases<VaultMode> {
    static constexpr std::array<EnumCase<VaultMode>, 2> list{{
        {VaultMode::primary, "primary", "primary"},
        {VaultMode::decoy, "decoy", "decoy"},
    }};
};

template <>
struct EnumCases<InboxFilter> {
    static constexpr std::array<EnumCase<InboxFilter>, 4> list{{
        {InboxFilter::all, "all", "All"},
        {InboxFilter::unread, "unread", "Unread"},
        {InboxFilter::groups, "groups", "Groups"},
        {InboxFilter::archived, "archived", "Archived"},
    }};
};

template <>
struct EnumCases<AnonymityPreset> {
    static constexpr std::array<EnumCase<AnonymityPreset>, 2> list{{
        {AnonymityPreset::max, "max", "Maximum Anonymity"},
        {AnonymityPreset::balanced, "balanced", "Balanced Mobile"},
    }};
};

template <>
struct EnumCases<DeliveryStage> {
    static constexpr std::array<EnumCase<DeliveryStage>, 4> list{{
        {DeliveryStage::mixing, "mixing", "mixing"},
        {DeliveryStage::swarm, "swarm", "swarm"},
        {DeliveryStage::delivered, "delivered", "delivered"},
        {DeliveryStage::system, "system", "system"},
    }};
};

template <class E>
constexpr std::string_view rawValue(E value) {
    for (const auto& c : EnumCases<E>::list)
        if (c.value == value) return c.raw;
    return {};
}

template <class E>
constexpr std::optional<E> fromRaw(std::string_view raw) {
    for (const auto& c : EnumCases<E>::list)
        if (c.raw == raw) return c.value;
    return std::nullopt;
}

template <class E>
constexpr auto allCases() {
    std::array<E, EnumCases<E>::list.size()> cases{};
    for (std::size_t i = 0; i < cases.size(); ++i) cases[i] = EnumCases<E>::list[i].value;
    return cases;
}

struct ReplyQuote {
    std::string sender;
    std::string snippet;
};

struct AttachmentSummary {
    Uuid id;
    std::string filename;
    std::int64_t cleanBytes = 0;
    std::int64_t cellCount = 0;
};

struct MixHopInfo {
    std::int64_t id = 0;  // position in the route, compared with activeMixHopIndex
    std::string role;
    std::string endpoint;
};

struct ChatMessage {
    Uuid id;
    bool isOutgoing = false;
    std::string senderName;
    std::string text;
    std::string timestamp;  // preformatted for display, never parsed
    std::string statusText;
    DeliveryStage stage = DeliveryStage::delivered;
    std::optional<ReplyQuote> replyQuote;
    std::optional<AttachmentSummary> attachment;
    std::map<std::string, std::int64_t> reactions;
    std::optional<std::string> cryptoProofNote;
    std::optional<Date> expiresAt;
    bool isViewOnce = false;
    bool isRevealed = false;
    bool isDeletedForEveryone = false;
    bool isEdited = false;
};

struct ChatThread {
    std::string id;
    std::string name;
    std::string initials;
    std::string accountId;
    std::optional<std::string> peerContactBundle;
    bool isGroup = false;
    std::string algorithmBadge;
    bool isVerified = false;
    std::string disappearingTimer;
    std::int64_t ratchetCounter = 0;
    std::string safetyNumber;
    std::vector<std::string> peerReplyPool;
    std::vector<ChatMessage> messages;  // oldest first
    bool isPinned = false;
    bool isMuted = false;
    bool isArchived = false;
    bool isBlocked = false;
    std::int64_t unreadCount = 0;
};

}  // namespace halvorn
