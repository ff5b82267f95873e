/*
 * Turns text into a QR symbol, renders it at a whole number of device pixels per module and shows
 * it as a scene graph texture. A new text or level runs encode(), which ends in relayout(); size
 * limits and window changes go straight to relayout(). That picks the scale, redraws the image if
 * needed and marks the texture dirty, and updatePaintNode() later uploads it and clears the mark.
 */
#include "app/qr_code_item.h"

#include <QGuiApplication>
#include <QQuickWindow>
#include <QSGImageNode>

#include <algorithm>
#include <cmath>

namespace halvorn::app {

QrCodeItem::QrCodeItem(QQuickItem* parent) : QQuickItem(parent) {
    setFlag(ItemHasContents);
}

QrCodeItem::~QrCodeItem() = default;

void QrCodeItem::setText(const QString& text) {
    if (text_ == text) return;
    text_ = text;
    emit textChanged();
    encode();
}

void QrCodeItem::setLevel(const QString& level) {
    if (level_ == level) return;
    level_ = level;
    emit levelChanged();
    encode();
}

void QrCodeItem::setMaximumSide(qreal side) {
    if (qFuzzyCompare(maximumSide_ + 1, side + 1)) return;
    maximumSide_ = side;
    emit maximumSideChanged();
    relayout();
}

void QrCodeItem::setMinimumModulePixels(int pixels) {
    // Clamping comes before the comparison, so asking for 0 while the value is 1 changes nothing
    // and emits nothing.
    pixels = std::clamp(pixels, 1, QrCode::maxModuleSize);
    if (minimumModulePixels_ == pixels) return;
    minimumModulePixels_ = pixels;
    emit minimumModulePixelsChanged();
    relayout();
}

int QrCodeItem::modules() const {
    return symbol_ ? symbol_->width() + 2 * QrCode::quietZoneModules : 0;
}

qreal QrCodeItem::side() const {
    return symbol_ ? modules() * modulePixels_ / devicePixelRatio_ : 0;
}

int QrCodeItem::fittingModulePixels(qreal maximumSide, qreal devicePixelRatio, int modules,
                                    int minimumPixels) {
    if (modules <= 0) return minimumPixels;
    // A hair of slack, so that a side computed as modules × pixels / ratio in floating
    // point still counts as fitting.
    const double fitting = std::floor(maximumSide * devicePixelRatio / modules + 1e-6);
    const int pixels = fitting >= QrCode::maxModuleSize ? QrCode::maxModuleSize
                                                        : static_cast<int>(std::max(0.0, fitting));
    return std::max(pixels, minimumPixels);
}

void QrCodeItem::encode() {
    const bool wasReady = ready();
    symbol_.reset();
    if (const auto level = QrCode::eccFromString(level_); level && !text_.isEmpty())
        symbol_ = QrCode::encode(text_.toUtf8(), *level);
    // The new symbol may get the same scale as the old one, and relayout() would then keep the old
    // image. Any real scale is at least 1, so 0 always differs.
    modulePixels_ = 0;  // forces a new image
    relayout();
    if (wasReady || ready()) emit symbolChanged();
}

void QrCodeItem::relayout() {
    const qreal ratio = window() ? window()->effectiveDevicePixelRatio() : qApp->devicePixelRatio();
    const int pixels = symbol_ ? fittingModulePixels(maximumSide_ > 0 ? maximumSide_ : 0, ratio,
                                                     modules(), minimumModulePixels_)
                               : 0;
    // A new ratio alone changes the side in points but not the image: 49 modules at 4 pixels stay
    // 196 pixels wide, which is 196 points at ratio 1 and 98 at ratio 2.
    const bool rescaled = pixels != modulePixels_ || !qFuzzyCompare(ratio, devicePixelRatio_);
    const bool redraw = pixels != modulePixels_ || (symbol_ && image_.isNull()) || !symbol_;
    modulePixels_ = pixels;
    devicePixelRatio_ = ratio;
    if (redraw) {
        image_ =
            symbol_ ? symbol_->toImage(pixels).convertToFormat(QImage::Format_RGB32) : QImage();
        textureDirty_ = true;
    }
    setImplicitSize(side(), side());
    if (rescaled) emit scaleChanged();
    update();
}

void QrCodeItem::itemChange(ItemChange change, const ItemChangeData& value) {
    if (change == ItemSceneChange || change == ItemDevicePixelRatioHasChanged) {
        relayout();
        textureDirty_ = true;  // a texture belongs to one window
    }
    QQuickItem::itemChange(change, value);
}

void QrCodeItem::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) {
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    update();
}

QSGNode* QrCodeItem::updatePaintNode(QSGNode* oldNode, UpdatePaintNodeData*) {
    auto* node = static_cast<QSGImageNode*>(oldNode);
    if (image_.isNull() || !window()) {
        delete node;
        return nullptr;
    }
    if (!node) {
        node = window()->createImageNode();
        // The node frees its texture when it gets another one or is deleted, so nothing else here
        // has to.
        node->setOwnsTexture(true);
        node->setFiltering(QSGTexture::Nearest);
        // A fresh node has no texture, even if the image was already uploaded for an earlier node.
        textureDirty_ = true;
    }
    if (textureDirty_) {
        node->setTexture(window()->createTextureFromImage(image_));
        textureDirty_ = false;
    }
    // Centred in the item, its top-left corner on a whole device pixel of the window,
    // so that each image pixel covers exactly one device pixel.
    const qreal ratio = devicePixelRatio_;
    const qreal points = image_.width() / ratio;
    const QPointF scenePos = mapToScene(QPointF(0, 0));
    // Rounding happens in window coordinates and the result is turned back into item coordinates.
    // With scene 10.3, room 200, points 171.5 and ratio 2, wanted is 24.55, which snaps to 24.5
    // and returns 14.2. A symbol larger than the room starts near the item's edge instead of at a
    // negative offset.
    auto snapped = [&](qreal scene, qreal room) {
        const qreal wanted = scene + std::max<qreal>(0, (room - points) / 2);
        return std::round(wanted * ratio) / ratio - scene;
    };
    node->setRect(
        QRectF(snapped(scenePos.x(), width()), snapped(scenePos.y(), height()), points, points));
    node->setSourceRect(QRectF(QPointF(0, 0), image_.size()));
    return node;
}

}  // namespace halvorn::app
