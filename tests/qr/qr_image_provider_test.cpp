// The provider URL must carry any text to the encoder unchanged, including through
// QML's string-to-url conversion and the image loader.
#include <gtest/gtest.h>

#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QUrl>

#include <memory>

#include "crypto/pq_crypto_engine.h"
#include "qr/qr_image_provider.h"
#include "scanner/qr_frame_decoder.h"

namespace halvorn {
namespace {

// Same payload form as a real verification code. It includes a line feed, which a URL cannot carry
// as it stands.
QString verificationText(const PQCryptoEngine& engine) {
    return QString::fromStdString("hvn-verify:chat-elena:" +
                                  PQCryptoEngine::deriveSafetyNumber(
                                      engine.identity().mlkemPublicKey, toBytes("elena-vance")));
}

// What QML's image loader hands the provider for an image:// URL string.
QString idAsLoaderSeesIt(const QString& url) {
    return QUrl(url).toString(QUrl::RemoveScheme | QUrl::RemoveAuthority).mid(1);
}

TEST(QrImageProviderTest, UrlCarriesTheTextLevelAndModuleSizeExactly) {
    const PQCryptoEngine engine;
    struct Case {
        QString text;
        QrCode::Ecc level;
        int moduleSize;
    };
    // The last text gathers characters that have a meaning in URLs (percent, slash, question mark,
    // hash, ampersand, plus) together with edge spaces, a line break and characters outside ASCII.
    // Any of them left unescaped would change or cut the id.
    const Case cases[] = {
        {verificationText(engine), QrCode::Ecc::M, 8},
        {QString::fromStdString(engine.exportContactBundle("Local Vault")), QrCode::Ecc::L, 6},
        {QStringLiteral(" 100% /?#&+= \r\n Grüße 🔐 "), QrCode::Ecc::H, 3},
    };
    for (const Case& c : cases) {
        const QString url = QrImageProvider::imageUrl(c.text, c.level, c.moduleSize);
        ASSERT_TRUE(url.startsWith(QLatin1String("image://qr/")));
        const auto request = QrImageProvider::parseImageId(idAsLoaderSeesIt(url));
        ASSERT_TRUE(request);
        EXPECT_EQ(request->level, c.level);
        EXPECT_EQ(request->moduleSize, c.moduleSize);
        EXPECT_EQ(request->payload, c.text.toUtf8());
    }
}

TEST(QrImageProviderTest, AcceptsTheStandardBase64AlphabetAndPadding) {
    // Encodes as "++++////" in the standard alphabet.
    const QByteArray payload = QByteArray::fromHex("fbefbeffffff");
    const QString standard = QString::fromLatin1(payload.toBase64());
    ASSERT_TRUE(standard.contains(u'/'));
    ASSERT_TRUE(standard.contains(u'+'));
    // In this alphabet the payload itself contains slashes, so the parser may split only at the
    // first two and must take the rest as one piece. The lower-case "m" has to be accepted as
    // level M as well.
    const auto request = QrImageProvider::parseImageId(QStringLiteral("m/4/") + standard);
    ASSERT_TRUE(request);
    EXPECT_EQ(request->level, QrCode::Ecc::M);
    EXPECT_EQ(request->payload, payload);
}

TEST(QrImageProviderTest, MalformedOrUnencodableRequestsGiveAnEmptyImage) {
    QrImageProvider provider;
    // Valid Base64 of 3,000 bytes, above the 2,953 that version 40 holds at level L: the id parses
    // well and the failure comes from the encoding.
    const QString tooLong = QString::fromLatin1(QByteArray(3000, 'a').toBase64(
        QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    // In order: missing parts, an unknown level, two level letters, a module size of 0, 65, -8 or
    // no number, characters outside the Base64 alphabet, and a payload too large for a code.
    const QString ids[] = {
        QStringLiteral(""),         QStringLiteral("M/8"),      QStringLiteral("M/8/"),
        QStringLiteral("X/8/aGk"),  QStringLiteral("MM/8/aGk"), QStringLiteral("M/0/aGk"),
        QStringLiteral("M/65/aGk"), QStringLiteral("M/-8/aGk"), QStringLiteral("M/eight/aGk"),
        QStringLiteral("M/8/a*Gk"), QStringLiteral("M/8/aGké"), QStringLiteral("L/1/") + tooLong,
    };
    for (const QString& id : ids) {
        SCOPED_TRACE(id.left(40).toStdString());
        // Starts at a value the provider must overwrite, so the check below shows that (0, 0) was
        // really written on failure.
        QSize size(-1, -1);
        const QImage image = provider.requestImage(id, &size, QSize());
        EXPECT_TRUE(image.isNull());
        EXPECT_EQ(size, QSize(0, 0));
    }

    QSize size;
    // "aGk" is Base64 for "hi". The requested 10 by 10 is smaller than any QR code at 8 pixels a
    // module, so honouring it would show in the size.
    const QImage image = provider.requestImage(QStringLiteral("M/8/aGk"), &size, QSize(10, 10));
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(size, image.size());  // the requested size is ignored: modules stay square
}

// The whole path the identity sheet takes: a url string bound in QML, the engine's
// image loader, the provider, the scene graph drawing it unsmoothed, and a scan of
// what ended up on screen.
TEST(QrImageProviderTest, BundleDrawnByQmlScansBackToTheBundle) {
    const PQCryptoEngine crypto;
    const QString bundle = QString::fromStdString(crypto.exportContactBundle("Local Vault"));

    QQmlEngine engine;
    // The engine takes ownership of the provider, so nothing here deletes it.
    engine.addImageProvider(QLatin1String(QrImageProvider::providerId), new QrImageProvider);
    // Set before the component is created, because the Image's source binding looks up qrSource as
    // soon as the object exists.
    engine.rootContext()->setContextProperty(QStringLiteral("qrSource"),
                                             QrImageProvider::imageUrl(bundle, QrCode::Ecc::L, 6));
    QQmlComponent component(&engine);
    component.setData(
        QByteArrayLiteral(
            "import QtQuick\n"
            "Window { color: 'white'; width: image.width; height: image.height\n"
            "  Image { id: image; objectName: 'qr'; source: qrSource; smooth: false } }\n"),
        QUrl());
    // Declared after the engine and the component, so the window is destroyed before them.
    std::unique_ptr<QObject> root(component.create());
    ASSERT_TRUE(root) << component.errorString().toStdString();
    auto* window = qobject_cast<QQuickWindow*>(root.get());
    ASSERT_TRUE(window);
    QQuickItem* image = root->findChild<QQuickItem*>(QStringLiteral("qr"));
    ASSERT_TRUE(image);
    // Status 1 is Image.Ready. The window takes its size from the image, so it must be loaded
    // before the window is shown and grabbed.
    ASSERT_TRUE(QTest::qWaitFor([&] { return image->property("status").toInt() == 1; }, 10000));
    // At 6 pixels a module even a version 33 symbol is (149 + 8) * 6 = 942 pixels wide; a width
    // under 900 would mean that the image had been scaled down.
    EXPECT_GT(image->width(), 900);

    window->show();
    // A window that has not been exposed may not have drawn anything yet, so the grab waits for
    // it.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    const QImage screen = window->grabWindow();
    ASSERT_FALSE(screen.isNull());
    const auto decoded = QrFrameDecoder::decode(screen);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded, bundle);
}

}  // namespace
}  // namespace halvorn
