// Three pictures Qt Quick's own items cannot draw: a rounded tile filled with a
// diagonal gradient (the avatars), the full-screen background with its two corner
// glows, and the privacy blur's softened snapshot. All paint with QPainter into a
// cached texture, so they look the same, antialiased, on the hardware and on the
// software renderer.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QColor>
#include <QImage>
#include <QQuickPaintedItem>

namespace halvorn::app {

// A rounded rectangle filled with a linear gradient from the top-leading corner
// (`startColor`) to the bottom-trailing corner (`endColor`), outlined inside its
// bounds with `borderColor`.
class GradientTile : public QQuickPaintedItem {
    Q_OBJECT
    QML_NAMED_ELEMENT(PQGradientTile)
    Q_PROPERTY(QColor startColor MEMBER startColor_ NOTIFY appearanceChanged)
    Q_PROPERTY(QColor endColor MEMBER endColor_ NOTIFY appearanceChanged)
    Q_PROPERTY(QColor borderColor MEMBER borderColor_ NOTIFY appearanceChanged)
    Q_PROPERTY(qreal borderWidth MEMBER borderWidth_ NOTIFY appearanceChanged)
    Q_PROPERTY(qreal radius MEMBER radius_ NOTIFY appearanceChanged)

  public:
    explicit GradientTile(QQuickItem* parent = nullptr);
    void paint(QPainter* painter) override;

  signals:
    void appearanceChanged();

  private:
    QColor startColor_;
    QColor endColor_;
    QColor borderColor_ = Qt::transparent;
    qreal borderWidth_ = 1;
    qreal radius_ = 12;
};

// `baseColor`, then a radial glow from the top-leading corner (`leadingGlow` at
// `glowStartRadius`, transparent at `leadingGlowRadius`), then one from the
// bottom-trailing corner (`trailingGlow`, transparent at `trailingGlowRadius`).
class BackgroundGradient : public QQuickPaintedItem {
    Q_OBJECT
    QML_NAMED_ELEMENT(PQBackgroundGradient)
    Q_PROPERTY(QColor baseColor MEMBER baseColor_ NOTIFY appearanceChanged)
    Q_PROPERTY(QColor leadingGlow MEMBER leadingGlow_ NOTIFY appearanceChanged)
    Q_PROPERTY(QColor trailingGlow MEMBER trailingGlow_ NOTIFY appearanceChanged)
    Q_PROPERTY(qreal glowStartRadius MEMBER glowStartRadius_ NOTIFY appearanceChanged)
    Q_PROPERTY(qreal leadingGlowRadius MEMBER leadingGlowRadius_ NOTIFY appearanceChanged)
    Q_PROPERTY(qreal trailingGlowRadius MEMBER trailingGlowRadius_ NOTIFY appearanceChanged)

  public:
    explicit BackgroundGradient(QQuickItem* parent = nullptr);
    void paint(QPainter* painter) override;

  signals:
    void appearanceChanged();

  private:
    QColor baseColor_ = Qt::black;
    QColor leadingGlow_ = Qt::transparent;
    QColor trailingGlow_ = Qt::transparent;
    qreal glowStartRadius_ = 20;
    qreal leadingGlowRadius_ = 360;
    qreal trailingGlowRadius_ = 380;
};

// A snapshot of the window's content made unreadable: every block of about
// `reduction` x `reduction` pixels is averaged into one, and the result is drawn
// stretched back over the item's bounds with smooth scaling. The averaging has to
// happen on a full-size snapshot: asked for a small one directly, the software
// renderer draws each rounded corner's outline at full strength into a single
// pixel, which the stretching then turns into bright dots.
class BlurredSnapshot : public QQuickPaintedItem {
    Q_OBJECT
    QML_NAMED_ELEMENT(PQBlurredSnapshot)
    Q_PROPERTY(qreal reduction MEMBER reduction_ NOTIFY reductionChanged)
    Q_PROPERTY(bool ready READ ready NOTIFY readyChanged)

  public:
    explicit BlurredSnapshot(QQuickItem* parent = nullptr);
    void paint(QPainter* painter) override;

    // Takes a new snapshot of what lies under the item (any size; it is averaged
    // down to the item's size over `reduction`).
    Q_INVOKABLE void show(const QImage& snapshot);
    // Forgets the snapshot, so no copy of the content outlives the blur.
    Q_INVOKABLE void clear();

    bool ready() const { return !reduced_.isNull(); }
    const QImage& reduced() const { return reduced_; }

    // `image` averaged down to `size` (at least one pixel each way), each output
    // pixel the mean of the input pixels it covers, transparency premultiplied.
    static QImage averagedDown(const QImage& image, QSize size);

  signals:
    void reductionChanged();
    void readyChanged();

  private:
    qreal reduction_ = 13.6;
    QImage reduced_;
};

}  // namespace halvorn::app
