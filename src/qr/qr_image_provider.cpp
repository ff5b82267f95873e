/*
 * Turns an image id into a QR image and builds the ids and URLs that lead back to it. imageUrl
 * wraps imageId, and requestImage takes the same form apart with parseImageId before handing the
 * parts to generateQrImage. No state is kept between requests, so the id carries everything
 * needed.
 */
#include "qr/qr_image_provider.h"

namespace halvorn {

QrImageProvider::QrImageProvider() : QQuickImageProvider(QQuickImageProvider::Image) {}

QImage QrImageProvider::requestImage(const QString& id, QSize* size,
                                     const QSize& /*requestedSize*/) {
    // Stays null when the id is malformed; the reported size is then 0 by 0.
    QImage image;
    if (const auto request = parseImageId(id))
        image = generateQrImage(request->payload, request->level, request->moduleSize);
    if (size) *size = image.size();
    return image;
}

QString QrImageProvider::imageId(const QByteArray& payload, QrCode::Ecc level, int moduleSize) {
    const QByteArray encoded =
        payload.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    return QrCode::eccName(level) + u'/' + QString::number(moduleSize) + u'/' +
           QString::fromLatin1(encoded);
}

QString QrImageProvider::imageUrl(const QString& text, QrCode::Ecc level, int moduleSize) {
    return QStringLiteral("image://") + QLatin1String(providerId) + u'/' +
           imageId(text.toUtf8(), level, moduleSize);
}

// Splits at the first two slashes only: "M/8/aGk" gives level M, 8 pixels per module and the
// payload "hi".
std::optional<QrImageProvider::Request> QrImageProvider::parseImageId(const QString& id) {
    const qsizetype firstSlash = id.indexOf(u'/');
    if (firstSlash < 0) return std::nullopt;
    const qsizetype secondSlash = id.indexOf(u'/', firstSlash + 1);
    if (secondSlash < 0) return std::nullopt;

    const auto level = QrCode::eccFromString(QStringView(id).first(firstSlash));
    if (!level) return std::nullopt;

    // toInt clears the flag for an empty or non-numeric field, so "M//aGk" is refused here.
    bool numeric = false;
    const int moduleSize =
        QStringView(id).sliced(firstSlash + 1, secondSlash - firstSlash - 1).toInt(&numeric);
    if (!numeric || moduleSize < 1 || moduleSize > QrCode::maxModuleSize) return std::nullopt;

    // The rest may itself contain "/" when the standard alphabet was used.
    QByteArray encoded = QStringView(id).sliced(secondSlash + 1).toLatin1();
    // Maps the standard alphabet onto base64url, so one strict decode serves both.
    encoded.replace('+', '-').replace('/', '_');
    auto result = QByteArray::fromBase64Encoding(
        encoded, QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!result || result.decoded.isEmpty()) return std::nullopt;
    return Request{*level, moduleSize, std::move(result.decoded)};
}

}  // namespace halvorn
