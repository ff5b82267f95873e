// Qt Quick tests of the screens against the real state object on a manual clock.
#include <QtQml/qqmlextensionplugin.h>
#include <QtQuickTest/quicktest.h>
#include <QQmlContext>
#include <QQmlEngine>

#include "app/app_setup.h"
#include "app/file_chooser.h"
#include "test_harness.h"

Q_IMPORT_QML_PLUGIN(HalvornPlugin)

class Setup : public QObject {
    Q_OBJECT

  public:
    Setup() { halvorn::app::configureQuickDefaults(); }

  public slots:
    void applicationAvailable() {
        halvorn::app::registerFonts();
        // No desktop portal, whatever the session runs: the dialogs stay inside the test.
        halvorn::app::FileChooser::setPortalBus(QDBusConnection(QStringLiteral("no-portal")));
    }
    void qmlEngineAvailable(QQmlEngine* engine) {
        halvorn::app::prepareEngine(*engine);
        if (!harness_) harness_ = new halvorn::app::TestHarness(this);
        engine->rootContext()->setContextProperty(QStringLiteral("harness"), harness_);
    }

  private:
    halvorn::app::TestHarness* harness_ = nullptr;
};

QUICK_TEST_MAIN_WITH_SETUP(halvorn_app, Setup)

#include "tst_app.moc"
