// Asks the user for a file the way their desktop does: the desktop portal's chooser
// where one runs, otherwise the platform theme's own dialog, otherwise a dialog of
// ours in a window of its own. This object does the first step and says whether the
// second exists; the screens' FileChooserDialog shows whichever dialog comes next
// when `fallbackRequested` arrives.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QDBusConnection>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QUrl>
#include <QWindow>

#include <memory>

namespace halvorn {
class PortalFileChooser;
}

namespace halvorn::app {

class FileChooser : public QObject {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(Mode mode READ mode WRITE setMode NOTIFY changed)
    Q_PROPERTY(QString title READ title WRITE setTitle NOTIFY changed)
    // Qt's form: "Images (*.png *.jpg)".
    Q_PROPERTY(QStringList nameFilters READ nameFilters WRITE setNameFilters NOTIFY changed)
    Q_PROPERTY(QString acceptLabel READ acceptLabel WRITE setAcceptLabel NOTIFY changed)
    Q_PROPERTY(QString currentName READ currentName WRITE setCurrentName NOTIFY changed)
    Q_PROPERTY(QWindow* parentWindow READ parentWindow WRITE setParentWindow NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    // The platform theme draws file dialogs of its own (GTK, KDE...).
    Q_PROPERTY(bool nativeDialogAvailable READ nativeDialogAvailable CONSTANT)

  public:
    enum Mode { OpenFile, SaveFile };
    Q_ENUM(Mode)

    explicit FileChooser(QObject* parent = nullptr);
    ~FileChooser() override;

    // The bus on which later choosers look for the portal (tests give a private one,
    // or none).
    static void setPortalBus(const QDBusConnection& bus);

    Mode mode() const { return mode_; }
    void setMode(Mode mode);
    QString title() const { return title_; }
    void setTitle(const QString& title);
    QStringList nameFilters() const { return nameFilters_; }
    void setNameFilters(const QStringList& filters);
    QString acceptLabel() const { return acceptLabel_; }
    void setAcceptLabel(const QString& label);
    QString currentName() const { return currentName_; }
    void setCurrentName(const QString& name);
    QWindow* parentWindow() const { return parentWindow_; }
    void setParentWindow(QWindow* window);
    bool busy() const { return busy_; }
    static bool nativeDialogAvailable();

    Q_INVOKABLE void open();
    Q_INVOKABLE void cancel();

  signals:
    void accepted(const QUrl& file);
    void rejected();
    // The portal could not show a chooser: another dialog must.
    void fallbackRequested();
    void changed();
    void busyChanged();

  private:
    void setBusy(bool busy);

    Mode mode_ = OpenFile;
    QString title_;
    QStringList nameFilters_;
    QString acceptLabel_;
    QString currentName_;
    QPointer<QWindow> parentWindow_;
    bool busy_ = false;
    std::unique_ptr<PortalFileChooser> portal_;
};

}  // namespace halvorn::app
