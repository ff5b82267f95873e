/*
 * Puts text on the system clipboard and takes it back after an optional lifetime. setText()
 * remembers the text in placed_ and schedules expire(), which goes through removeOurItem() to
 * compare the clipboard with placed_ before clearing it. Each new or forgotten item raises
 * generation_, so an expiry belonging to an earlier item does nothing.
 */
#include "platform/qt/qt_clipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <utility>

namespace halvorn {

QtClipboard::QtClipboard(Scheduler& scheduler, QObject* parent)
    : QObject(parent), scheduler_(scheduler) {}

QtClipboard::~QtClipboard() {
    // The scheduled callback captures this, so it must not outlive the object. The clipboard
    // content is left as it is.
    if (expiryTask_) scheduler_.cancel(*expiryTask_);
}

void QtClipboard::setText(std::string text, ClipboardItemOptions options) {
    // A desktop clipboard is never shared with other devices, so localOnly holds by
    // itself.
    if (expiryTask_) scheduler_.cancel(*expiryTask_);
    expiryTask_.reset();

    placed_ = QString::fromStdString(text);
    const std::uint64_t generation = ++generation_;

    auto* mime = new QMimeData;
    mime->setText(placed_);
    mime->setData(QString::fromLatin1(passwordManagerHintFormat), QByteArrayLiteral("secret"));
    // The clipboard takes ownership of mime, so it is not deleted here.
    QGuiApplication::clipboard()->setMimeData(mime, QClipboard::Clipboard);

    // A missing, zero or negative lifetime means the item does not expire.
    if (options.expiresAfter && options.expiresAfter->count() > 0) {
        expiryTask_ = scheduler_.runAfter(toSchedulerDuration(*options.expiresAfter),
                                          [this, generation] { expire(generation); });
    }
}

std::optional<std::string> QtClipboard::text() const {
    const QMimeData* mime = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
    if (!mime || !mime->hasText()) return std::nullopt;
    return mime->text().toStdString();
}

void QtClipboard::expire(std::uint64_t generation) {
    expiryTask_.reset();
    if (generation != generation_) return;
    removeOurItem();
}

void QtClipboard::removeOurItem() {
    // A null placed_ means there is no item of ours to remove.
    if (!placed_.isNull()) {
        QClipboard* clipboard = QGuiApplication::clipboard();
        const QMimeData* mime = clipboard->mimeData(QClipboard::Clipboard);
        if (mime && mime->hasText() && mime->text() == placed_)
            clipboard->clear(QClipboard::Clipboard);
    }
    forgetOurItem();
}

// Unlike removeOurItem(), this empties the clipboard whoever filled it.
void QtClipboard::clear() {
    QGuiApplication::clipboard()->clear(QClipboard::Clipboard);
    forgetOurItem();
}

void QtClipboard::forgetOurItem() {
    if (expiryTask_) scheduler_.cancel(*std::exchange(expiryTask_, std::nullopt));
    ++generation_;
    placed_ = QString();
}

}  // namespace halvorn
