// The QR codes the identity and verification sheets draw, read back with ZXing from
// the running application (the real screens on a real state object), and the
// bundle that "Share Bundle" writes.
#include <gtest/gtest.h>

#include <QtQml/qqmlextensionplugin.h>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>

#include <ZXing/DecodeHints.h>
#include <ZXing/ReadBarcode.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/app_setup.h"
#include "app/identity_presenter.h"
#include "app/messenger_bridge.h"
#include "app/qr_code_item.h"
#include "crypto/pq_crypto_engine.h"
#include "state/headless_messenger.h"

Q_IMPORT_QML_PLUGIN(HalvornPlugin)

namespace halvorn::app {
namespace {

struct DecodedQr {
    QByteArray bytes;  // the symbol's content, byte for byte
    std::string ecLevel;
    bool hasEci = false;
};

std::optional<DecodedQr> decodeQr(const QImage& image) {
    const QImage gray = image.convertToFormat(QImage::Format_Grayscale8);
    const ZXing::ImageView view(gray.constBits(), gray.width(), gray.height(),
                                ZXing::ImageFormat::Lum, static_cast<int>(gray.bytesPerLine()));
    const auto hints =
        ZXing::DecodeHints().setFormats(ZXing::BarcodeFormat::QRCode).setTryHarder(true);
    const ZXing::Result result = ZXing::ReadBarcode(view, hints);
    if (!result.isValid()) return std::nullopt;
    const ZXing::ByteArray& bytes = result.bytes();
    return DecodedQr{QByteArray(reinterpret_cast<const char*>(bytes.data()),
                                static_cast<qsizetype>(bytes.size())),
                     result.ecLevel(), result.hasECI()};
}

QQuickItem* findItem(QQuickItem* item, const QString& name) {
    if (item->objectName() == name) return item;
    for (QQuickItem* child : item->childItems())
        if (QQuickItem* found = findItem(child, name)) return found;
    return nullptr;
}

// The window as drawn, in device pixels. Qt 6.4 leaves the grab's ratio at 1 whatever
// the window's: take it from the sizes.
QImage grabbed(QQuickWindow* window) {
    QImage image = window->grabWindow();
    image.setDevicePixelRatio(qreal(image.width()) / window->width());
    return image;
}

// The symbol as the window shows it is the item's own image pixel for pixel: each
// module exactly modulePixels × modulePixels device pixels, none smeared or split.
::testing::AssertionResult drawnPixelForPixel(QrCodeItem* code) {
    const QImage symbol = code->symbolImage();
    if (symbol.isNull()) return ::testing::AssertionFailure() << "no symbol";
    const QImage whole = grabbed(code->window()).convertToFormat(QImage::Format_RGB32);
    const qreal ratio = whole.devicePixelRatio();
    if (!qFuzzyCompare(ratio, code->devicePixelRatio()))
        return ::testing::AssertionFailure()
               << "window ratio " << ratio << ", item ratio " << code->devicePixelRatio();
    const QRectF scene = code->mapRectToScene(QRectF(0, 0, code->width(), code->height()));
    const QRect area =
        QRectF(scene.topLeft() * ratio, scene.size() * ratio).toAlignedRect() & whole.rect();
    // The first dark pixel in reading order is the top-left finder pattern's corner.
    auto firstDark = [](const QImage& image, const QRect& rect) -> std::optional<QPoint> {
        for (int y = rect.top(); y <= rect.bottom(); ++y)
            for (int x = rect.left(); x <= rect.right(); ++x)
                if (qGray(image.pixel(x, y)) < 128) return QPoint(x, y);
        return std::nullopt;
    };
    const auto drawnCorner = firstDark(whole, area);
    const auto symbolCorner = firstDark(symbol, symbol.rect());
    if (!drawnCorner || !symbolCorner) return ::testing::AssertionFailure() << "no dark module";
    const QPoint origin = *drawnCorner - *symbolCorner;
    if (!area.contains(QRect(origin, symbol.size())))
        return ::testing::AssertionFailure() << "symbol cut off by its item";
    for (int y = 0; y < symbol.height(); ++y)
        for (int x = 0; x < symbol.width(); ++x) {
            const int want = qGray(symbol.pixel(x, y));
            const int got = qGray(whole.pixel(origin + QPoint(x, y)));
            if (std::abs(want - got) > 8)
                return ::testing::AssertionFailure()
                       << "pixel (" << x << ", " << y << ") of the symbol is " << got
                       << ", drawn as " << want;
        }
    return ::testing::AssertionSuccess();
}

// The scale the test runs at (QT_SCALE_FACTOR; CTest runs the suite at 1 and at 2).
qreal expectedRatio() {
    bool ok = false;
    const qreal factor = qEnvironmentVariable("QT_SCALE_FACTOR").toDouble(&ok);
    return ok ? factor : 1.0;
}

TEST(QrCodeItemScale, LargestWholeModulePixelsThatFit) {
    struct Case {
        qreal maximumSide;
        qreal ratio;
        int modules;
        int minimum;
        int expected;
    };
    const Case cases[] = {
        {495, 1, 165, 1, 3},                  // exactly three pixels a module
        {494, 1, 165, 1, 2},                  // one pixel short
        {247.5, 2, 165, 1, 3},                // half the points at twice the pixels
        {210, 1, 165, 1, 1},                  // the identity code at its stated size
        {210, 2, 165, 1, 2},                  //  ... on a HiDPI screen
        {190, 1, 49, 1, 3},                   // the verification code: not 3.9
        {190, 1.5, 49, 1, 5},                 // fractional scale: 285 pixels
        {430, 1, 165, 3, 3},                  // too small: the minimum wins
        {0, 1, 165, 3, 3},                    // no bound
        {1e6, 1, 21, 1, 64},                  // capped where the image would be absurd
        {165.0 * 3 / 1.25, 1.25, 165, 1, 3},  // a side computed back from a scale
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.maximumSide << " points at " << c.ratio);
        EXPECT_EQ(QrCodeItem::fittingModulePixels(c.maximumSide, c.ratio, c.modules, c.minimum),
                  c.expected);
    }
}

// The whole application on a manual clock, as the user sees it.
class IdentitySheetsTest : public ::testing::Test {
  protected:
    // As the application does before its first window.
    static void SetUpTestSuite() {
        configureQuickDefaults();
        registerFonts();
    }

    void SetUp() override {
        bridge_ = std::make_unique<MessengerBridge>(viewModel_);
        engine_ = std::make_unique<QQmlApplicationEngine>();
        prepareEngine(*engine_);
        engine_->setInitialProperties(
            {{QStringLiteral("viewModel"), QVariant::fromValue(bridge_.get())}});
        engine_->load(QUrl(QString::fromLatin1(mainQmlUrl)));
        ASSERT_FALSE(engine_->rootObjects().isEmpty());
        window_ = qobject_cast<QQuickWindow*>(engine_->rootObjects().constFirst());
        ASSERT_TRUE(window_);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window_));
        // Sheets load their content while they slide, the first layout included:
        // start once none has any.
        ASSERT_TRUE(QTest::qWaitFor([&] { return noSheetContent(); }, 5000));
    }

    bool noSheetContent() const {
        for (const char* name : {"verificationSheet", "myIdentitySheet"})
            if (item(name)) return false;
        return true;
    }

    void TearDown() override {
        engine_.reset();
        bridge_.reset();
        viewModel_.reset();
    }

    QQuickItem* item(const char* name) const {
        return findItem(window_->contentItem(), QString::fromLatin1(name));
    }

    // Waits until the item exists, has its image and has stayed put for a while
    // (sheets slide in over about a quarter of a second).
    QQuickItem* settledImage(const char* name) {
        QQuickItem* found = nullptr;
        QPointF last(-1, -1);
        QElapsedTimer still;
        const bool settled = QTest::qWaitFor(
            [&] {
                found = item(name);
                if (!found || !found->property("ready").toBool()) return false;
                const QPointF now = found->mapToScene(QPointF(0, 0));
                if (now != last || !still.isValid()) still.start();
                last = now;
                return still.elapsed() > 150;
            },
            5000);
        return settled ? found : nullptr;
    }

    // The symbol a code item draws, one pixel a device pixel.
    static QImage providedImage(QQuickItem* image) {
        auto* code = qobject_cast<QrCodeItem*>(image);
        return code ? code->symbolImage() : QImage();
    }
    static int modulePixelsOf(QQuickItem* image) { return image->property("modulePixels").toInt(); }

    // The window as drawn, cut to an item's frame.
    QImage drawn(QQuickItem* frame) const {
        const QImage whole = grabbed(window_);
        const qreal ratio = whole.devicePixelRatio();
        const QRectF rect = frame->mapRectToScene(QRectF(0, 0, frame->width(), frame->height()));
        return whole.copy(QRectF(rect.topLeft() * ratio, rect.size() * ratio).toAlignedRect());
    }

    std::string currentBundle() const {
        return viewModel_->cryptoEngine()->exportContactBundle(viewModel_->localAlias());
    }

    HeadlessMessenger rig_;
    std::shared_ptr<MessengerViewModel>& viewModel_ = rig_.model;
    std::unique_ptr<MessengerBridge> bridge_;
    std::unique_ptr<QQmlApplicationEngine> engine_;
    QQuickWindow* window_ = nullptr;
};

// The symbol's version from an image of moduleSize pixels per module with its
// 4-module quiet zone.
int versionOf(const QImage& image, int moduleSize) {
    return (image.width() / moduleSize - 8 - 17) / 4;
}

TEST_F(IdentitySheetsTest, VerificationQrCarriesIdColonSafetyNumberByteForByte) {
    for (const char* chatId : {"chat-elena", "chat-kaito", "chat-mls"}) {
        SCOPED_TRACE(chatId);
        bridge_->setVerifySheetChatID(QString::fromLatin1(chatId));
        const auto thread = viewModel_->thread(chatId);
        ASSERT_TRUE(thread);
        const QByteArray payload = QByteArray("hvn-verify:") + chatId + ':' +
                                   QByteArray::fromStdString(thread->safetyNumber);
        ASSERT_EQ(payload.count('\n'), 1);  // the two-line safety number, as stored

        QQuickItem* image = settledImage("verificationQr");
        ASSERT_TRUE(image);

        // Level M, each module a whole number of device pixels, as many as fit 190
        // points.
        const QImage provided = providedImage(image);
        ASSERT_FALSE(provided.isNull());
        const auto fromProvider = decodeQr(provided);
        ASSERT_TRUE(fromProvider);
        EXPECT_EQ(fromProvider->bytes, payload);
        EXPECT_EQ(fromProvider->ecLevel, "M");
        EXPECT_FALSE(fromProvider->hasEci);
        const int pixels = modulePixelsOf(image);
        const int version = versionOf(provided, pixels);
        EXPECT_EQ(provided.width(), (17 + 4 * version + 8) * pixels);
        EXPECT_LE(provided.width(), 190 * expectedRatio());
        EXPECT_GT(provided.width() / pixels * (pixels + 1), 190 * expectedRatio());

        // And as the sheet draws it on screen: unsmoothed, every module whole pixels.
        const auto onScreen = decodeQr(drawn(item("verificationQrCard")));
        ASSERT_TRUE(onScreen);
        EXPECT_EQ(onScreen->bytes, payload);
        EXPECT_TRUE(drawnPixelForPixel(qobject_cast<QrCodeItem*>(image)));

        bridge_->setVerifySheetChatID({});
        ASSERT_TRUE(QTest::qWaitFor([&] { return noSheetContent(); }, 5000));
    }
}

TEST_F(IdentitySheetsTest, IdentityQrCarriesTheFullBundleAndParsesBackToThisDevice) {
    bridge_->setShowMyIDSheet(true);
    const std::pair<const char*, std::function<void()>> steps[] = {
        {"fresh identity", [] {}},
        {"regenerated with an alias", [&] { viewModel_->regenerateIdentity("GhostFox"); }},
        {"empty alias", [&] { bridge_->setLocalAlias(QString()); }},
    };
    for (const auto& [label, step] : steps) {
        SCOPED_TRACE(label);
        step();
        const HybridIdentity& identity = viewModel_->cryptoEngine()->identity();
        const QByteArray bundle = QByteArray::fromStdString(currentBundle());

        // The sheet follows the current engine and alias without being reopened.
        QQuickItem* image = settledImage("identityQr");
        ASSERT_TRUE(image);
        std::optional<DecodedQr> decoded;
        QImage provided;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                provided = providedImage(image);
                decoded = decodeQr(provided);
                return decoded && decoded->bytes == bundle;
            },
            5000));
        EXPECT_GE(decoded->bytes.size(), 2196);
        EXPECT_EQ(decoded->ecLevel, "L");
        EXPECT_FALSE(decoded->hasEci);
        const int pixels = modulePixelsOf(image);
        EXPECT_EQ(provided.width(), (17 + 4 * versionOf(provided, pixels) + 8) * pixels);
        EXPECT_TRUE(drawnPixelForPixel(qobject_cast<QrCodeItem*>(image)));

        const ParsedContactBundle parsed =
            PQCryptoEngine::parseContactInput(decoded->bytes.toStdString());
        EXPECT_EQ(parsed.accountId, identity.accountId);
        ASSERT_TRUE(parsed.mlkemPublicKey);
        EXPECT_EQ(parsed.mlkemPublicKey->rawRepresentation(), identity.mlkemPublicKey);
        ASSERT_TRUE(parsed.x25519PublicKey);
        const auto& x25519 = parsed.x25519PublicKey->rawRepresentation();
        EXPECT_EQ(Bytes(x25519.begin(), x25519.end()), identity.x25519PublicKey);
        EXPECT_EQ(parsed.suggestedAlias.value_or(""), viewModel_->localAlias());
    }
    EXPECT_TRUE(QByteArray::fromStdString(currentBundle()).endsWith(':'));
}

TEST_F(IdentitySheetsTest, TheEnlargedIdentityQrReadsFromTheScreen) {
    // Wide enough for the whole symbol at 3 pixels per module.
    window_->resize(600, 932);
    bridge_->setShowMyIDSheet(true);
    QQuickItem* card = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return settledImage("identityQr") && (card = item("identityQrCard")); }, 5000));

    QTest::mouseClick(window_, Qt::LeftButton, {},
                      card->mapToScene(QPointF(card->width() / 2, card->height() / 2)).toPoint());
    QQuickItem* enlarged = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return (enlarged = item("identityQrEnlarged")) && enlarged->isVisible(); }, 5000));
    EXPECT_EQ(enlarged->width(), window_->width());
    EXPECT_EQ(enlarged->height(), window_->height());
    EXPECT_GE(enlarged->property("pixelsPerModule").toInt(), 3);

    QQuickItem* image = settledImage("identityQrEnlargedImage");
    ASSERT_TRUE(image);
    const auto decoded = decodeQr(drawn(enlarged));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->bytes, QByteArray::fromStdString(currentBundle()));
    EXPECT_TRUE(drawnPixelForPixel(qobject_cast<QrCodeItem*>(image)));

    // A click anywhere closes it again.
    QTest::mouseClick(window_, Qt::LeftButton, {}, QPoint(20, 20));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !enlarged->isVisible(); }, 5000));
}

TEST_F(IdentitySheetsTest, TheKeyboardEnlargesTheIdentityQrAndEscapeClosesIt) {
    window_->resize(600, 932);
    bridge_->setShowMyIDSheet(true);
    QQuickItem* card = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return settledImage("identityQr") && (card = item("identityQrCard")); }, 5000));
    EXPECT_TRUE(card->activeFocusOnTab());

    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Space}) {
        card->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(window_, key);
        QQuickItem* enlarged = nullptr;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return (enlarged = item("identityQrEnlarged")) && enlarged->isVisible(); }, 5000))
            << "key " << key;
        QTest::keyClick(window_, Qt::Key_Escape);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !enlarged->isVisible(); }, 5000)) << "key " << key;
        EXPECT_TRUE(bridge_->showMyIDSheet()) << "Escape closes the code, not the sheet";
    }
}

TEST_F(IdentitySheetsTest, AtTheDefaultWindowSizeTheEnlargedQrOpensWholeInItsOwnWindow) {
    // Only where the default window is narrower than 157 modules and the quiet zone
    // at 3 pixels: a HiDPI window holds them (the wide-window test covers that way).
    if (window_->width() * window_->devicePixelRatio() >= 165 * 3)
        GTEST_SKIP() << "the window holds the enlarged code at this scale";
    bridge_->setShowMyIDSheet(true);
    QQuickItem* card = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return settledImage("identityQr") && (card = item("identityQrCard")); }, 5000));
    QTest::mouseClick(window_, Qt::LeftButton, {},
                      card->mapToScene(QPointF(card->width() / 2, card->height() / 2)).toPoint());

    QQuickWindow* zoom = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            for (QWindow* window : QGuiApplication::topLevelWindows())
                if (window->objectName() == QStringLiteral("identityQrZoomWindow") &&
                    window->isVisible())
                    zoom = qobject_cast<QQuickWindow*>(window);
            return zoom != nullptr;
        },
        5000));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(zoom));
    EXPECT_FALSE(item("identityQrEnlarged")->isVisible());
    auto* code = qobject_cast<QrCodeItem*>(zoom->property("code").value<QObject*>());
    ASSERT_TRUE(code);
    EXPECT_GE(code->modulePixels(), 3);
    // The window is the code, no more and no less, so nothing of it is cut off.
    EXPECT_EQ(zoom->width() * expectedRatio(), code->modules() * code->modulePixels());
    EXPECT_EQ(zoom->height(), zoom->width());

    const QImage shown = grabbed(zoom);
    EXPECT_EQ(shown.devicePixelRatio(), expectedRatio());
    const auto decoded = decodeQr(shown);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->bytes, QByteArray::fromStdString(currentBundle()));
    EXPECT_TRUE(drawnPixelForPixel(code));
    if (const QString out = qEnvironmentVariable("HALVORN_QR_CAPTURE"); !out.isEmpty())
        shown.save(out);

    // A click anywhere on it closes it.
    QTest::mouseClick(zoom, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !zoom->isVisible(); }, 5000));
}

TEST_F(IdentitySheetsTest, SavingTheBundleWritesExactlyTheCurrentBundle) {
    IdentityPresenter presenter;
    presenter.setViewModel(bridge_.get());
    const QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("contact.txt"));

    auto fileText = [&] {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };

    ASSERT_TRUE(presenter.saveContactBundle(QUrl::fromLocalFile(path)));
    EXPECT_EQ(fileText(), QByteArray::fromStdString(currentBundle()));

    // A later save replaces the file whole, with the identity and alias of the moment.
    viewModel_->regenerateIdentity("GhostFox");
    ASSERT_TRUE(presenter.saveContactBundle(QUrl::fromLocalFile(path)));
    EXPECT_EQ(fileText(), QByteArray::fromStdString(currentBundle()));
    EXPECT_TRUE(fileText().endsWith(":R2hvc3RGb3g="));

    // Nothing is written anywhere without a local file chosen.
    EXPECT_FALSE(presenter.saveContactBundle(QUrl()));
    EXPECT_FALSE(
        presenter.saveContactBundle(QUrl(QStringLiteral("https://example.invalid/contact.txt"))));
    EXPECT_FALSE(presenter.saveContactBundle(
        QUrl::fromLocalFile(folder.filePath(QStringLiteral("missing/contact.txt")))));
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("contact.txt")});
}

}  // namespace
}  // namespace halvorn::app
