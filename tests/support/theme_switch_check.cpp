/*
 * Detects pages that fail to follow a theme change by comparing pictures. themeSwitchProblems()
 * builds the page in the dark theme, then for light and then dark switches it in place and grabs,
 * removes it with clear, builds it afresh and grabs again; pictureDifference() counts pixels that
 * differ. Each mismatch writes a side-by-side PNG, switched left and fresh right, with the
 * differing area outlined on the left half.
 */
#include "support/theme_switch_check.h"

#include "support/ui_harness.h"

#include <QPainter>

namespace ostrel {

PictureDifference pictureDifference(const QImage& a, const QImage& b, int tolerance)
{
    PictureDifference out;
    // Pictures of different size count as wholly different: every pixel of a, bounded by a's
    // rectangle.
    if (a.size() != b.size()) {
        out.pixels = a.width() * a.height();
        out.bounds = a.rect();
        return out;
    }
    // Converted so each scan line can be read as 32-bit QRgb values whatever the source formats.
    const QImage x = a.convertToFormat(QImage::Format_ARGB32);
    const QImage y = b.convertToFormat(QImage::Format_ARGB32);
    for (int row = 0; row < x.height(); ++row) {
        const auto* p = reinterpret_cast<const QRgb*>(x.constScanLine(row));
        const auto* q = reinterpret_cast<const QRgb*>(y.constScanLine(row));
        for (int col = 0; col < x.width(); ++col) {
            // The largest channel difference decides and alpha is ignored: red 200 against 150,
            // green and blue equal, gives 50, over the default tolerance of 40.
            const int d = std::max({std::abs(qRed(p[col]) - qRed(q[col])), std::abs(qGreen(p[col]) - qGreen(q[col])),
                std::abs(qBlue(p[col]) - qBlue(q[col]))});
            if (d <= tolerance) continue;
            ++out.pixels;
            // Uniting a null QRect with a pixel gives that pixel, so bounds grows outward from the
            // first differing pixel.
            out.bounds |= QRect(col, row, 1, 1);
        }
    }
    return out;
}

namespace {

struct Look {
    const char* preset;
    bool dark;
};

constexpr Look kDark{"space_trial", true};
constexpr Look kLight{"mono", false};

// The page as `show` left it; a null picture when it was not shown.
QImage shown(UiHarness& ui, const std::function<bool()>& show)
{
    if (!show()) return {};
    // Two frames because callbacks queued during one frame run only in the next.
    ui.frame();
    ui.frame();
    return ui.grab();
}

// A few stray pixels (a text caret, a rounding step of an edge) are not a page that kept a theme.
constexpr int kNoise = 24;

} // namespace

QStringList themeSwitchProblems(
    UiHarness& ui, const QString& name, const std::function<bool()>& show, const std::function<void()>& clear)
{
    const QString notShown = QStringLiteral("%1: not shown in the %2 theme");
    QStringList problems;
    ui.applyTheme(QString::fromLatin1(kDark.preset), kDark.dark);
    // Failing to show the page in the starting theme ends the check with that single problem.
    if (!show()) return {notShown.arg(name, QStringLiteral("dark"))};
    ui.frame();
    for (const Look& to : {kLight, kDark}) {
        ui.applyTheme(QString::fromLatin1(to.preset), to.dark);
        ui.frame();
        ui.frame();
        const QImage switched = ui.grab();
        // The switched page is removed and settle lets deferred deletions run, so the fresh build
        // starts from nothing.
        clear();
        ui.settle();
        const QImage fresh = shown(ui, show);
        if (fresh.isNull()) return problems << notShown.arg(name, to.dark ? "dark" : "light");
        const PictureDifference diff = pictureDifference(switched, fresh);
        // Up to kNoise differing pixels pass as noise.
        if (diff.pixels <= kNoise) continue;
        const QString base = QStringLiteral("%1_switched_to_%2").arg(name, to.dark ? "dark" : "light");
        QImage both(switched.width() * 2, switched.height(), QImage::Format_ARGB32);
        QPainter painter(&both);
        painter.drawImage(0, 0, switched);
        painter.drawImage(switched.width(), 0, fresh);
        painter.setPen(Qt::red);
        // The rectangle grows by one pixel up and left so the red outline frames the area rather
        // than covering its first row and column.
        painter.drawRect(diff.bounds.adjusted(-1, -1, 0, 0));
        painter.end();
        const QString path = ui.host().screenshotPath(base);
        both.save(path);
        problems << QStringLiteral("%1: %2 pixels differ in (%3,%4 %5x%6) after the switch; switched | fresh: %7")
                        .arg(name)
                        .arg(diff.pixels)
                        .arg(diff.bounds.x())
                        .arg(diff.bounds.y())
                        .arg(diff.bounds.width())
                        .arg(diff.bounds.height())
                        .arg(path);
    }
    return problems;
}

} // namespace ostrel
