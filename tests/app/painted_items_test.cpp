// The privacy blur's snapshot: averaged down so that no thin bright line (a card's
// outline, its rounded corners) survives as a bright pixel, transparent pixels add
// no colour, and the item keeps only the small picture.
#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>

#include "app/painted_items.h"

namespace halvorn::app {
namespace {

const QColor kCard(0x10, 0x18, 0x28);

// A dark card on a darker window with a 1-px light outline and rounded corners,
// the shape whose corners showed as dots.
QImage outlinedCard(QSize size) {
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(0x05, 0x08, 0x10));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(0x7f, 0xe0, 0xff), 1));
    painter.setBrush(kCard);
    painter.drawRoundedRect(QRectF(QPointF(0, 0), QSizeF(size)).adjusted(0.5, 0.5, -0.5, -0.5), 12,
                            12);
    return image;
}

int brightest(const QImage& image) {
    int most = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            most = std::max({most, c.red(), c.green(), c.blue()});
        }
    return most;
}

TEST(BlurredSnapshotTest, AThinOutlineAndItsCornersFadeIntoTheirSurroundings) {
    struct Case {
        QSize full;
        QSize reduced;
    };
    for (const Case& c :
         {Case{{136, 136}, {10, 10}}, Case{{398, 120}, {29, 9}}, Case{{430, 932}, {32, 69}}}) {
        const QImage small = BlurredSnapshot::averagedDown(outlinedCard(c.full), c.reduced);
        ASSERT_EQ(small.size(), c.reduced);
        // A 1-px line covers about a thirteenth of an edge pixel, two at a corner:
        // nowhere near the outline's own 255.
        EXPECT_LT(brightest(small), 0x40) << c.full.width() << "x" << c.full.height();
        // The card's inside keeps its colour.
        const QColor middle = small.pixelColor(c.reduced.width() / 2, c.reduced.height() / 2);
        EXPECT_NEAR(middle.red(), kCard.red(), 2);
        EXPECT_NEAR(middle.blue(), kCard.blue(), 2);
    }
}

TEST(BlurredSnapshotTest, ThinLinesBecomeTheirAverageWhereverTheyFall) {
    // White 1-px lines every `spacing` pixels: each small pixel is their share of
    // white, never a line picked up whole nor one missed.
    for (const int spacing : {2, 3, 5, 7}) {
        QImage image(408, 136, QImage::Format_RGB32);
        image.fill(Qt::black);
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); x += spacing) image.setPixelColor(x, y, Qt::white);
        const QImage small = BlurredSnapshot::averagedDown(image, {30, 10});
        const int expected = 255 / spacing;
        for (int x = 0; x < small.width(); ++x)
            EXPECT_NEAR(small.pixelColor(x, 5).red(), expected, 0.25 * expected + 4)
                << "spacing " << spacing << ", pixel " << x;
    }
}

TEST(BlurredSnapshotTest, TransparentPixelsAddNoColour) {
    // Invisible white (what a cleared layer may hold) beside opaque black.
    QImage image(28, 28, QImage::Format_ARGB32);
    image.fill(QColor(255, 255, 255, 0));
    for (int y = 0; y < 28; ++y)
        for (int x = 0; x < 14; ++x) image.setPixelColor(x, y, Qt::black);
    const QImage small = BlurredSnapshot::averagedDown(image, {2, 2});
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x) {
            const QRgb pixel = small.pixel(x, y);
            EXPECT_EQ(qRed(pixel), 0) << x << "," << y;
            EXPECT_EQ(qGreen(pixel), 0) << x << "," << y;
        }
}

TEST(BlurredSnapshotTest, SizesAreAtLeastOnePixelAndNothingStaysFromNothing) {
    EXPECT_TRUE(BlurredSnapshot::averagedDown(QImage(), {10, 10}).isNull());
    const QImage card = outlinedCard({40, 40});
    EXPECT_EQ(BlurredSnapshot::averagedDown(card, {0, -3}).size(), QSize(1, 1));
}

TEST(BlurredSnapshotTest, TheItemKeepsOnlyTheSmallPictureAndForgetsItOnClear) {
    BlurredSnapshot item;
    item.setSize({430, 932});
    item.setProperty("reduction", 13.6);
    EXPECT_FALSE(item.ready());
    int readyChanges = 0;
    QObject::connect(&item, &BlurredSnapshot::readyChanged, [&] { ++readyChanges; });

    item.show(outlinedCard({430, 932}));
    EXPECT_TRUE(item.ready());
    EXPECT_EQ(item.reduced().size(), QSize(32, 69));
    // A snapshot twice the size (a HiDPI window) gives the same small picture.
    item.show(outlinedCard({860, 1864}));
    EXPECT_EQ(item.reduced().size(), QSize(32, 69));
    EXPECT_EQ(readyChanges, 1);

    item.clear();
    EXPECT_FALSE(item.ready());
    EXPECT_TRUE(item.reduced().isNull());
    EXPECT_EQ(readyChanges, 2);
}

}  // namespace
}  // namespace halvorn::app
