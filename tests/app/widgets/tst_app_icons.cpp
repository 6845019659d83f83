#include "widgets/app_icons.h"

#include <QtTest>
#ifdef OSTREL_HAVE_QT_SVG
#include <QSvgRenderer>
#endif

using namespace ostrel;

namespace {
const QStringList kIcons = {"arrow_back", "check", "chevron_right", "close", "expand_more", "info", "menu",
    "open_in_browser", "policy", "schedule", "settings", "star", "star_border", "visibility_off", "bookmark", "delete",
    "edit", "expand_less", "flag", "free_breakfast", "play_arrow", "replay", "save", "school", "stop", "timer",
    "vibration", "calendar_today", "map", "sticky_note", "music_note", "qr_code_scanner", "calculate", "alarm",
    "photo_camera", "apps", "lightbulb", "tune", "thumb_up", "thumb_up_outline", "thumb_down", "thumb_down_outline",
    "add_circle", "add", "search", "push_pin", "push_pin_outline"};

QImage iconImage(const QString& name, int size, bool rtl = false)
{
    return AppIcons::pixmap(name, size, Qt::black, rtl).toImage().convertToFormat(QImage::Format_ARGB32);
}
int alphaAt(const QImage& image, int x, int y)
{
    return qAlpha(image.pixel(x, y));
}
} // namespace

class TstAppIcons : public QObject {
    Q_OBJECT
private slots:
    void everyIconDraws_data()
    {
        QTest::addColumn<QString>("name");
        for (const QString& name : kIcons) QTest::newRow(qPrintable(name)) << name;
    }
    // Each shipped icon draws the same pixels as a full SVG renderer, give or take anti-aliasing.
    void everyIconDraws()
    {
        QFETCH(QString, name);
        const int size = 48;
        const QImage ours = iconImage(name, size);
        int covered = 0;
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x) covered += alphaAt(ours, x, y) > 128;
        QVERIFY2(covered > size * size / 40, qPrintable(QStringLiteral("only %1 pixels drawn").arg(covered)));
#ifdef OSTREL_HAVE_QT_SVG
        QImage reference(size, size, QImage::Format_ARGB32);
        reference.fill(Qt::transparent);
        {
            QSvgRenderer renderer(QStringLiteral(":/icons/%1.svg").arg(name));
            QVERIFY(renderer.isValid());
            QPainter p(&reference);
            p.setRenderHint(QPainter::Antialiasing);
            renderer.render(&p, QRectF(0, 0, size, size));
        }
        int different = 0;
        int worst = 0;
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x) {
                const int delta = qAbs(alphaAt(ours, x, y) - alphaAt(reference, x, y));
                worst = qMax(worst, delta);
                different += delta > 32;
            }
        // Edges may differ by a shade; a wrong command or fill rule changes whole areas.
        QVERIFY2(different <= size * size / 200 && worst < 128,
            qPrintable(QStringLiteral("%1 pixels differ, worst by %2").arg(different).arg(worst)));
#endif
    }

    // Known pixels, independent of any reference renderer: the fill rule, relative commands and curves.
    void knownPixels()
    {
        const QImage menu = iconImage("menu", 24);
        QCOMPARE(alphaAt(menu, 12, 6), 255); // a bar (y 6..8)
        QCOMPARE(alphaAt(menu, 12, 9), 0); // the gap between bars
        QCOMPARE(alphaAt(menu, 1, 12), 0); // left of the bars
        const QImage info = iconImage("info", 24);
        QCOMPARE(alphaAt(info, 12, 3), 255); // the ring
        QCOMPARE(alphaAt(info, 8, 12), 0); // inside the ring, beside the stem: nonzero keeps the hole
        QCOMPARE(alphaAt(info, 11, 14), 255); // the stem
        QCOMPARE(alphaAt(info, 0, 0), 0);
        const QImage settings = iconImage("settings", 24);
        QCOMPARE(alphaAt(settings, 11, 11), 0); // the hub's hole
        QCOMPARE(alphaAt(settings, 11, 7), 255); // the wheel
    }

    void directionalIconsMirrorInRightToLeft()
    {
        const QImage ltr = iconImage("arrow_back", 24);
        const QImage mirrored = iconImage("arrow_back", 24, true).mirrored(true, false);
        int worst = 0;
        int unlike = 0;
        for (int y = 0; y < 24; ++y)
            for (int x = 0; x < 24; ++x) {
                worst = qMax(worst, qAbs(alphaAt(ltr, x, y) - alphaAt(mirrored, x, y)));
                unlike += qAbs(alphaAt(ltr, x, y) - alphaAt(ltr, 23 - x, y)) > 128;
            }
        QVERIFY2(worst < 64, qPrintable(QString::number(worst))); // the same shape, up to edge shading
        QVERIFY(unlike > 20); // and the arrow is not symmetric
        QCOMPARE(iconImage("check", 24, true), iconImage("check", 24));
    }

    void unknownIconDrawsNothing()
    {
        const QImage image = iconImage("no_such_icon", 24);
        for (int y = 0; y < 24; ++y)
            for (int x = 0; x < 24; ++x) QCOMPARE(alphaAt(image, x, y), 0);
    }
};

QTEST_MAIN(TstAppIcons)
#include "tst_app_icons.moc"
