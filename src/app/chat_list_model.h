// The inbox rows: the state object's filteredChats() as a list model.
//
// The model keeps the ids of its rows and, on every change that can move them
// (conversations, search text, filter), compares them with a fresh filteredChats():
// rows that left are removed, rows that arrived are inserted, rows that changed
// place are moved, and a conversation whose fields changed updates its own row. A
// view therefore keeps its scroll position and its open swipe actions; the model
// resets only when the whole conversation set is replaced (vault switch, wipe).
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QAbstractListModel>
#include <QVariantMap>
#include <memory>
#include <string>
#include <vector>

#include "state/messenger_view_model.h"

namespace halvorn::app {

class ChatListModel final : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Provided by MessengerBridge.chatList")
    Q_PROPERTY(int count READ count NOTIFY countChanged)

  public:
    enum Role {
        ChatIdRole = Qt::UserRole + 1,
        NameRole,
        InitialsRole,
        AccountIdRole,
        IsGroupRole,
        IsVerifiedRole,
        DisappearingTimerRole,
        IsPinnedRole,
        IsMutedRole,
        IsArchivedRole,
        IsBlockedRole,
        UnreadCountRole,
        HasMessagesRole,
        LastMessageTextRole,
        LastMessageTimeRole,
    };
    Q_ENUM(Role)

    explicit ChatListModel(std::shared_ptr<MessengerViewModel> viewModel,
                           QObject* parent = nullptr);
    ~ChatListModel() override;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return static_cast<int>(ids_.size()); }
    // The row's fields by role name, for scripts and tests.
    Q_INVOKABLE QVariantMap get(int row) const;
    Q_INVOKABLE int indexOf(const QString& chatId) const;

  signals:
    void countChanged();

  private:
    void onChange(const MessengerViewModel::Change& change);
    void reset();
    // Brings the rows in line with filteredChats() by removals, moves and insertions.
    void sync();
    void updateRow(const std::string& chatId);
    const ChatThread* chatFor(const std::string& id) const;
    std::vector<std::string> currentIds() const;

    std::shared_ptr<MessengerViewModel> viewModel_;
    MessengerViewModel::Subscription subscription_;
    std::vector<std::string> ids_;
};

}  // namespace halvorn::app
