// What the conversation screen reads about its one conversation besides the
// messages: the header fields and the conversation's entries in the composer maps
// (pending reply, pending attachment, message being edited), each announced only
// when it really changed, so a delivery's status updates do not redraw the header.
//
// It also answers the one text question the screen asks (is the draft blank once
// trimmed), by the same rule the state object applies when sending.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QPointer>
#include <QString>
#include <memory>
#include <string>

#include "app/messenger_bridge.h"
#include "state/messenger_view_model.h"

namespace halvorn::app {

class ConversationController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(
        halvorn::app::MessengerBridge* bridge READ bridge WRITE setBridge NOTIFY bridgeChanged)
    Q_PROPERTY(QString chatId READ chatId WRITE setChatId NOTIFY chatIdChanged)

    // The conversation as the state has it now; the rest of the group is empty while
    // there is none.
    Q_PROPERTY(bool exists READ exists NOTIFY threadChanged)
    Q_PROPERTY(QString name READ name NOTIFY threadChanged)
    Q_PROPERTY(QString algorithmBadge READ algorithmBadge NOTIFY threadChanged)
    Q_PROPERTY(bool isVerified READ isVerified NOTIFY threadChanged)
    Q_PROPERTY(bool isGroup READ isGroup NOTIFY threadChanged)
    Q_PROPERTY(bool isBlocked READ isBlocked NOTIFY threadChanged)
    Q_PROPERTY(QString disappearingTimer READ disappearingTimer NOTIFY threadChanged)

    // This conversation's composer entries.
    Q_PROPERTY(bool hasPendingReply READ hasPendingReply NOTIFY composerChanged)
    Q_PROPERTY(QString pendingReplySender READ pendingReplySender NOTIFY composerChanged)
    Q_PROPERTY(QString pendingReplySnippet READ pendingReplySnippet NOTIFY composerChanged)
    Q_PROPERTY(bool hasPendingAttachment READ hasPendingAttachment NOTIFY composerChanged)
    Q_PROPERTY(
        QString pendingAttachmentFilename READ pendingAttachmentFilename NOTIFY composerChanged)
    Q_PROPERTY(
        qint64 pendingAttachmentCellCount READ pendingAttachmentCellCount NOTIFY composerChanged)
    Q_PROPERTY(QString pendingAttachmentId READ pendingAttachmentId NOTIFY composerChanged)
    Q_PROPERTY(bool isEditing READ isEditing NOTIFY composerChanged)
    Q_PROPERTY(QString editingText READ editingText NOTIFY composerChanged)

  public:
    explicit ConversationController(QObject* parent = nullptr);
    ~ConversationController() override;

    MessengerBridge* bridge() const { return bridge_; }
    void setBridge(MessengerBridge* bridge);
    QString chatId() const { return chatId_; }
    void setChatId(const QString& chatId);

    bool exists() const { return thread_.exists; }
    QString name() const { return thread_.name; }
    QString algorithmBadge() const { return thread_.algorithmBadge; }
    bool isVerified() const { return thread_.isVerified; }
    bool isGroup() const { return thread_.isGroup; }
    bool isBlocked() const { return thread_.isBlocked; }
    QString disappearingTimer() const { return thread_.disappearingTimer; }

    bool hasPendingReply() const { return composer_.hasReply; }
    QString pendingReplySender() const { return composer_.replySender; }
    QString pendingReplySnippet() const { return composer_.replySnippet; }
    bool hasPendingAttachment() const { return composer_.hasAttachment; }
    QString pendingAttachmentFilename() const { return composer_.attachmentFilename; }
    qint64 pendingAttachmentCellCount() const { return composer_.attachmentCellCount; }
    QString pendingAttachmentId() const { return composer_.attachmentId; }
    bool isEditing() const { return composer_.isEditing; }
    QString editingText() const { return composer_.editingText; }

    // True when nothing but white space and line breaks is left after trimming.
    Q_INVOKABLE bool isBlank(const QString& text) const;

  signals:
    void bridgeChanged();
    void chatIdChanged();
    void threadChanged();
    void composerChanged();

  private:
    struct Thread {
        bool exists = false;
        QString name;
        QString algorithmBadge;
        bool isVerified = false;
        bool isGroup = false;
        bool isBlocked = false;
        QString disappearingTimer;
        bool operator==(const Thread&) const = default;
    };
    struct Composer {
        bool hasReply = false;
        QString replySender;
        QString replySnippet;
        bool hasAttachment = false;
        QString attachmentFilename;
        qint64 attachmentCellCount = 0;
        QString attachmentId;
        bool isEditing = false;
        QString editingText;
        bool operator==(const Composer&) const = default;
    };

    void attach();
    void detach();
    void onChange(const MessengerViewModel::Change& change);
    void refreshThread();
    void refreshComposer();

    QPointer<MessengerBridge> bridge_;
    QString chatId_;
    std::string chatKey_;
    std::shared_ptr<MessengerViewModel> viewModel_;
    MessengerViewModel::Subscription subscription_;
    Thread thread_;
    Composer composer_;
};

}  // namespace halvorn::app
