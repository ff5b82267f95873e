/*
 * Draws gradients and a blurred picture with QPainter from values held in members. Each
 * constructor ties a change signal to update(), so a property write only schedules a repaint and
 * paint() reads the members afresh. The blurred item also keeps an image: show() fills it, clear()
 * drops it, and paint() draws nothing while it is null.
 */
#include "app/painted_items.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <algorithm>
#include <cmath>

namespace halvorn::app {

GradientTile::GradientTile(QQuickItem* parent) : QQuickPaintedItem(parent) {
    setAntialiasing(true);
    connect(this, &GradientTile::appearanceChanged, this, [this] { update(); });
}

void GradientTile::paint(QPainter* painter) {
    const QRectF bounds = boundingRect();
    if (bounds.isEmpty()) return;
    painter->setRenderHint(QPainter::Antialiasing);
    // A pen straddles its path, so moving in by half its width keeps the border inside the bounds.
    // With width 1 and radius 12 the path gets radius 11.5 and the outer edge is back at 12.
    const qreal inset = borderWidth_ / 2;
    const QRectF shape = bounds.adjusted(inset, inset, -inset, -inset);
    const qreal radius = std::max<qreal>(0, radius_ - inset);

    QLinearGradient gradient(bounds.topLeft(), bounds.bottomRight());
    gradient.setColorAt(0, startColor_);
    gradient.setColorAt(1, endColor_);
    painter->setBrush(gradient);
    // A pen of width 0 would still draw a one-pixel line, so a missing border needs NoPen.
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
    // A radius of zero or less means no glow, and zero would break the division below.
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

BlurredSnapshot::BlurredSnapshot(QQuickItem* parent) : QQuickPaintedItem(parent) {
    connect(this, &BlurredSnapshot::reductionChanged, this, [this] { update(); });
}

QImage BlurredSnapshot::averagedDown(const QImage& image, QSize size) {
    if (image.isNull()) return {};
    // scaled() returns a null image for an empty size, so an item without area still gets one
    // pixel and counts as ready.
    const QSize target(std::max(1, size.width()), std::max(1, size.height()));
    // Smooth scaling averages the whole area each output pixel covers when it
    // shrinks; on premultiplied pixels a transparent one adds no colour.
    QImage source = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    source.setDevicePixelRatio(1);
    return source.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

void BlurredSnapshot::show(const QImage& snapshot) {
    const qreal reduction = std::max<qreal>(1, reduction_);
    // At the default reduction of 13.6, a 400 x 800 item gives 29 x 59 pixels.
    const QSize size(static_cast<int>(std::lround(width() / reduction)),
                     static_cast<int>(std::lround(height() / reduction)));
    const bool wasReady = ready();
    reduced_ = averagedDown(snapshot, size);
    // Replacing one picture with another emits nothing; a null snapshot empties the item, which
    // does emit if it was ready.
    if (ready() != wasReady) emit readyChanged();
    update();
}

void BlurredSnapshot::clear() {
    if (!ready()) return;
    reduced_ = QImage();
    emit readyChanged();
    update();
}

void BlurredSnapshot::paint(QPainter* painter) {
    if (reduced_.isNull()) return;
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->drawImage(boundingRect(), reduced_);
}

}  // namespace halvorn::app
