/*
 * Reads each requested file on the global thread pool and posts the outcome to the application's
 * thread, where it ends as loaded or failed. The pending count rises in load() and falls in
 * finish(), never in the worker. Several reads can overlap, so results carry their source URL to
 * tell them apart.
 */
#include "app/image_file_loader.h"

#include <QCoreApplication>
#include <QFile>
#include <QPointer>
#include <QQmlFile>
#include <QThreadPool>

namespace halvorn::app {

ImageFileLoader::ImageFileLoader(QObject* parent) : QObject(parent) {}
ImageFileLoader::~ImageFileLoader() = default;

void ImageFileLoader::load(const QUrl& source) {
    ++pending_;
    emit pendingChanged();
    const QString path = QQmlFile::urlToLocalFileOrQrc(source);
    QPointer<ImageFileLoader> self(this);
    QThreadPool::globalInstance()->start([self, source, path] {
        QByteArray bytes;
        bool ok = false;
        if (!path.isEmpty()) {
            QFile file(path);
            // The size is tested before reading; a file of exactly 268,435,456 bytes still passes.
            if (file.open(QIODevice::ReadOnly) && file.size() <= maximumBytes) {
                bytes = file.readAll();
                // An empty file is as good as none.
                ok = file.error() == QFileDevice::NoError && !bytes.isEmpty();
            }
        }
        // Back to the interface thread; the loader may be gone by then (page closed).
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, source, bytes = std::move(bytes), ok] {
                if (self) self->finish(source, bytes, ok);
            },
            Qt::QueuedConnection);
    });
}

void ImageFileLoader::finish(const QUrl& source, const QByteArray& bytes, bool ok) {
    // Lowered before the result is emitted, so its handlers see a count without this request.
    --pending_;
    emit pendingChanged();
    if (ok)
        emit loaded(source, bytes);
    else
        emit failed(source);
}

}  // namespace halvorn::app
