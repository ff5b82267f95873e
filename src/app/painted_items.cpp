#include "app/painted_items.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <algorithm>

namespace halvorn::app {

GradientTile::GradientTile(QQuickItem* parent) : QQuickPaintedItem(parent) {
    setAntialiasing(true);
    connect(this, &GradientTile::appearanceChanged, this, [this] { update(); });
}

void GradientTile::paint(QPainter* painter) {
    const QRectF bounds = boundingRect();
    if (bounds.isEmpty()) return;
    painter->setRenderHint(QPainter::Antialiasing);
    const qreal inset = borderWidth_ / 2;
    const QRectF shape = bounds.adjusted(inset, inset, -inset, -inset);
    const qreal radius = std::max<qreal>(0, radius_ - inset);

    QLinearGradient gradient(bounds.topLeft(), bounds.bottomRight());
    gradient.setColorAt(0, startColor_);
    gradient.setColorAt(1, endColor_);
    painter->setBrush(gradient);
    if (borderWidth_ > 0 && borderColor_.alpha() > 0)
        painter->setPen(QPen(borderColor_, borderWidth_));
    else
        painter->setPen(Qt::NoPen);
    painter->drawRoundedRect(shape, radius, radius);
}

BackgroundGradient::BackgroundGradient(QQuickItem* parent) : QQuickPaintedItem(parent) {
    setOpaquePainting(true);
    connect(this, &BackgroundGradient::appearanceChanged, this, [this] { update(); });
}

namespace {

void paintGlow(QPainter* painter, const QRectF& bounds, QPointF centre, QColor colour, qreal from,
               qreal to) {
    if (to <= 0) return;
    QRadialGradient gradient(centre, to);
    const qreal start = std::clamp<qreal>(from / to, 0, 1);
    QColor clear = colour;
    clear.setAlpha(0);
    gradient.setColorAt(0, colour);
    gradient.setColorAt(start, colour);
    gradient.setColorAt(1, clear);
    painter->fillRect(bounds, gradient);
}

}  // namespace

void BackgroundGradient::paint(QPainter* painter) {
    const QRectF bounds = boundingRect();
    painter->fillRect(bounds, baseColor_);
    paintGlow(painter, bounds, bounds.topLeft(), leadingGlow_, glowStartRadius_,
              leadingGlowRadius_);
    paintGlow(painter, bounds, bounds.bottomRight(), trailingGlow_, glowStartRadius_,
              trailingGlowRadius_);
}

}  // namespace halvorn::app
