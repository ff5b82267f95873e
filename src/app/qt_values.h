// How the state's values travel to QML and back. Enumerations go by their declared
// case name ("all", "max", "decoy"), so screens compare against stable keys and show
// the raw value (the display title) where they want a title. An absent optional text
// travels as the empty string; dates as QDateTime; conversation ids as a string list.
//
// toQt(value) gives what QML sees; fromQt(value, std::type_identity<T>{}) gives the
// state's T back, or nothing when QML sent something that is not a T (an unknown
// enumeration key), in which case nothing is assigned.
#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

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

// ---- to QML -----------------------------------------------------------------------

inline bool toQt(bool value) {
    return value;
}
inline qint64 toQt(std::int64_t value) {
    return value;
}
inline QString toQt(const std::string& value) {
    return toQString(value);
}
inline QString toQt(const std::optional<std::string>& value) {
    return value ? toQString(*value) : QString();
}
inline QStringList toQt(const std::vector<std::string>& value) {
    QStringList list;
    list.reserve(static_cast<qsizetype>(value.size()));
    for (const std::string& item : value) list.append(toQString(item));
    return list;
}
inline QDateTime toQt(Date value) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(value.time_since_epoch());
    return QDateTime::fromMSecsSinceEpoch(ms.count());
}
template <class E>
requires std::is_enum_v<E> QString toQt(E value) {
    return keyOf(value);
}

// ---- from QML ---------------------------------------------------------------------

inline std::optional<bool> fromQt(bool value, std::type_identity<bool>) {
    return value;
}
inline std::optional<std::int64_t> fromQt(int value, std::type_identity<std::int64_t>) {
    return value;
}
inline std::optional<std::string> fromQt(const QString& value, std::type_identity<std::string>) {
    return value.toStdString();
}
inline std::optional<std::optional<std::string>> fromQt(
    const QString& value, std::type_identity<std::optional<std::string>>) {
    if (value.isEmpty()) return std::optional<std::string>();
    return std::optional<std::string>(value.toStdString());
}
inline std::optional<std::vector<std::string>> fromQt(
    const QStringList& value, std::type_identity<std::vector<std::string>>) {
    std::vector<std::string> list;
    list.reserve(static_cast<std::size_t>(value.size()));
    for (const QString& item : value) list.push_back(item.toStdString());
    return list;
}
template <class E>
requires std::is_enum_v<E> std::optional<E> fromQt(const QString& key, std::type_identity<E>) {
    return fromKey<E>(key);
}

// A setter's parameter: small values by value, the rest by reference.
template <class T>
using QtParam = std::conditional_t<std::is_scalar_v<T>, T, const T&>;

}  // namespace halvorn::app
