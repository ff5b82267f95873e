// Reads a picked image file's bytes on a worker thread and hands them back on the
// thread the loader lives on (the interface thread), so a large photo never stalls
// the window. Failures (not a local file, unreadable, larger than the cap) are
// reported as `failed` with nothing else: the screen treats them silently.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QByteArray>
#include <QObject>
#include <QUrl>

namespace halvorn::app {

class ImageFileLoader : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(int pending READ pending NOTIFY pendingChanged)

  public:
    explicit ImageFileLoader(QObject* parent = nullptr);
    ~ImageFileLoader() override;

    // Files above this size are refused rather than read into memory.
    static constexpr qint64 maximumBytes = qint64(256) * 1024 * 1024;

    int pending() const { return pending_; }
    Q_INVOKABLE void load(const QUrl& source);

  signals:
    void loaded(const QUrl& source, const QByteArray& bytes);
    void failed(const QUrl& source);
    void pendingChanged();

  private:
    void finish(const QUrl& source, const QByteArray& bytes, bool ok);

    int pending_ = 0;
};

}  // namespace halvorn::app
