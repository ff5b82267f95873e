// Camera-like frames: a code drawn by the application's own generator, scaled with
// smoothing, turned, and set on a dim, uneven background as a lens would see it.
#pragma once

#include <QImage>
#include <QPainter>
#include <QTransform>

#include "qr/qr_code.h"

namespace halvorn::testing {

inline QImage cameraFrame(const QImage& code, qreal scale = 0.7, qreal degrees = 8,
                          QSize frameSize = QSize(1280, 960)) {
    QImage frame(frameSize, QImage::Format_RGB32);
    QPainter painter(&frame);
    QLinearGradient light(0, 0, frameSize.width(), frameSize.height());
    light.setColorAt(0, QColor(90, 80, 70));
    light.setColorAt(1, QColor(40, 45, 60));
    painter.fillRect(frame.rect(), light);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(frameSize.width() / 2.0, frameSize.height() / 2.0);
    painter.rotate(degrees);
    painter.scale(scale, scale);
    painter.drawImage(QPointF(-code.width() / 2.0, -code.height() / 2.0), code);
    painter.end();
    return frame;
}

inline QImage codeImage(const QByteArray& payload, QrCode::Ecc level, int moduleSize) {
    return generateQrImage(payload, level, moduleSize);
}

}  // namespace halvorn::testing
