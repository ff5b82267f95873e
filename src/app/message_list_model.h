// The messages of one conversation, oldest first, as a list model.
//
// The rows mirror the conversation's `messages` by following the state object's
// change notifications one row at a time: a new message inserts its row, a status
// change, edit, reaction or reveal updates its own row, a deletion or expiry removes
// its row. A view therefore repaints one bubble per change and keeps its scroll
// position; the model resets only when the conversation set is replaced or the
// conversation itself comes or goes.
//
// Each field of the message is a role of its own, named as the record's field
// (the id as "messageId"): an optional part is a has-role with its fields beside it,
// `stage` travels as its case name, `expiresAt` in milliseconds since the epoch, and
// the reactions as a list of {text, count} in ascending code-point order.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QAbstractListModel>
#include <QPointer>
#include <QString>
#include <QVariantMap>
#include <memory>
#include <string>
#include <vector>

#include "app/messenger_bridge.h"
#include "state/messenger_view_model.h"

namespace halvorn::app {

class MessageListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(
        halvorn::app::MessengerBridge* bridge READ bridge WRITE setBridge NOTIFY bridgeChanged)
    Q_PROPERTY(QString chatId READ chatId WRITE setChatId NOTIFY chatIdChanged)
    Q_PROPERTY(int count READ count NOTIFY countChanged)

  public:
    // X(role, Name, value read from the ChatMessage `m`)
#define HALVORN_MESSAGE_ROLES(X)                                                               \
    X(messageId, MessageId, toQString(m.id.toString()))                                        \
    X(isOutgoing, IsOutgoing, m.isOutgoing)                                                    \
    X(senderName, SenderName, toQString(m.senderName))                                         \
    X(text, Text, toQString(m.text))                                                           \
    X(timestamp, Timestamp, toQString(m.timestamp))                                            \
    X(statusText, StatusText, toQString(m.statusText))                                         \
    X(stage, Stage, toQString(rawValue(m.stage)))                                              \
    X(hasReplyQuote, HasReplyQuote, m.replyQuote.has_value())                                  \
    X(replySender, ReplySender, m.replyQuote ? toQString(m.replyQuote->sender) : QString())    \
    X(replySnippet, ReplySnippet, m.replyQuote ? toQString(m.replyQuote->snippet) : QString()) \
    X(hasAttachment, HasAttachment, m.attachment.has_value())                                  \
    X(attachmentFilename, AttachmentFilename,                                                  \
      m.attachment ? toQString(m.attachment->filename) : QString())                            \
    X(attachmentCleanBytes, AttachmentCleanBytes,                                              \
      static_cast<qlonglong>(m.attachment ? m.attachment->cleanBytes : 0))                     \
    X(attachmentCellCount, AttachmentCellCount,                                                \
      static_cast<qlonglong>(m.attachment ? m.attachment->cellCount : 0))                      \
    X(reactions, Reactions, reactionList(m))                                                   \
    X(hasCryptoProofNote, HasCryptoProofNote, m.cryptoProofNote.has_value())                   \
    X(cryptoProofNote, CryptoProofNote, toQString(m.cryptoProofNote.value_or(std::string())))  \
    X(hasExpiry, HasExpiry, m.expiresAt.has_value())                                           \
    X(expiresAt, ExpiresAt, m.expiresAt ? millisecondsSinceEpoch(*m.expiresAt) : 0.0)          \
    X(isViewOnce, IsViewOnce, m.isViewOnce)                                                    \
    X(isRevealed, IsRevealed, m.isRevealed)                                                    \
    X(isDeletedForEveryone, IsDeletedForEveryone, m.isDeletedForEveryone)                      \
    X(isEdited, IsEdited, m.isEdited)

#define HALVORN_MESSAGE_ROLE_CASE(role, Name, value) Name##Role,
    enum Role { FirstRole = Qt::UserRole, HALVORN_MESSAGE_ROLES(HALVORN_MESSAGE_ROLE_CASE) };
#undef HALVORN_MESSAGE_ROLE_CASE
    Q_ENUM(Role)

    explicit MessageListModel(QObject* parent = nullptr);
    // Without a bridge, straight on a state object (benchmarks, C++ tests).
    MessageListModel(std::shared_ptr<MessengerViewModel> viewModel, const QString& chatId,
                     QObject* parent = nullptr);
    ~MessageListModel() override;

    MessengerBridge* bridge() const {
        return bridge_;
    }
    void setBridge(MessengerBridge* bridge);
    QString chatId() const {
        return chatId_;
    }
    void setChatId(const QString& chatId);
    int count() const {
        return static_cast<int>(ids_.size());
    }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // The row's roles by name, for scripts and tests (empty outside the rows).
    Q_INVOKABLE QVariantMap get(int row) const;
    Q_INVOKABLE int indexOf(const QString& messageId) const;

  signals:
    void bridgeChanged();
    void chatIdChanged();
    void countChanged();

  private:
    void attach(std::shared_ptr<MessengerViewModel> viewModel);
    void detach();
    void onChange(const MessengerViewModel::Change& change);
    void reset();
    const ChatThread* chat() const;
    const ChatMessage* messageAt(int row) const;
    int rowOf(const Uuid& id) const;

    QPointer<MessengerBridge> bridge_;
    QString chatId_;
    std::string chatKey_;
    std::shared_ptr<MessengerViewModel> viewModel_;
    MessengerViewModel::Subscription subscription_;
    std::vector<Uuid> ids_;
};

}  // namespace halvorn::app
