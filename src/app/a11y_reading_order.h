// The order in which screen readers walk a container's items. Qt Quick hands them the
// items in the order they were added to their parent, whatever their place on screen;
// a list that filters or moves its rows leaves that order behind. QML cannot restack
// items itself, so this puts one item right after another among their siblings.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QQuickItem>

namespace halvorn::app {

class A11yReadingOrder : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

  public:
    using QObject::QObject;

    // Moves `item` to just after `sibling` among their parent's children; items with
    // different parents, or none, are left as they are. Paint order moves with it, so
    // use it for items that do not overlap.
    Q_INVOKABLE void placeAfter(QQuickItem* item, QQuickItem* sibling) const;
};

}  // namespace halvorn::app
