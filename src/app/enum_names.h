// The names under which the state's enumerations travel to QML: each case by its
// declared name ("all", "max", "decoy"), so screens compare against stable keys and
// show the raw value (the display title) where the screen wants a title.
#pragma once

#include <QString>
#include <array>
#include <optional>
#include <string_view>
#include <utility>

#include "state/domain.h"

namespace halvorn::app {

template <class E>
struct EnumKeys;

template <>
struct EnumKeys<VaultMode> {
    static constexpr std::array<std::pair<VaultMode, std::string_view>, 2> list{{
        {VaultMode::primary, "primary"},
        {VaultMode::decoy, "decoy"},
    }};
};

template <>
struct EnumKeys<InboxFilter> {
    static constexpr std::array<std::pair<InboxFilter, std::string_view>, 4> list{{
        {InboxFilter::all, "all"},
        {InboxFilter::unread, "unread"},
        {InboxFilter::groups, "groups"},
        {InboxFilter::archived, "archived"},
    }};
};

template <>
struct EnumKeys<AnonymityPreset> {
    static constexpr std::array<std::pair<AnonymityPreset, std::string_view>, 2> list{{
        {AnonymityPreset::max, "max"},
        {AnonymityPreset::balanced, "balanced"},
    }};
};

template <class E>
QString keyOf(E value) {
    for (const auto& [c, key] : EnumKeys<E>::list)
        if (c == value) return QString::fromLatin1(key.data(), static_cast<qsizetype>(key.size()));
    return {};
}

template <class E>
std::optional<E> fromKey(const QString& key) {
    for (const auto& [c, name] : EnumKeys<E>::list)
        if (key == QLatin1String(name.data(), static_cast<qsizetype>(name.size()))) return c;
    return std::nullopt;
}

inline QString toQString(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace halvorn::app
