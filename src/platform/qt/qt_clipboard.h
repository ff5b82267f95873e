// The system clipboard through QClipboard. Every item we place is marked with the
// "x-kde-passwordManagerHint" = "secret" format, which clipboard managers (Klipper,
// GNOME extensions, CopyQ) honour by keeping no history of it. An item with a
// lifetime is removed when it runs out, but only if the clipboard still holds the
// text we put there: whatever the user copied since, in any application, stays.
#pragma once

#include <QObject>
#include <QString>
#include <optional>
#include <string>

#include "platform/clipboard.h"
#include "platform/scheduler.h"

namespace halvorn {

class QtClipboard final : public QObject, public Clipboard {
    Q_OBJECT

  public:
    static constexpr const char* passwordManagerHintFormat = "x-kde-passwordManagerHint";

    // Expiry runs on `scheduler`, which must outlive this object.
    explicit QtClipboard(Scheduler& scheduler, QObject* parent = nullptr);
    ~QtClipboard() override;

    void setText(std::string text, ClipboardItemOptions options) override;
    std::optional<std::string> text() const override;
    void removeOurItem() override;
    void clear() override;

  private:
    void expire(std::uint64_t generation);
    void forgetOurItem();

    Scheduler& scheduler_;
    QString placed_;                // what we last put there
    std::uint64_t generation_ = 0;  // counts our items
    std::optional<Scheduler::TaskId> expiryTask_;
};

}  // namespace halvorn
