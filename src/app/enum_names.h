// The names under which the state's enumerations travel to QML: each case by its
// declared name ("all", "max", "decoy"), so screens compare against stable keys and
// show the raw value (the display title) where the screen wants a title.
#pragma once

#include <QString>
#include <optional>
#include <string_view>

#include "state/domain.h"

namespace halvorn::app {

template <class E>
QString keyOf(E value) {
    for (const auto& c : EnumCases<E>::list)
        if (c.value == value)
            return QString::fromLatin1(c.name.data(), static_cast<qsizetype>(c.name.size()));
    return {};
}

template <class E>
std::optional<E> fromKey(const QString& key) {
    for (const auto& c : EnumCases<E>::list)
        if (key == QLatin1String(c.name.data(), static_cast<qsizetype>(c.name.size())))
            return c.value;
    return std::nullopt;
}

inline QString toQString(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace halvorn::app
