// Two decorations Qt Quick's own items cannot draw: a rounded tile filled with a
// diagonal gradient (the avatars), and the full-screen background with its two
// corner glows. Both paint with QPainter into a cached texture, so they look the
// same, antialiased, on the hardware and on the software renderer.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QColor>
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

}  // namespace halvorn::app
