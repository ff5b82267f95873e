/*
 * Checks what stackAfter() relies on, two distinct items under one shared parent, before letting
 * Qt reorder the siblings.
 */
#include "app/a11y_reading_order.h"

#include <QQuickItem>

namespace halvorn::app {

void A11yReadingOrder::placeAfter(QQuickItem* item, QQuickItem* sibling) const {
    if (item == nullptr || sibling == nullptr || item == sibling) return;
    if (item->parentItem() == nullptr || item->parentItem() != sibling->parentItem()) return;
    item->stackAfter(sibling);
}

}  // namespace halvorn::app
