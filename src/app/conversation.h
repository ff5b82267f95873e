// One conversation as QML sees it: the record's fields as typed properties, and its
// entries in the composer maps (pending reply, pending attachment, message being
// edited). Each property is announced only when its value really changed, so a
// delivery's status updates redraw no header, and a sheet showing the conversation
// keeps itself current without reading anything again. The conversation screen,
// the chat info sheet and the verification sheet each hold one for their id.
//
// While no conversation has the id, `exists` is false and the rest is empty.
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

// The record's fields: X(qtType, name, value read from the ChatThread `c`).
#define HALVORN_CONVERSATION_FIELDS(X)                                    \
    X(QString, name, toQString(c.name))                                   \
    X(QString, initials, toQString(c.initials))                           \
    X(QString, accountId, toQString(c.accountId))                         \
    X(bool, isGroup, c.isGroup)                                           \
    X(QString, algorithmBadge, toQString(c.algorithmBadge))               \
    X(bool, isVerified, c.isVerified)                                     \
    X(QString, disappearingTimer, toQString(c.disappearingTimer))         \
    X(double, ratchetCounter, static_cast<double>(c.ratchetCounter))      \
    X(QString, safetyNumber, toQString(c.safetyNumber))                   \
    X(bool, isPinned, c.isPinned)                                         \
    X(bool, isMuted, c.isMuted)                                           \
    X(bool, isArchived, c.isArchived)                                     \
    X(bool, isBlocked, c.isBlocked)                                       \
    X(double, unreadCount, static_cast<double>(c.unreadCount))            \
    X(bool, hasMessages, !c.messages.empty())                             \
    X(QString, lastMessageText,                                           \
      c.messages.empty() ? QString() : toQString(c.messages.back().text)) \
    X(QString, lastMessageTime,                                           \
      c.messages.empty() ? QString() : toQString(c.messages.back().timestamp))

#define HALVORN_CONVERSATION_PROPERTY(qtType, name, value) \
    Q_PROPERTY(qtType name READ name NOTIFY name##Changed)
#define HALVORN_CONVERSATION_READ(qtType, name, value) \
    qtType name() const {                              \
        return record_.name;                           \
    }
#define HALVORN_CONVERSATION_SIGNAL(qtType, name, value) void name##Changed();
#define HALVORN_CONVERSATION_MEMBER(qtType, name, value) qtType name{};

class Conversation : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(
        halvorn::app::MessengerBridge* bridge READ bridge WRITE setBridge NOTIFY bridgeChanged)
    Q_PROPERTY(QString chatId READ chatId WRITE setChatId NOTIFY chatIdChanged)

    Q_PROPERTY(bool exists READ exists NOTIFY existsChanged)
    HALVORN_CONVERSATION_FIELDS(HALVORN_CONVERSATION_PROPERTY)

    // This conversation's composer entries.
    Q_PROPERTY(bool hasPendingReply READ hasPendingReply NOTIFY composerChanged)
    Q_PROPERTY(QString pendingReplySender READ pendingReplySender NOTIFY composerChanged)
    Q_PROPERTY(QString pendingReplySnippet READ pendingReplySnippet NOTIFY composerChanged)
    Q_PROPERTY(bool hasPendingAttachment READ hasPendingAttachment NOTIFY composerChanged)
    Q_PROPERTY(
        QString pendingAttachmentFilename READ pendingAttachmentFilename NOTIFY composerChanged)
    Q_PROPERTY(
        double pendingAttachmentCellCount READ pendingAttachmentCellCount NOTIFY composerChanged)
    Q_PROPERTY(QString pendingAttachmentId READ pendingAttachmentId NOTIFY composerChanged)
    Q_PROPERTY(bool isEditing READ isEditing NOTIFY composerChanged)
    Q_PROPERTY(QString editingText READ editingText NOTIFY composerChanged)

  public:
    explicit Conversation(QObject* parent = nullptr);
    ~Conversation() override;

    MessengerBridge* bridge() const { return bridge_; }
    void setBridge(MessengerBridge* bridge);
    QString chatId() const { return chatId_; }
    void setChatId(const QString& chatId);

    bool exists() const { return exists_; }
    HALVORN_CONVERSATION_FIELDS(HALVORN_CONVERSATION_READ)

    bool hasPendingReply() const { return composer_.hasReply; }
    QString pendingReplySender() const { return composer_.replySender; }
    QString pendingReplySnippet() const { return composer_.replySnippet; }
    bool hasPendingAttachment() const { return composer_.hasAttachment; }
    QString pendingAttachmentFilename() const { return composer_.attachmentFilename; }
    double pendingAttachmentCellCount() const { return composer_.attachmentCellCount; }
    QString pendingAttachmentId() const { return composer_.attachmentId; }
    bool isEditing() const { return composer_.isEditing; }
    QString editingText() const { return composer_.editingText; }

    // True when nothing but white space and line breaks is left after trimming: the
    // rule the state object applies when sending.
    Q_INVOKABLE bool isBlank(const QString& text) const;

  signals:
    void bridgeChanged();
    void chatIdChanged();
    void existsChanged();
    HALVORN_CONVERSATION_FIELDS(HALVORN_CONVERSATION_SIGNAL)
    void composerChanged();

  private:
    struct Record {
        HALVORN_CONVERSATION_FIELDS(HALVORN_CONVERSATION_MEMBER)
    };
    struct Composer {
        bool hasReply = false;
        QString replySender;
        QString replySnippet;
        bool hasAttachment = false;
        QString attachmentFilename;
        double attachmentCellCount = 0;
        QString attachmentId;
        bool isEditing = false;
        QString editingText;
        bool operator==(const Composer&) const = default;
    };

    void attach();
    void detach();
    void onChange(const MessengerViewModel::Change& change);
    void refreshRecord();
    void refreshComposer();

    QPointer<MessengerBridge> bridge_;
    QString chatId_;
    std::string chatKey_;
    std::shared_ptr<MessengerViewModel> viewModel_;
    MessengerViewModel::Subscription subscription_;
    bool exists_ = false;
    Record record_;
    Composer composer_;
};

}  // namespace halvorn::app
