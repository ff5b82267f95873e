// A QR code drawn so that every module is the same whole number of device pixels.
//
// An Image scaled to a fixed size in points gives modules of uneven width (190 points
// for 49 modules is 3.9 pixels each: some columns 3 pixels, some 4), which scanners
// read badly. This item picks the largest whole number of device pixels per module
// whose symbol (quiet zone included) still fits `maximumSide` points, but never fewer
// than `minimumModulePixels`, draws the symbol at exactly that scale with nearest
// sampling, and places it on the device-pixel grid. It follows the window's device
// pixel ratio, so a HiDPI screen gets twice the pixels per module, not a blur.
//
// The implicit size is the symbol's size in points; an item given a larger size
// centres the symbol in it.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QImage>
#include <QQuickItem>
#include <QString>

#include <optional>

#include "qr/qr_code.h"

namespace halvorn::app {

class QrCodeItem : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT

    // The payload, encoded as its UTF-8 bytes.
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    // Error correction: "L", "M", "Q" or "H".
    Q_PROPERTY(QString level READ level WRITE setLevel NOTIFY levelChanged)
    // The room the symbol may take, in points; 0 for no bound.
    Q_PROPERTY(qreal maximumSide READ maximumSide WRITE setMaximumSide NOTIFY maximumSideChanged)
    Q_PROPERTY(int minimumModulePixels READ minimumModulePixels WRITE setMinimumModulePixels NOTIFY
                   minimumModulePixelsChanged)
    // A symbol could be made from text and level.
    Q_PROPERTY(bool ready READ ready NOTIFY symbolChanged)
    // Modules per side, the quiet zone included.
    Q_PROPERTY(int modules READ modules NOTIFY symbolChanged)
    // Device pixels per module side, as drawn now.
    Q_PROPERTY(int modulePixels READ modulePixels NOTIFY scaleChanged)
    // The symbol's side in points (modules × modulePixels / devicePixelRatio).
    Q_PROPERTY(qreal side READ side NOTIFY scaleChanged)
    Q_PROPERTY(qreal devicePixelRatio READ devicePixelRatio NOTIFY scaleChanged)

  public:
    explicit QrCodeItem(QQuickItem* parent = nullptr);
    ~QrCodeItem() override;

    QString text() const { return text_; }
    void setText(const QString& text);
    QString level() const { return level_; }
    void setLevel(const QString& level);
    qreal maximumSide() const { return maximumSide_; }
    void setMaximumSide(qreal side);
    int minimumModulePixels() const { return minimumModulePixels_; }
    void setMinimumModulePixels(int pixels);

    bool ready() const { return symbol_.has_value(); }
    int modules() const;
    int modulePixels() const { return modulePixels_; }
    qreal side() const;
    qreal devicePixelRatio() const { return devicePixelRatio_; }

    // The symbol as it is drawn, one image pixel a device pixel; null when not ready.
    QImage symbolImage() const { return image_; }

    // The largest whole number of device pixels per module at which `modules`
    // modules fit `maximumSide` points, and at least `minimumPixels`.
    static int fittingModulePixels(qreal maximumSide, qreal devicePixelRatio, int modules,
                                   int minimumPixels);

  signals:
    void textChanged();
    void levelChanged();
    void maximumSideChanged();
    void minimumModulePixelsChanged();
    void symbolChanged();
    void scaleChanged();

  protected:
    QSGNode* updatePaintNode(QSGNode* oldNode, UpdatePaintNodeData* data) override;
    void itemChange(ItemChange change, const ItemChangeData& value) override;
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;

  private:
    void encode();
    void relayout();

    QString text_;
    QString level_ = QStringLiteral("M");
    qreal maximumSide_ = 0;
    int minimumModulePixels_ = 1;

    std::optional<QrCode> symbol_;
    int modulePixels_ = 0;
    qreal devicePixelRatio_ = 1;
    QImage image_;
    bool textureDirty_ = false;
};

}  // namespace halvorn::app
