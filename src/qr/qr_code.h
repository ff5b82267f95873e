// QR symbols of arbitrary bytes, drawn as crisp black-on-white images.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

#include <optional>
#include <vector>

namespace halvorn {

class QrCode {
  public:
    enum class Ecc { L, M, Q, H };

    // Light modules every scanner expects around a symbol.
    static constexpr int quietZoneModules = 4;
    // Beyond this a version-40 symbol would already be over 12,000 pixels wide.
    static constexpr int maxModuleSize = 64;

    // The payload is encoded as one 8-bit segment, byte for byte (no ECI, no
    // re-encoding), in the smallest version that holds it. Absent when it does not
    // fit any version at this level, or when it is empty.
    static std::optional<QrCode> encode(const QByteArray& payload, Ecc level);

    int version() const noexcept { return version_; }
    // Modules per side, without the quiet zone.
    int width() const noexcept { return width_; }
    bool isDark(int x, int y) const { return modules_[static_cast<std::size_t>(y * width_ + x)]; }

    // Each module becomes moduleSize × moduleSize pixels, surrounded by the quiet
    // zone, so the image is (width + 8) × moduleSize pixels square. Grayscale8, only
    // the values 0 and 255. Null when moduleSize is outside 1...maxModuleSize or the
    // image cannot be allocated.
    QImage toImage(int moduleSize) const;

    // "L", "M", "Q" or "H", case-insensitive.
    static std::optional<Ecc> eccFromString(QStringView name);
    static QString eccName(Ecc level);

  private:
    QrCode(int version, int width, std::vector<bool> modules)
        : version_(version), width_(width), modules_(std::move(modules)) {}

    int version_;
    int width_;
    std::vector<bool> modules_;
};

// The one call screens need: a null image whenever no code can be made.
QImage generateQrImage(const QByteArray& payload, QrCode::Ecc level, int moduleSize);

}  // namespace halvorn
