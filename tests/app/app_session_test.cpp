// The whole application in this process, offscreen, as main() starts it: what it
// leaves on the clipboard when it quits, what it writes into the user's folders
// (nothing), and what of an opened message its memory still holds after a panic wipe.
//
// Each test starts the application once, so CTest runs each in a process of its own.
#include <gtest/gtest.h>

#include <QtQml/qqmlextensionplugin.h>
#include <QClipboard>
#include <QDir>
#include <QDirIterator>
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/messenger_bridge.h"
#include "app/run_application.h"
#include "crypto/secret_text.h"
#include "crypto/secure_memory.h"
#include "engine_secrets.h"
#include "memory_scan.h"

Q_IMPORT_QML_PLUGIN(HalvornPlugin)

namespace halvorn::testing {
namespace {

using app::MessengerBridge;

struct Session {
    QQuickWindow* window = nullptr;
    MessengerBridge* bridge = nullptr;

    // Lets bindings, loaders and queued calls settle, and draws a frame of what is there.
    void render() const {
        for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
        (void)window->grabWindow();
        QCoreApplication::processEvents();
    }
    QObject* find(const char* objectName) const {
        return window->findChild<QObject*>(QString::fromLatin1(objectName));
    }
};

// Runs the application until `scenario` has run on its first frame; the exit status.
int runApplicationWith(const std::function<void(Session&)>& scenario) {
    static char name[] = "halvorn";
    char* argv[] = {name, nullptr};
    int argc = 1;
    app::LaunchHooks hooks;
    hooks.joinRunningInstance = false;
    hooks.firstFrame = [&scenario] {
        Session session;
        for (QWindow* w : QGuiApplication::topLevelWindows()) {
            if (auto* quick = qobject_cast<QQuickWindow*>(w)) {
                session.window = quick;
                session.bridge = quick->property("viewModel").value<MessengerBridge*>();
            }
        }
        if (session.window == nullptr || session.bridge == nullptr) {
            ADD_FAILURE() << "no main window with its view model";
        } else {
            scenario(session);
        }
        QGuiApplication::quit();
    };
    return app::runApplication(argc, argv, hooks);
}

// What the clipboard holds once the application's quit handlers have run.
std::optional<QString> clipboardAtQuit(bool copiedElsewhere) {
    std::optional<QString> atQuit;
    const int status = runApplicationWith([&](Session& s) {
        s.bridge->copyWithAutoClear(QStringLiteral("hvn1copied"), QStringLiteral("Copied"));
        if (copiedElsewhere)
            QGuiApplication::clipboard()->setText(QStringLiteral("the user's own text"));
        // Connected after the application's own handler, so it sees the result.
        QObject::connect(qApp, &QCoreApplication::aboutToQuit, qApp,
                         [&atQuit] { atQuit = QGuiApplication::clipboard()->text(); });
    });
    EXPECT_EQ(status, 0);
    return atQuit;
}

TEST(AppSession, QuittingRemovesOurCopy) {
    EXPECT_EQ(clipboardAtQuit(false), QString());
}

TEST(AppSession, QuittingKeepsAnotherApplicationsCopy) {
    EXPECT_EQ(clipboardAtQuit(true), QStringLiteral("the user's own text"));
}

// Every file and folder under `root`, relative to it, sorted, one a line.
std::string contentsOf(const QString& root) {
    QStringList found;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) found << QDir(root).relativeFilePath(it.next());
    found.sort();
    return found.join(u'\n').toStdString();
}

TEST(AppSession, GoingThroughTheScreensWritesNothingIntoTheUsersFolders) {
    const QTemporaryDir base;
    ASSERT_TRUE(base.isValid());
    const std::map<const char*, const char*> folders = {
        {"HOME", "home"},          {"XDG_CONFIG_HOME", "config"}, {"XDG_CACHE_HOME", "cache"},
        {"XDG_DATA_HOME", "data"}, {"XDG_STATE_HOME", "state"},
    };
    for (const auto& [variable, folder] : folders) {
        ASSERT_TRUE(QDir(base.path()).mkpath(QString::fromLatin1(folder)));
        qputenv(variable, QFile::encodeName(base.filePath(QString::fromLatin1(folder))));
    }

    const int status = runApplicationWith([](Session& s) {
        MessengerBridge& vm = *s.bridge;
        s.render();
        for (const char* sheet : {"showOnboardingSheet", "showMyIDSheet", "showAddContactSheet",
                                  "showMixnetSheet", "showSettingsSheet"}) {
            vm.setProperty(sheet, true);
            s.render();
            vm.setProperty(sheet, false);
            s.render();
        }
        vm.pushConversation(QStringLiteral("chat-elena"));
        s.render();
        vm.sendMessage(QStringLiteral("hello"), QStringLiteral("chat-elena"));
        if (QObject* page = s.find("chatDetail")) {
            page->setProperty("showChatInfoSheet", true);
            s.render();
            page->setProperty("showChatInfoSheet", false);
        } else {
            ADD_FAILURE() << "no conversation page";
        }
        vm.popConversation();
        vm.setProperty("isLocked", true);
        s.render();
        vm.unlockWithPIN(QStringLiteral("5173"));
        vm.panicWipeAllData();
        s.render();
    });
    EXPECT_EQ(status, 0);
    // Only the folders the test made, each still empty.
    EXPECT_EQ(contentsOf(base.path()), "cache\nconfig\ndata\nhome\nstate");
}

// The marker in the test's source only masked, in pieces: as UTF-8 (the state's
// strings) and as UTF-16 (every QString and the text layout's copies).
constexpr MaskedLiteral kMarker = "Wipe marker 5R: meet by the north lock at 07:15 with the maps.";
constexpr std::size_t kPiece = 24;

std::vector<MaskedNeedle> markerNeedles() {
    std::vector<MaskedNeedle> needles;
    const auto masked = kMarker.masked();
    for (std::size_t at = 0; at + kPiece <= masked.size(); at += kPiece) {
        needles.push_back(
            MaskedNeedle::fromMasked("marker UTF-8 [" + std::to_string(at) + "]",
                                     {masked.begin() + static_cast<std::ptrdiff_t>(at),
                                      masked.begin() + static_cast<std::ptrdiff_t>(at + kPiece)}));
        std::vector<std::uint8_t> wide;
        for (std::size_t i = at; i < at + kPiece; ++i) {
            wide.push_back(masked[i]);
            wide.push_back(kNeedleMask);  // the zero high byte of an ASCII character
        }
        needles.push_back(
            MaskedNeedle::fromMasked("marker UTF-16 [" + std::to_string(at) + "]", wide));
    }
    return needles;
}

SecretText unmaskedMarker() {
    SecretText text;
    text.reserve(kMarker.masked().size());
    for (std::uint8_t masked : kMarker.masked()) {
        const char c = static_cast<char>(masked ^ kNeedleMask);
        text.append(std::string_view(&c, 1));
    }
    return text;
}

// Hits by kind of needle and kind of mapping: "marker UTF-16 in [heap]: 3".
std::string tally(const std::vector<MemoryHit>& hits) {
    std::map<std::string, int> counts;
    for (const MemoryHit& h : hits) {
        const std::string kind = h.needle.substr(0, h.needle.find(" ["));
        counts[kind + " in " + (h.mapping.empty() ? "anonymous memory" : h.mapping)] += 1;
    }
    std::string out;
    for (const auto& [where, n] : counts) out += where + ": " + std::to_string(n) + "\n";
    return out.empty() ? "none\n" : out;
}

// A measurement as much as a test: the Qt layer copies an opened message into QStrings,
// the QML engine's values and the text layout, none of which can be wiped one by one.
// What the state and the engine held is gone (the core's own scan proves it); the old
// private keys never reach the Qt layer, and this checks that they are gone here too.
// The marker's hits before and after the wipe are printed and recorded.
TEST(AppSession, AfterAPanicWipeNoKeyRemainsAndTheOpenedMessageCopiesAreCounted) {
    if (!memoryScanSupported()) GTEST_SKIP() << "no whole-memory scan under AddressSanitizer";
    crypto::initSecureHeap();
    const std::vector<MaskedNeedle> marker = markerNeedles();
    std::vector<MaskedNeedle> keys;
    std::vector<MemoryHit> before, after;
    bool sheetStillShowsIt = false;
    const int status = runApplicationWith([&](Session& s) {
        MessengerBridge& vm = *s.bridge;
        std::string envelope;
        {
            // Held only here: a reference kept past the wipe would keep the keys too.
            const auto engine = vm.viewModel()->cryptoEngine();
            keys = SecretsProbe::privateKeyNeedles(*engine);
            const SecretText text = unmaskedMarker();
            envelope = engine->exportSealedEnvelope(text.view(), std::nullopt);
        }

        // As a person does it: the conversation, its info sheet, the envelope pasted
        // into the field and opened.
        vm.pushConversation(QStringLiteral("chat-elena"));
        s.render();
        QObject* page = s.find("chatDetail");
        ASSERT_TRUE(page);
        page->setProperty("showChatInfoSheet", true);
        s.render();
        QObject* sheet = s.find("chatInfoSheetView");
        ASSERT_TRUE(sheet);
        sheet->setProperty("envelopeInput", QString::fromStdString(envelope));
        QMetaObject::invokeMethod(sheet, "decryptEnvelope");
        s.render();
        before = findInWritableMemory(marker);

        page->setProperty("showChatInfoSheet", false);
        s.render();
        vm.panicWipeAllData();
        s.render();
        after = findInWritableMemory(marker);
        // The sheet may still be sliding out, holding the text it showed.
        if (QObject* still = s.find("chatInfoSheetView"))
            sheetStillShowsIt = !still->property("decryptedPreview").toString().isEmpty();
        const std::vector<MemoryHit> keyHits = findInWritableMemory(keys);
        EXPECT_TRUE(keyHits.empty()) << describe(keyHits);
    });
    EXPECT_EQ(status, 0);
    // With the application and its QML engine gone, what their freed memory still holds.
    const std::vector<MemoryHit> afterQuit = findInWritableMemory(marker);
    EXPECT_FALSE(before.empty()) << "the opened message was not found while shown";
    std::printf("marker before the wipe (%zu hits):\n%s", before.size(), tally(before).c_str());
    std::printf("marker after the wipe (%zu hits; the sheet %s):\n%s", after.size(),
                sheetStillShowsIt ? "still holds it" : "is gone", tally(after).c_str());
    std::printf("marker after quitting (%zu hits):\n%s", afterQuit.size(),
                tally(afterQuit).c_str());
    ::testing::Test::RecordProperty("markerHitsBeforeWipe", static_cast<int>(before.size()));
    ::testing::Test::RecordProperty("markerHitsAfterWipe", static_cast<int>(after.size()));
    ::testing::Test::RecordProperty("markerHitsAfterQuit", static_cast<int>(afterQuit.size()));
}

}  // namespace
}  // namespace halvorn::testing
