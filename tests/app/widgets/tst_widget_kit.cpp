/*
 * Tests the widget kit and the small services beside it: duration and hour formats, persona
 * choice, store link order, and opening the first URL that works. Most tests then cover widgets
 * such as bottom sheets, dialogs, popup menus, the time picker, sliders, scroll bars, labels and
 * buttons. They drive these with synthetic input and check geometry, and often the pixels the
 * window really shows. UiHarness supplies a themed window with a navigator, and its settle() lets
 * queued work run, optionally until a condition holds. Asynchronous results are collected by
 * detached coroutines that write into locals the test then inspects, and the colour helpers at the
 * top let pixel checks tolerate blending and antialiasing. gallery also saves screenshots for each
 * theme and direction.
 */
#include "config/store_addresses.h"
#include "core/async.h"
#include "l10n/app_i18n.h"
#include "l10n/duration_format.h"
#include "services/launcher/open_first_available.h"
#include "services/stores/persona_tones.h"
#include "support/async_test.h"
#include "support/ui_harness.h"
#include "theme/app_palettes.h"
#include "theme/app_theme.h"
#include "theme/app_theme_catalog.h"
#include "theme/theme_application.h"
#include "widgets/app_icons.h"
#include "widgets/color_swatch.h"
#include "widgets/elided_label.h"
#include "widgets/headline_label.h"
#include "widgets/app_style.h"
#include "widgets/circular_progress.h"
#include "widgets/flow_layout.h"
#include "widgets/kit_blocks.h"
#include "widgets/kit_controls.h"
#include "widgets/list_row.h"
#include "widgets/modal_sheet.h"
#include "widgets/navigator.h"
#include "widgets/page_scaffold.h"
#include "widgets/popup_menu.h"
#include "widgets/time_picker.h"
#include "widgets/visual_effects.h"

#include <QComboBox>
#include <QGridLayout>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QScrollBar>
#include <QSlider>
#include <QLabel>
#include <QSpinBox>
#include <QTest>
#include <cmath>
#include <stdexcept>

using namespace ostrel;

// Registers TextStyle as a meta-type so it can serve as a QTest data column in lineHeights_data.
Q_DECLARE_METATYPE(ostrel::TextStyle)

namespace {
// Whether `c` is a mix of `from` and `to` (anything drawn with `to` over `from`, antialiased edges included).
bool isBlendOf(const QColor& c, const QColor& from, const QColor& to, int tolerance = 6)
{
    // Projects c onto the RGB segment from `from` to `to`: t is the clamped fraction along it, and
    // each channel may stray at most `tolerance` from from + t·(to − from). From black to white,
    // (128,128,128) gives t ≈ 0.5 and passes. (128,0,0) gives t ≈ 0.17 and fails by about 85 on
    // red.
    const double d[3]
        = {double(to.red() - from.red()), double(to.green() - from.green()), double(to.blue() - from.blue())};
    const double v[3]
        = {double(c.red() - from.red()), double(c.green() - from.green()), double(c.blue() - from.blue())};
    const double length = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
    // When `from` and `to` are equal the segment has no length. t is then 0, so c must lie within
    // tolerance of `from` itself.
    const double t = length > 0 ? std::clamp((v[0] * d[0] + v[1] * d[1] + v[2] * d[2]) / length, 0.0, 1.0) : 0.0;
    for (int i = 0; i < 3; ++i)
        if (std::abs(v[i] - t * d[i]) > tolerance) return false;
    return true;
}

// `top` (with its alpha) drawn over the opaque `under`.
QColor over(const QColor& top, const QColor& under)
{
    // Composites `top` over an opaque colour channel by channel, with rounding. Black at alpha
    // 0.32 over white gives about 173 in each channel.
    const double a = top.alphaF();
    return QColor(qRound(top.red() * a + under.red() * (1 - a)), qRound(top.green() * a + under.green() * (1 - a)),
        qRound(top.blue() * a + under.blue() * (1 - a)));
}

int colorDistance(const QColor& a, const QColor& b)
{
    // The sum of absolute channel differences, from 0 to 765; alpha is ignored.
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
}

double contrastRatio(const QColor& a, const QColor& b)
{
    // Relative luminance uses the sRGB linearisation and the weights 0.2126, 0.7152 and 0.0722.
    // The ratio (lighter + 0.05)/(darker + 0.05) runs from 1 for equal colours to 21 for black
    // against white.
    const auto luminance = [](const QColor& c) {
        const auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    };
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// What the window shows over a widget's rectangle.
QImage seen(QWidget* widget)
{
    // Grabs the window instead of the widget, so whatever is painted over the widget, such as
    // overlays or scrims, is in the image.
    QWidget* window = widget->window();
    return window->grab(QRect(widget->mapTo(window, QPoint(0, 0)), widget->size())).toImage();
}

QWidget* fixedBox(int w, int h)
{
    // A fixed size keeps layouts from stretching or shrinking the box, so the flow layout
    // arithmetic in the tests is exact.
    auto* box = new QWidget();
    box->setFixedSize(w, h);
    return box;
}
} // namespace

namespace {
// Shows a two-entry menu under `anchor` and writes what it completes with into *out: the chosen
// entry's value, or an invalid QVariant when it is dismissed. The QVariant that `out` points to
// must outlive the menu.
QCoro::Task<> pickFromMenu(QWidget* anchor, QVariant* out)
{
    QList<PopupMenu::Entry> entries;
    entries.append({QStringLiteral("First"), 1});
    entries.append({QStringLiteral("Second"), 2});
    *out = co_await PopupMenu::show(anchor, entries);
}
} // namespace

class TestWidgetKit : public QObject {
    Q_OBJECT

private slots:
    void durationFormats_data()
    {
        QTest::addColumn<QString>("variant");
        QTest::addColumn<qint64>("minutes");
        QTest::addColumn<QString>("text");
        QTest::newRow("short 45") << "minutesShort" << qint64(45) << "45 min";
        // The short form drops a zero minute part, giving "3hrs", while 210 minutes gives "3hrs
        // 30m".
        QTest::newRow("short 180") << "minutesShort" << qint64(180) << "3hrs";
        QTest::newRow("short 210") << "minutesShort" << qint64(210) << "3hrs 30m";
        // Each variant shows a negative duration as zero.
        QTest::newRow("short negative") << "minutesShort" << qint64(-5) << "0 min";
        QTest::newRow("stats 45") << "minutes" << qint64(45) << "45m";
        QTest::newRow("stats 120") << "minutes" << qint64(120) << "2h";
        QTest::newRow("stats 65") << "minutes" << qint64(65) << "1h 5m";
        QTest::newRow("stats negative") << "minutes" << qint64(-1) << "0m";
        QTest::newRow("planner 45") << "durationShort" << qint64(45) << "45m";
        QTest::newRow("planner 90") << "durationShort" << qint64(90) << "1h 30m";
        QTest::newRow("planner 120") << "durationShort" << qint64(120) << "2h";
        QTest::newRow("share 0") << "duration" << qint64(0) << "0m";
        QTest::newRow("share 59") << "duration" << qint64(59) << "59m";
        QTest::newRow("share 125") << "duration" << qint64(125) << "2h 5m";
        QTest::newRow("share negative") << "duration" << qint64(-30) << "0m";
    }

    void durationFormats()
    {
        QFETCH(QString, variant);
        QFETCH(qint64, minutes);
        QFETCH(QString, text);
        // The texts depend on the app language, so it is set to English on the shared setting
        // first.
        AppI18n::languageCode().setValue("en");
        QString got;
        // Exactly one branch matches the row's variant. An unknown variant would leave `got` empty
        // and fail the comparison.
        if (variant == "minutesShort") got = DurationFormat::formatMinutesShort(minutes);
        if (variant == "minutes") got = DurationFormat::formatMinutes(minutes);
        if (variant == "durationShort") got = DurationFormat::formatDurationShort(minutes);
        if (variant == "duration") got = DurationFormat::formatDuration(minutes);
        QCOMPARE(got, text);
    }

    void hourLabel_data()
    {
        QTest::addColumn<int>("hour");
        QTest::addColumn<QString>("label");
        QTest::newRow("0") << 0 << "12:00 AM";
        QTest::newRow("9") << 9 << "9:00 AM";
        QTest::newRow("12") << 12 << "12:00 PM";
        QTest::newRow("23") << 23 << "11:00 PM";
        // Hours outside 0 to 23 are clamped: -5 reads as midnight and 40 as 11 PM.
        QTest::newRow("-5") << -5 << "12:00 AM";
        QTest::newRow("40") << 40 << "11:00 PM";
    }

    void hourLabel()
    {
        QFETCH(int, hour);
        QFETCH(QString, label);
        QCOMPARE(DurationFormat::hourLabel(hour), label);
    }

    void hourPicker()
    {
        // One combo entry per hour, starting at hour 22, which shows as "10:00 PM".
        NotificationHourPicker picker("From", 22);
        QCOMPARE(picker.comboBox()->count(), 24);
        QCOMPARE(picker.comboBox()->currentText(), QStringLiteral("10:00 PM"));
        QSignalSpy changed(&picker, &NotificationHourPicker::changed);
        // Emitting activated directly stands for a user's choice. changed carries the index, here
        // the hour 7.
        picker.comboBox()->activated(7);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.first().first().toInt(), 7);
    }

    void persona_data()
    {
        QTest::addColumn<QString>("appLanguage");
        QTest::addColumn<QString>("locale");
        QTest::addColumn<bool>("india");
        // An explicit "en" wins over an hi_IN device. "hi" alone is enough. For other app
        // languages, either the locale's region IN or its language ta selects the India profile.
        QTest::newRow("en on an Indian device") << "en"
                                                << "hi_IN" << false;
        QTest::newRow("hi") << "hi"
                            << "en_US" << true;
        QTest::newRow("de, region India") << "de"
                                          << "de_IN" << true;
        QTest::newRow("de, locale ta") << "de"
                                       << "ta_LK" << true;
        QTest::newRow("de in Germany") << "de"
                                       << "de_DE" << false;
        // The language comparison ignores case, so "EN" behaves like "en".
        QTest::newRow("EN capitals") << "EN"
                                     << "hi_IN" << false;
    }

    void persona()
    {
        QFETCH(QString, appLanguage);
        QFETCH(QString, locale);
        QFETCH(bool, india);
        QCOMPARE(PersonaTones::isIndiaProfileFor(appLanguage, locale), india);
        // The first persona offered depends only on the profile: "guru" for it, "coach" otherwise.
        QCOMPARE(
            PersonaTones::personaOptionsFor(india).first(), india ? QStringLiteral("guru") : QStringLiteral("coach"));
    }

    void personaLabels()
    {
        AppI18n::languageCode().setValue("en");
        // "yodha" has its own label. "Guru", whose case differs from a known key, and the empty
        // key both fall back to "Coach".
        QCOMPARE(PersonaTones::personaLabel("yodha"), QStringLiteral("Yodha"));
        QCOMPARE(PersonaTones::personaLabel("Guru"), QStringLiteral("Coach"));
        QCOMPARE(PersonaTones::personaLabel(""), QStringLiteral("Coach"));
    }

    void openFirstAvailableFallsThrough()
    {
        QStringList tried;
        // The fake opener records every call, throws for "throws" and succeeds only for "opens".
        // The list of tried URLs therefore shows where the search stopped.
        const UrlOpener opener = [&tried](QString url) -> QCoro::Task<bool> {
            tried << url;
            if (url == "throws") throw std::runtime_error("no handler");
            co_return url == "opens";
        };
        // The blank entry is skipped without a call, " opens " is tried trimmed, a throw counts as
        // a failure, and the search stops at the first success, so "later" is never tried.
        const auto result = TestAsync::run(openFirstAvailable({" ", "fails", "throws", " opens ", "later"}, opener));
        QCOMPARE(result, std::optional<QString>("opens"));
        QCOMPARE(tried, QStringList({"fails", "throws", "opens"}));
        // When nothing opens, the result is an empty optional. "" is skipped, so only "fails" is
        // tried.
        QVERIFY(!TestAsync::run(openFirstAvailable({"fails", ""}, opener)).has_value());
    }

    void rateCandidateOrder()
    {
        using StoreAddresses::StoreChoice;
        // With the first choice the four addresses keep their given order. StoreChoice::Play moves
        // its own address P to the front and leaves W, S, X in order behind it.
        QCOMPARE(StoreAddresses::rateCandidates(StoreChoice::Microsoft, "W", "S", "P", "X"),
            QStringList({"W", "S", "P", "X"}));
        QCOMPARE(
            StoreAddresses::rateCandidates(StoreChoice::Play, "W", "S", "P", "X"), QStringList({"P", "W", "S", "X"}));
        QVERIFY(!StoreAddresses::microsoftStoreSearch().isEmpty());
        QVERIFY(StoreAddresses::privacyPolicy().startsWith("https://"));
    }

    // How a sheet is closed → whether it closed (with nothing).
    void sheetCloses_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("closes");
        QTest::newRow("Escape") << "escape" << true;
        QTest::newRow("outside click") << "outside" << true;
        QTest::newRow("click inside") << "inside" << false;
        QTest::newRow("drag down") << "drag" << true;
        QTest::newRow("small drag") << "nudge" << false;
    }

    void sheetCloses()
    {
        QFETCH(QString, how);
        QFETCH(bool, closes);
        UiHarness ui;
        auto* body = new QWidget();
        body->setMinimumHeight(200);
        BottomSheet* sheet = BottomSheet::open(ui.window(), body);
        QVariant result = QStringLiteral("pending");
        // The detached coroutine stores the sheet's result in `result`. The "pending" start value
        // tells "still open" apart from "closed with nothing", which is an invalid QVariant.
        Async::runDetached(
            [](BottomSheet* s, QVariant& out) -> QCoro::Task<> { out = co_await s->result(); }(sheet, result));
        UiHarness::settle();
        QWidget* panel = sheet->panel();
        // Before any input, the panel is docked at the window's bottom edge.
        QVERIFY(panel->geometry().bottom() >= ui.window()->height() - 1);
        if (how == "escape") QTest::keyClick(sheet, Qt::Key_Escape);
        if (how == "outside") QTest::mouseClick(sheet, Qt::LeftButton, {}, QPoint(5, 5));
        if (how == "inside") QTest::mouseClick(body, Qt::LeftButton, {}, QPoint(5, 5));
        if (how == "drag" || how == "nudge") {
            // The press starts at the panel's horizontal middle, 8 px below its top.
            const QPoint start(panel->width() / 2, 8);
            const int distance = how == "drag" ? 150 : 20;
            QTest::mousePress(panel, Qt::LeftButton, {}, start);
            // The move is built by hand so that it carries the held left button. The sheet must
            // follow it by exactly `distance`, which dragOffset then reports.
            QMouseEvent move(QEvent::MouseMove, QPointF(start + QPoint(0, distance)),
                panel->mapToGlobal(QPointF(start + QPoint(0, distance))), Qt::LeftButton, Qt::LeftButton, {});
            QCoreApplication::sendEvent(panel, &move);
            QCOMPARE(sheet->dragOffset(), distance);
            QTest::mouseRelease(panel, Qt::LeftButton, {}, start + QPoint(0, distance));
        }
        UiHarness::settle();
        if (closes) {
            // A dismissal completes the result with an invalid QVariant and removes the sheet from
            // the window's overlays.
            QVERIFY(!result.isValid());
            QVERIFY(ModalOverlay::openIn(ui.window()).isEmpty());
        } else {
            QCOMPARE(result.toString(), QStringLiteral("pending"));
            QCOMPARE(sheet->dragOffset(), 0);
            // A sheet that is still open can be closed with a value, and its awaiter receives that
            // value.
            sheet->close(42);
            UiHarness::settle();
            QCOMPARE(result.toInt(), 42);
        }
    }

    void sheetOpensWithinOneFrame()
    {
        UiHarness ui;
        BottomSheet* sheet = BottomSheet::open(ui.window(), new QLabel("x"));
        // Nothing animates in: the panel is in place before any event runs.
        QVERIFY(sheet->isVisible());
        // bottom() equals height − 1 for a widget flush with the window's bottom, because QRect's
        // bottom is inclusive.
        QCOMPARE(sheet->panel()->geometry().bottom(), ui.window()->height() - 1);
        sheet->close();
    }

    // Rows taller than the window: the sheet keeps their height and scrolls to the last one, instead of
    // squeezing them into its panel and cutting them off.
    void tallSheetScrolls()
    {
        UiHarness ui(QSize(800, 600));
        auto* body = new QWidget();
        auto* column = new QVBoxLayout(body);
        QList<ListRow*> rows;
        // Twelve two-line rows together are taller than the 600 px window, so the content exceeds
        // what the panel can show.
        for (int i = 0; i < 12; ++i) {
            auto* row = new ListRow(QStringLiteral("Share as card %1").arg(i),
                QStringLiteral("Square card for feed posts, chats and general sharing."), ListRow::Trailing::Chevron,
                body);
            column->addWidget(row);
            rows << row;
        }
        BottomSheet* sheet = BottomSheet::open(ui.window(), body);
        UiHarness::settle();
        // The panel is capped below the window's height instead of growing to fit the content.
        QVERIFY(sheet->panel()->height() < ui.window()->height());
        for (ListRow* row : rows) QVERIFY2(row->height() >= row->minimumSizeHint().height(), "a row was squeezed");
        auto* area = sheet->findChild<QScrollArea*>();
        QVERIFY(area->verticalScrollBar()->maximum() > 0);
        // Scrolling to the maximum must bring the last row fully into the viewport. That fails if
        // rows were squeezed or the scroll range is too short.
        area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
        const QRect last(rows.last()->mapTo(area->viewport(), QPoint(0, 0)), rows.last()->size());
        QVERIFY(area->viewport()->rect().contains(last));
        sheet->close();
    }

    // A sheet open while the theme changes takes the new theme's panel; one opened in a theme of its own
    // (a preview) keeps it.
    void openSheetFollowsTheTheme()
    {
        UiHarness ui;
        ui.applyTheme(QStringLiteral("space_trial"), true);
        // `follows` takes the app's current theme, while `keeps` is given a dark theme of its own
        // through the options.
        BottomSheet* follows = BottomSheet::open(ui.window(), new QLabel("x"));
        BottomSheetOptions own;
        own.theme = AppThemeCatalog::darkTheme(QStringLiteral("space_trial"));
        BottomSheet* keeps = BottomSheet::open(ui.window(), new QLabel("y"), own);
        // The theme switches to a light one while both sheets are open. Only the sheet without a
        // theme of its own must change its surface and palette.
        ui.applyTheme(QStringLiteral("sunny_day"), false);
        UiHarness::settle();
        const AppTheme light = AppThemeCatalog::lightTheme(QStringLiteral("sunny_day"));
        QCOMPARE(follows->theme().colorScheme.surface, light.colorScheme.surface);
        QCOMPARE(follows->panel()->palette().color(QPalette::WindowText),
            ThemeApplication::palette(light).color(QPalette::WindowText));
        QCOMPARE(keeps->theme().colorScheme.surface, own.theme->colorScheme.surface);
        keeps->close();
        follows->close();
    }

    void sheetHeightFraction_data()
    {
        QTest::addColumn<int>("contentHeight");
        QTest::addColumn<bool>("fill");
        QTest::addColumn<int>("panelHeight");
        // 720 × 0.72 = 518; the handle adds its own height to short content.
        QTest::newRow("short content") << 100 << false << -1;
        // 2000 px of content is cut down to the cap.
        QTest::newRow("long content is capped") << 2000 << false << 518;
        // fillMaxHeight stretches even short content to the cap.
        QTest::newRow("filled") << 100 << true << 518;
    }

    void sheetHeightFraction()
    {
        QFETCH(int, contentHeight);
        QFETCH(bool, fill);
        QFETCH(int, panelHeight);
        UiHarness ui;
        auto* body = new QWidget();
        body->setMinimumHeight(contentHeight);
        BottomSheetOptions options;
        options.maxHeightFraction = 0.72;
        options.fillMaxHeight = fill;
        BottomSheet* sheet = BottomSheet::open(ui.window(), body, options);
        UiHarness::settle();
        if (panelHeight < 0)
            QVERIFY(sheet->panel()->height() < 200);
        else
            QCOMPARE(sheet->panel()->height(), panelHeight);
        sheet->close();
    }

    void dialogActionsAndDismissal()
    {
        UiHarness ui;
        int pressed = 0;
        // Each action has a label, the value the dialog completes with, and a callback. "No"
        // completes with nothing and "Yes" with 7.
        AppDialog* dialog = AppDialog::open(ui.window(), "Title", new QLabel("Body"),
            {{"No", QVariant(), [&pressed]() { ++pressed; }}, {"Yes", 7, [&pressed]() { ++pressed; }}});
        QVariant result;
        Async::runDetached(
            [](AppDialog* d, QVariant& out) -> QCoro::Task<> { out = co_await d->result(); }(dialog, result));
        // Only "Yes" is clicked, so `pressed` reaching exactly 1 shows that only the clicked
        // action's callback runs.
        for (auto* b : dialog->findChildren<TextButton*>())
            if (b->text() == "Yes") uiClick(b);
        UiHarness::settle();
        QCOMPARE(result.toInt(), 7);
        QCOMPARE(pressed, 1);
    }

    void skeletonBlock()
    {
        UiHarness ui;
        QWidget parent;
        auto* column = new QVBoxLayout(&parent);
        column->setContentsMargins(0, 0, 0, 0);
        // A std::nullopt width lets the block span its layout, 400 px here, while the block given
        // 170 keeps 170×14.
        auto* spanning = new SkeletonPulseBlock(std::nullopt, 18, 9);
        auto* fixed = new SkeletonPulseBlock(170, 14, 8);
        column->addWidget(spanning);
        column->addWidget(fixed);
        parent.resize(400, 100);
        parent.show();
        UiHarness::settle();
        QCOMPARE(spanning->width(), 400);
        QCOMPARE(fixed->size(), QSize(170, 14));
        // The fill is the theme's onSurface at about 8 % opacity. rgb() ignores alpha, so colour
        // and alpha are compared separately.
        const QColor fill = SkeletonPulseBlock::fillColor(AppTheme::current());
        QCOMPARE(fill.rgb(), AppTheme::current().colorScheme.onSurface.rgb());
        QVERIFY(qAbs(fill.alphaF() - 0.08) < 0.005);
    }

    void grayscale_data()
    {
        QTest::addColumn<QRgb>("pixel");
        QTest::addColumn<int>("gray");
        // The expected greys follow the weights 0.2126, 0.7152 and 0.0722 applied to 255: 54.2 →
        // 54, 182.4 → 182 and 18.4 → 18, while white stays 255.
        QTest::newRow("red") << qRgb(255, 0, 0) << 54;
        QTest::newRow("green") << qRgb(0, 255, 0) << 182;
        QTest::newRow("blue") << qRgb(0, 0, 255) << 18;
        QTest::newRow("white") << qRgb(255, 255, 255) << 255;
    }

    void grayscale()
    {
        QFETCH(QRgb, pixel);
        QFETCH(int, gray);
        const QRgb out = grayscalePixel(pixel);
        QCOMPARE(qRed(out), gray);
        QCOMPARE(qGreen(out), gray);
        QCOMPARE(qBlue(out), gray);
        // A half-transparent input checks that toGrayscale keeps the alpha channel unchanged.
        QImage image(1, 1, QImage::Format_ARGB32);
        image.setPixel(0, 0, qRgba(qRed(pixel), qGreen(pixel), qBlue(pixel), 128));
        QCOMPARE(qAlpha(toGrayscale(image).pixel(0, 0)), 128);
    }

    void qrCode()
    {
        const QImage code = qrImage("https://ostrel.app/pair?code=123456", 2);
        QVERIFY(!code.isNull());
        QCOMPARE(code.width(), code.height());
        QCOMPARE(code.pixelColor(0, 0), QColor(Qt::white)); // quiet zone
        QCOMPARE(code.pixelColor(8 + 1, 8 + 1), QColor(Qt::black)); // finder pattern corner
        // Empty text produces a null image instead of a code.
        QVERIFY(qrImage("").isNull());
        // A lower correction level needs no more modules for the same text.
        const QString text = "ostrel://connected-access?code=AB12-CD34-EF56-GH78&v=1";
        QVERIFY(qrImage(text, 1, Qt::black, Qt::white, QrErrorCorrection::L).width()
            < qrImage(text, 1, Qt::black, Qt::white, QrErrorCorrection::H).width());
    }

    void flowLayoutWraps()
    {
        QWidget host;
        auto* flow = new FlowLayout(&host, 8, 8);
        for (int i = 0; i < 5; ++i) flow->addWidget(fixedBox(60, 30));
        QCOMPARE(flow->heightForWidth(400), 30);
        // 200 px holds three boxes (3·60 + 2·8 = 196), so five boxes wrap onto two rows. At 400 px
        // all five fit (5·60 + 4·8 = 332).
        QCOMPARE(flow->heightForWidth(200), 30 + 8 + 30);
        // At 60 px each box takes a row of its own: five rows with four gaps between them.
        QCOMPARE(flow->heightForWidth(60), 5 * 30 + 4 * 8);
    }

    void swipeBack_data()
    {
        QTest::addColumn<bool>("allowed");
        QTest::addColumn<int>("startX");
        QTest::addColumn<bool>("pops");
        // A press at x = 5 counts as starting from the edge and one at x = 200 does not. A
        // refusing rule blocks even a swipe that starts at the edge.
        QTest::newRow("from the edge") << true << 5 << true;
        QTest::newRow("rule refuses") << false << 5 << false;
        QTest::newRow("not from the edge") << true << 200 << false;
    }

    void swipeBack()
    {
        QFETCH(bool, allowed);
        QFETCH(int, startX);
        QFETCH(bool, pops);
        UiHarness ui;
        ui.push(new QWidget());
        auto* page = ui.push(new QWidget());
        // The callback decides whether a swipe may pop; each row fixes its answer.
        new SwipeBackFilter(page, [allowed]() { return allowed; });
        QTest::mousePress(page, Qt::LeftButton, {}, QPoint(startX, 100));
        // The release lands half the page's width to the right of the press, and no move events
        // are sent in between.
        QTest::mouseRelease(page, Qt::LeftButton, {}, QPoint(startX + page->width() / 2, 100));
        UiHarness::settle();
        // A pop leaves only the first page, so depth 1.
        QCOMPARE(ui.navigator()->depth(), pops ? 1 : 2);
    }

    void routeTransitions()
    {
        UiHarness ui;
        ui.push(new QWidget());
        auto* page = new QWidget();
        // The push's task is awaited in a detached coroutine, so the route can complete later
        // without the test holding on to it.
        Async::runDetached([](QCoro::Task<QVariant> t) -> QCoro::Task<> { co_await std::move(t); }(
                                                           ui.navigator()->push(page, RouteTransition::SlideFromLeft)));
        // The page is current at once; only its look moves.
        QCOMPARE(ui.navigator()->currentPage(), page);
        // The route keeps the transition it was pushed with.
        QCOMPARE(ui.navigator()->currentRoute()->transition(), RouteTransition::SlideFromLeft);
        QVERIFY(ui.navigator()->pop());
        QCOMPARE(ui.navigator()->depth(), 1);
    }

    void typeScale()
    {
        // TitleLarge is 22 px, SectionHeading is bold, and an explicit weight overrides the
        // style's own.
        QCOMPARE(AppText::font(TextStyle::TitleLarge).pixelSize(), 22);
        QCOMPARE(AppText::font(TextStyle::SectionHeading).weight(), QFont::Bold);
        QCOMPARE(AppText::font(TextStyle::BodyMedium, QFont::ExtraBold).weight(), QFont::ExtraBold);
        // Space::steps(1.5) is 6, which is 4 px per step.
        QCOMPARE(Space::steps(1.5), 6);
        const std::unique_ptr<QLabel> label(AppText::label("<b>x</b>", TextStyle::BodySmall));
        QCOMPARE(label->textFormat(), Qt::PlainText);
    }

    void timeOfDay_data()
    {
        QTest::addColumn<QTime>("time");
        QTest::addColumn<int>("hour");
        QTest::addColumn<QString>("minute");
        QTest::addColumn<bool>("pm");
        // In 12-hour form midnight is 12 AM and noon is 12 PM, and minutes always show two digits.
        QTest::newRow("midnight") << QTime(0, 0) << 12 << "00" << false;
        QTest::newRow("morning") << QTime(7, 5) << 7 << "05" << false;
        QTest::newRow("noon") << QTime(12, 30) << 12 << "30" << true;
        QTest::newRow("evening") << QTime(23, 59) << 11 << "59" << true;
    }

    // The 12-hour field shows a time of day and gives it back; the halves of the day switch with the chips.
    void timeOfDay()
    {
        QFETCH(QTime, time);
        TimeOfDayField field(time);
        // QTEST compares with the current row's column by name, without a separate QFETCH.
        QTEST(field.hourBox()->value(), "hour");
        QTEST(field.minuteBox()->text(), "minute");
        QTEST(field.pmChip()->isSelected(), "pm");
        QCOMPARE(field.amChip()->isSelected(), !field.pmChip()->isSelected());
        QCOMPARE(field.time(), time);
        QSignalSpy changed(&field, &TimeOfDayField::timeChanged);
        (field.pmChip()->isSelected() ? field.amChip() : field.pmChip())->click();
        QCOMPARE(field.time(), QTime((time.hour() + 12) % 24, time.minute()));
        QCOMPARE(changed.size(), 1);
        // Minutes wrap around the hour.
        field.minuteBox()->setValue(59);
        // One step up from 59 must give 0, not stop at 59.
        field.minuteBox()->stepBy(1);
        QCOMPARE(field.minuteBox()->value(), 0);
    }

    void timePickerAnswers()
    {
        UiHarness ui;
        // Runs the picker once. It starts the picker in a detached coroutine, takes the newest
        // overlay as the dialog, sets 45 minutes and PM, clicks Done or Cancel, and waits until
        // the coroutine has finished.
        const auto pick = [&ui](bool confirm) {
            std::optional<QTime> answer;
            bool done = false;
            Async::runDetached([](QWidget* context, std::optional<QTime>& out, bool& finished) -> QCoro::Task<> {
                // A named value: g++ 12 destroys a braced temporary in a co_await operand twice.
                const TimePickerLabels labels{"Start time", "Cancel", "Done"};
                // The picker opens at 9:30, so confirming after the edits gives 21:45 and
                // cancelling gives an empty optional.
                out = co_await showTimePicker(context, QTime(9, 30), labels);
                finished = true;
            }(ui.window(), answer, done));
            auto* dialog = ModalOverlay::openIn(ui.window()).last();
            auto* field = dialog->findChild<TimeOfDayField*>();
            field->minuteBox()->setValue(45);
            field->pmChip()->click();
            TextButton* chosen = nullptr;
            for (TextButton* b : dialog->findChildren<TextButton*>())
                if (b->text() == (confirm ? "Done" : "Cancel")) chosen = b;
            chosen->click();
            // QTest::qVerify is called directly because QVERIFY expands to a bare return, which
            // does not compile in a lambda that returns an optional.
            QTest::qVerify(
                UiHarness::settle([&done]() { return done; }), "pick()", "the picker answered", __FILE__, __LINE__);
            return answer;
        };
        QCOMPARE(pick(true), std::optional<QTime>(QTime(21, 45)));
        QCOMPARE(pick(false), std::optional<QTime>());
    }

    void timePickerReadsAsOne_data()
    {
        QTest::addColumn<bool>("rtl");
        QTest::newRow("left to right") << false;
        QTest::newRow("right to left") << true;
    }

    // The picked time reads as one in both directions, as clocks read: the hour, the minutes, then AM/PM,
    // from left to right ("9:30 PM"); the whole time sits at the dialog's leading side.
    void timePickerReadsAsOne()
    {
        QFETCH(bool, rtl);
        UiHarness ui;
        ui.applyTheme("space_trial", true, rtl ? Qt::RightToLeft : Qt::LeftToRight);
        AppDialog* dialog = openTimePicker(ui.window(), QTime(21, 30), {"Start time", "Cancel", "Done"});
        UiHarness::settle();
        // The dialog's content is the TimeOfDayField itself, which is why static_cast is used.
        auto* field = static_cast<TimeOfDayField*>(dialog->content());
        // The x of a widget's left edge in the field's coordinates.
        const auto left = [field](const QWidget* w) { return w->mapTo(field, QPoint(0, 0)).x(); };
        QVERIFY(left(field->hourBox()) < left(field->minuteBox()));
        QVERIFY2(left(field->minuteBox()) < left(field->amChip()), "AM/PM after the minutes");
        // The AM and PM chips share one column.
        QCOMPARE(left(field->amChip()), left(field->pmChip()));
        const int before = left(field->hourBox());
        // Compares the free space before the hour with the free space after the PM chip. In right
        // to left the field keeps to its right side, so the space on the left is the larger one.
        const int after = field->width() - (left(field->pmChip()) + field->pmChip()->width());
        QCOMPARE(before > after, rtl);
        dialog->close();
        UiHarness::settle();
    }

    void gallery_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<bool>("rtl");
        // Four rows: dark and light, each in left to right and in right to left.
        for (bool dark : {true, false})
            for (bool rtl : {false, true})
                QTest::addRow("%s %s", dark ? "dark" : "light", rtl ? "rtl" : "ltr") << dark << rtl;
    }

    void gallery()
    {
        QFETCH(bool, dark);
        QFETCH(bool, rtl);
        UiHarness ui;
        // Dark rows use the space_trial theme and light rows use mono.
        ui.applyTheme(dark ? "space_trial" : "mono", dark, rtl ? Qt::RightToLeft : Qt::LeftToRight);
        auto* page = new PageScaffold("Widget kit");
        auto* content = new QWidget();
        auto* grid = new QGridLayout(content);
        grid->setSpacing(Space::lg);

        auto* scale = new QWidget();
        auto* scaleColumn = new QVBoxLayout(scale);
        scaleColumn->setSpacing(2);
        const QList<QPair<TextStyle, const char*>> styles{{TextStyle::DisplayLarge, "Display large"},
            {TextStyle::DisplayMedium, "Display medium"}, {TextStyle::DisplaySmall, "Display small"},
            {TextStyle::HeadlineLarge, "Headline large"}, {TextStyle::HeadlineMedium, "Headline medium"},
            {TextStyle::HeadlineSmall, "Headline small"}, {TextStyle::TitleLarge, "Title large"},
            {TextStyle::TitleMedium, "Title medium"}, {TextStyle::TitleSmall, "Title small"},
            {TextStyle::BodyLarge, "Body large"}, {TextStyle::BodyMedium, "Body medium"},
            {TextStyle::BodySmall, "Body small"}, {TextStyle::LabelLarge, "Label large"},
            {TextStyle::LabelMedium, "Label medium"}, {TextStyle::LabelSmall, "Label small"},
            {TextStyle::SectionHeading, "Section heading"}, {TextStyle::SheetHeading, "Sheet heading"},
            {TextStyle::SheetHeadline, "Sheet headline"}, {TextStyle::Caption, "Caption"}};
        // Each sample gets the object name "typeSample", so the check further down can count one
        // label per style.
        for (const auto& [style, name] : styles) {
            auto* sample = AppText::label(name, style);
            sample->setObjectName(QStringLiteral("typeSample"));
            scaleColumn->addWidget(sample);
        }
        auto* paragraph = AppText::label("Body medium over three lines keeps the type scale's line height: twenty "
                                         "pixels from one line to the next, however the font sets its own lines.",
            TextStyle::BodyMedium);
        paragraph->setWordWrap(true);
        paragraph->setMaximumWidth(260);
        scaleColumn->addWidget(paragraph);
        auto* cut = new ElidedLabel("An elided label cuts a text too long for its width");
        cut->setMaximumWidth(220);
        scaleColumn->addWidget(cut);
        QLabel* headline = createHeadlineLabel(nullptr);
        headline->setText("Headline label");
        scaleColumn->addWidget(headline);
        scaleColumn->addStretch(1);
        grid->addWidget(scale, 0, 0, 3, 1);

        auto* card = new AppCard(nullptr, 14, 16);
        card->useSubtleSurface();
        card->column()->setSpacing(Space::steps(1.5));
        card->column()->addWidget(new ListRow("Chevron row", "Subtitle at 68 %"));
        auto* switchRow = new ListRow("Switch row", "On", ListRow::Trailing::Switch);
        switchRow->setChecked(true);
        card->column()->addWidget(switchRow);
        card->column()->addWidget(new ListRow("Busy row", "Progress ring", ListRow::Trailing::Ring));
        auto* drop = new ListRow("Drop-down row", "Pick one", ListRow::Trailing::DropDown);
        drop->dropDown()->addItems({"Monochrome", "Slate"});
        card->column()->addWidget(drop);
        auto* policy = new ListRow("Leading icon", "https://ostrel.app/privacy", ListRow::Trailing::Check);
        policy->setLeadingIcon("policy");
        card->column()->addWidget(policy);
        grid->addWidget(card, 0, 1);

        auto* controls = new QWidget();
        auto* flow = new FlowLayout(controls, Space::sm, Space::sm);
        auto* chosen = new ChoiceChip("Selected chip");
        chosen->setSelected(true);
        flow->addWidget(chosen);
        flow->addWidget(new ChoiceChip("Choice chip"));
        auto* unmarked = new ChoiceChip("Selected, no mark");
        unmarked->setShowsCheckmark(false);
        unmarked->setSelected(true);
        flow->addWidget(unmarked);
        auto* off = new ChoiceChip("Disabled");
        off->setEnabled(false);
        flow->addWidget(off);
        flow->addWidget(new ChoiceChip("Filter chip", ChoiceChip::Kind::Filter));
        flow->addWidget(new Pill("25 min", "schedule"));
        flow->addWidget(new Pill("Pill"));
        auto* metric = new Pill("Seats");
        metric->setValue("1/3");
        flow->addWidget(metric);
        auto* ready = new Pill("Ready", "check_circle");
        ready->setIconColor(AppSurfacePalette::positive());
        flow->addWidget(ready);
        auto* online = new Pill("Online");
        online->setAccent(AppSurfacePalette::positive());
        flow->addWidget(online);
        auto* busy = new BusyButton("Busy button", "open_in_browser");
        busy->setBusy(true);
        flow->addWidget(busy);
        flow->addWidget(new BusyButton("Open", "open_in_browser"));
        flow->addWidget(new TextButton("Text button"));
        auto* emphasized = new TextButton("Confirming action");
        emphasized->setEmphasized(true);
        flow->addWidget(emphasized);
        auto* filled = new FilledButton("Filled button", "arrow_forward");
        filled->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        flow->addWidget(filled);
        auto* sw = new AppSwitch();
        flow->addWidget(sw);
        for (const char* icon : {"arrow_back", "chevron_right", "star", "star_border", "visibility_off", "settings",
                 "help_outline", "check_circle", "lock", "play_arrow", "verified", "refresh", "arrow_upward",
                 "arrow_downward", "bolt", "military_tech", "person_add", "qr_code", "shield", "edit", "timer",
                 "search", "content_paste", "image", "sports_tennis", "touch_app", "do_not_disturb_on",
                 "hourglass_empty", "radio_button_unchecked", "gps_fixed", "question_mark"})
            flow->addWidget(new IconView(icon, 24));
        for (QRgb rgb : {0xFF2196F3u, 0xFFFFC107u}) {
            auto* swatch = new ColorSwatch(QColor::fromRgba(rgb));
            swatch->setFixedSize(40, 40);
            flow->addWidget(swatch);
        }
        flow->addWidget(new CircularProgress(20, 2));
        grid->addWidget(controls, 1, 1);

        auto* lower = new QWidget();
        auto* lowerColumn = new QVBoxLayout(lower);
        auto* radio = new RadioRow("Radio row", "Selected option with a subtitle");
        radio->setSelected(true);
        lowerColumn->addWidget(radio);
        auto* bar = new ThinProgressBar();
        bar->setValue(0.6);
        lowerColumn->addWidget(bar);
        auto* metrics = new QHBoxLayout();
        metrics->addWidget(new MetricTile("Life", "9h 12m", QColor(0x4CAF50)));
        metrics->addWidget(new MetricTile("Device", "3h 5m", QColor(0xE18C1A)));
        metrics->addWidget(new NotificationHourPicker("Quiet from", 22));
        lowerColumn->addLayout(metrics);
        auto* blocks = new QHBoxLayout();
        blocks->addWidget(new SkeletonPulseBlock(std::nullopt, 18, 9));
        blocks->addWidget(new SkeletonPulseBlock(74, 34, 14));
        lowerColumn->addLayout(blocks);
        lowerColumn->addWidget(skeletonListRowWidget(170, 74, 34));
        auto* slider = createAppSlider();
        slider->setRange(0, 10);
        slider->setValue(3);
        lowerColumn->addWidget(slider);
        auto* list = new QWidget();
        auto* listColumn = new QVBoxLayout(list);
        for (int i = 1; i <= 12; ++i)
            listColumn->addWidget(AppText::label(QStringLiteral("Scrolling line %1").arg(i), TextStyle::BodyMedium));
        // The twelve lines sit in a scroll area with a fixed 120 px height, so they scroll inside
        // the gallery.
        auto* scrolling = PageScaffold::scrollBody(list, QMargins(8, 8, 8, 8));
        scrolling->setFixedHeight(120);
        lowerColumn->addWidget(scrolling);
        auto* pictures = new QHBoxLayout();
        auto* qr = new QrCodeView("https://ostrel.app");
        qr->setFixedSize(96, 96);
        pictures->addWidget(qr);
        auto* framed = new QrCodeView("ostrel://connected-access?code=AB12-CD34&v=1");
        framed->setErrorCorrection(QrErrorCorrection::L);
        framed->setFramed(true);
        framed->setFixedSize(96, 96);
        pictures->addWidget(framed);
        auto* gray = new QLabel();
        gray->setPixmap(AppIcons::pixmap("star", 48, QColor(0xE18C1A)));
        gray->setGraphicsEffect(new GrayscaleEffect(gray));
        pictures->addWidget(gray);
        pictures->addStretch(1);
        lowerColumn->addLayout(pictures);
        grid->addWidget(lower, 2, 1);

        page->setBody(PageScaffold::scrollBody(content, QMargins(16, 16, 16, 16)));
        page->addAction(new TextButton("Action"));
        page->addAction(new AppBarIconAction("refresh", "Refresh"));
        auto* busyAction = new AppBarIconAction("refresh", "Refresh");
        busyAction->setBusy(true);
        page->addAction(busyAction);
        ui.push(page);
        // The whole gallery in one picture: the window grows to the content's height.
        auto* area = qobject_cast<QScrollArea*>(page->body());
        const QWidget* column = area->widget();
        // With height-for-width, the column's height at the 1280 px width is used; otherwise its
        // size hint.
        const int contentHeight
            = column->hasHeightForWidth() ? column->heightForWidth(1280) : column->sizeHint().height();
        // The window height is the app bar plus the content plus 2 px, so the scroll area holds
        // everything without a scroll range.
        ui.resize(QSize(1280, page->appBar()->height() + contentHeight + 2));
        // Its place is kept, with nothing to scroll.
        QVERIFY(!area->verticalScrollBar()->isEnabled());
        // The count must equal Caption + 1, so the styles list above must name every TextStyle
        // from the first up to Caption.
        QCOMPARE(content->findChildren<QLabel*>(QStringLiteral("typeSample")).size(),
            static_cast<int>(TextStyle::Caption) + 1);
        // Screenshot names carry the theme and, in right to left, an "_rtl" suffix, for example
        // "kit_gallery_dark_rtl".
        ui.shot(QStringLiteral("kit_gallery_%1%2").arg(dark ? "dark" : "light", rtl ? "_rtl" : ""));
        // The window goes back to 1280×720 before the overlays are shot.
        ui.resize(QSize(1280, 720));

        auto* sheetBody = new QWidget();
        auto* sheetColumn = new QVBoxLayout(sheetBody);
        sheetColumn->setContentsMargins(24, 4, 24, 24);
        sheetColumn->addWidget(AppText::label("Bottom sheet", TextStyle::SheetHeading));
        sheetColumn->addWidget(new ListRow("Row in a sheet", "Drawn in the sheet's theme"));
        BottomSheet::open(ui.window(), sheetBody);
        ui.shot(QStringLiteral("kit_sheet_%1%2").arg(dark ? "dark" : "light", rtl ? "_rtl" : ""));
        // The newest overlay is closed before the next one opens, so each picture shows a single
        // overlay.
        ModalOverlay::openIn(ui.window()).last()->close();
        AppDialog::open(ui.window(), "Dialog", AppText::label("Dialog content", TextStyle::BodyMedium),
            {{"Cancel", QVariant()}, {"OK", true}});
        ui.shot(QStringLiteral("kit_dialog_%1%2").arg(dark ? "dark" : "light", rtl ? "_rtl" : ""));
        ModalOverlay::openIn(ui.window()).last()->close();
        openTimePicker(ui.window(), QTime(19, 5), {"Time picker", "Cancel", "OK"});
        ui.shot(QStringLiteral("kit_time_picker_%1%2").arg(dark ? "dark" : "light", rtl ? "_rtl" : ""));
        ModalOverlay::openIn(ui.window()).last()->close();
        // The accented pill is added to the app bar and serves as the menu's anchor.
        auto* accented = new Pill("Focused");
        accented->setAccent(QColor(0xFF16A34A));
        accented->setTextAccented(true);
        page->addAction(accented);
        PopupMenu::open(accented, {{"Popup menu", 1}, {"Second entry", 2}});
        ui.shot(QStringLiteral("kit_popup_menu_%1%2").arg(dark ? "dark" : "light", rtl ? "_rtl" : ""));
        ModalOverlay::openIn(ui.window()).last()->close();
        UiHarness::settle();
    }

    // Where a scroll bar shows → it is the kit's: thin, at the end of the reading direction, and every
    // pixel of it the surface under it or the thumb in the text colour over it (no black frame, no bevel,
    // no arrow buttons).
    void scrollBarIsThemed_data()
    {
        QTest::addColumn<QString>("preset");
        QTest::addColumn<bool>("dark");
        QTest::addColumn<bool>("rtl");
        QTest::addColumn<bool>("inSheet");
        QTest::newRow("light page") << "mono" << false << false << false;
        QTest::newRow("dark page") << "slate" << true << false << false;
        QTest::newRow("light sheet") << "mono" << false << false << true;
        QTest::newRow("dark sheet, right to left") << "space_trial" << true << true << true;
        QTest::newRow("light page, right to left") << "sunny_day" << false << true << false;
    }

    void scrollBarIsThemed()
    {
        QFETCH(QString, preset);
        QFETCH(bool, dark);
        QFETCH(bool, rtl);
        QFETCH(bool, inSheet);
        UiHarness ui(QSize(800, 600));
        ui.applyTheme(preset, dark, rtl ? Qt::RightToLeft : Qt::LeftToRight);
        auto* content = new QWidget();
        auto* column = new QVBoxLayout(content);
        for (int i = 0; i < 60; ++i)
            column->addWidget(AppText::label(QStringLiteral("Line %1").arg(i), TextStyle::BodyLarge));
        const AppTheme& theme = AppTheme::current();
        QScrollArea* area = nullptr;
        // The colour under the bar is the page background, or the sheet's modal background when
        // the area is inside a sheet.
        QColor under = theme.pageBackground;
        if (inSheet) {
            BottomSheet* sheet = BottomSheet::open(ui.window(), content);
            area = sheet->findChild<QScrollArea*>();
            under = theme.bottomSheet.modalBackground;
        } else {
            auto* page = new PageScaffold("Scrolling");
            area = PageScaffold::scrollBody(content, QMargins(16, 16, 16, 16));
            page->setBody(area);
            ui.push(page);
        }
        UiHarness::settle();
        QScrollBar* bar = area->verticalScrollBar();
        QVERIFY(bar->isVisible());
        // The bar is kScrollBarWidth wide and sits on the trailing side: at x = 0 in right to
        // left, at the area's last column otherwise.
        QCOMPARE(bar->width(), ThemeApplication::kScrollBarWidth);
        const QRect inArea(bar->mapTo(area, QPoint(0, 0)), bar->size());
        if (rtl)
            QCOMPARE(inArea.left(), 0);
        else
            QCOMPARE(inArea.right(), area->width() - 1);
        // Putting the thumb in the middle keeps it away from the image's ends, which are checked
        // as bare surface below.
        bar->setValue(bar->maximum() / 2);
        UiHarness::settle();

        // The bar is rendered alone onto an image filled with the surface, so only what it paints
        // shows. Any pixel off the line from surface to thumb fails.
        QImage image(bar->size(), QImage::Format_ARGB32);
        image.fill(under);
        bar->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        // The expected thumb is onSurface at 32 % alpha, composited over the surface.
        const QColor thumb = over(AppTheme::withAlpha(theme.colorScheme.onSurface, 0.32), under);
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                if (!isBlendOf(c, under, thumb))
                    QFAIL(qPrintable(QStringLiteral("pixel %1,%2 is %3, neither the surface %4 nor the thumb %5")
                                         .arg(x)
                                         .arg(y)
                                         .arg(c.name(), under.name(), thumb.name())));
            }
        // The thumb is drawn, in its colour, in the middle; the ends hold no arrow buttons.
        QVERIFY(colorDistance(image.pixelColor(image.width() / 2, image.height() / 2), thumb) <= 6);
        // Rows 0 and 8 at each end must be bare surface, which rules out arrow buttons and frames
        // there.
        for (int y : {0, 8, image.height() - 9, image.height() - 1})
            for (int x = 0; x < image.width(); ++x) QVERIFY(colorDistance(image.pixelColor(x, y), under) <= 3);
    }

    // In right-to-left layouts the app bar's title keeps the same distance from its edge (or from the back
    // button) as in left-to-right ones.
    void appBarTitleMirrored_data()
    {
        QTest::addColumn<bool>("back");
        QTest::newRow("first page") << false;
        QTest::newRow("with a back button") << true;
    }

    void appBarTitleMirrored()
    {
        QFETCH(bool, back);
        QList<int> leading;
        // Measures the title's leading gap once per direction, each time in a fresh harness.
        for (bool rtl : {false, true}) {
            UiHarness ui(QSize(800, 600));
            ui.applyTheme("mono", false, rtl ? Qt::RightToLeft : Qt::LeftToRight);
            if (back) ui.push(new PageScaffold("First"));
            auto* page = ui.push(new PageScaffold("Widget kit"));
            QCOMPARE(page->backButton()->isVisible(), back);
            QLabel* title = page->titleLabel();
            const QRect r(title->mapTo(ui.window(), QPoint(0, 0)), title->size());
            // The leading distance is measured from the left edge in left to right and from the
            // right edge in right to left.
            leading << (rtl ? ui.window()->width() - 1 - r.right() : r.left());
            QCOMPARE(title->alignment() & (Qt::AlignLeft | Qt::AlignRight), rtl ? Qt::AlignRight : Qt::AlignLeft);
        }
        QCOMPARE(leading[1], leading[0]);
        QCOMPARE(leading[0], back ? Space::xs + 48 + Space::xs + Space::sm : Space::md);
    }

    // A dialog's confirming action stands apart from the one that only closes, its title is bold as sheet
    // headings are, and in dark themes its panel stands off the page.
    void dialogStandsOut_data()
    {
        QTest::addColumn<QString>("preset");
        QTest::addColumn<bool>("dark");
        QTest::newRow("light monochrome") << "mono" << false;
        QTest::newRow("dark space") << "space_trial" << true;
        QTest::newRow("dark monochrome") << "mono" << true;
    }

    void dialogStandsOut()
    {
        QFETCH(QString, preset);
        QFETCH(bool, dark);
        UiHarness ui(QSize(800, 600));
        ui.applyTheme(preset, dark);
        ui.push(new PageScaffold("Page"));
        AppDialog* dialog = AppDialog::open(ui.window(), "Feedback", AppText::label("Share it", TextStyle::BodyMedium),
            {{"Not now", QVariant()}, {"Share feedback", true}});
        UiHarness::settle();
        TextButton* dismiss = nullptr;
        TextButton* confirm = nullptr;
        // The button labelled "Not now" is taken as the dismiss action and the other as the
        // confirm action.
        for (TextButton* b : dialog->findChildren<TextButton*>()) (b->text() == "Not now" ? dismiss : confirm) = b;
        QVERIFY(dismiss && confirm);
        QVERIFY(confirm->isEmphasized() && !dismiss->isEmphasized());
        QVERIFY(confirm->font().weight() >= QFont::Bold && dismiss->font().weight() < QFont::Bold);
        for (QLabel* label : dialog->panel()->findChildren<QLabel*>())
            if (label->text() == "Feedback") QVERIFY(label->font().weight() >= QFont::Bold);

        const AppTheme& theme = AppTheme::current();
        const QColor surface = AppDialog::surfaceColor(theme);
        const QImage panel = seen(dialog->panel());
        // Seen at 6 px below the panel's top, in its middle, the dialog shows its surface colour.
        QVERIFY(colorDistance(panel.pixelColor(panel.width() / 2, 6), surface) <= 3);
        // A tinted pill behind the confirming label only.
        const QImage confirmSeen = seen(confirm);
        const QImage dismissSeen = seen(dismiss);
        // Sampled 3 px from the top, half a height in from the left: the confirm button differs
        // from the surface by at least 12, while the dismiss button stays within 3 of it.
        QVERIFY(colorDistance(confirmSeen.pixelColor(confirm->height() / 2, 3), surface) >= 12);
        QVERIFY(colorDistance(dismissSeen.pixelColor(dismiss->height() / 2, 3), surface) <= 3);
        // In dark themes the dialog surface must differ from the page background by at least 24.
        if (dark) QVERIFY(colorDistance(surface, theme.pageBackground) >= 24);
    }

    // The slider of the sheets: its round handle is whole and its inactive track reads against the sheet.
    // The settings' daily goal: 1 to 14 hours in whole hours, 3 to start with.
    static SliderSheetSpec dailyGoalSpec()
    {
        // 1 to 14 in 13 divisions gives steps of (14 − 1)/13 = 1 hour.
        SliderSheetSpec spec;
        spec.title = "Daily goal";
        spec.min = 1;
        spec.max = 14;
        spec.divisions = 13;
        spec.initial = 3;
        spec.cancelLabel = "Cancel";
        spec.confirmLabel = "Save";
        return spec;
    }

    void sliderInSheet_data()
    {
        QTest::addColumn<QString>("preset");
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << "mono" << false;
        QTest::newRow("dark space") << "space_trial" << true;
        QTest::newRow("dark slate") << "slate" << true;
    }

    void sliderInSheet()
    {
        QFETCH(QString, preset);
        QFETCH(bool, dark);
        UiHarness ui(QSize(800, 600));
        ui.applyTheme(preset, dark);
        SliderSheetSpec spec = dailyGoalSpec();
        BottomSheet* sheet = openSliderSheet(ui.window(), spec);
        UiHarness::settle();
        auto* slider = sheet->findChild<QSlider*>("sliderSheetSlider");
        const QImage image = seen(slider);
        const QColor primary = AppTheme::current().colorScheme.primary;
        const QColor surface = AppTheme::current().bottomSheet.modalBackground;
        int best = 0;
        int top = 0;
        int bottom = 0;
        // For each column, collects the pixels that are closer to primary than to the surface. The
        // column with the most such pixels is taken as the handle, and `best` is its height.
        for (int x = 0; x < image.width(); ++x) {
            QList<int> rows;
            for (int y = 0; y < image.height(); ++y)
                if (colorDistance(image.pixelColor(x, y), primary) < colorDistance(image.pixelColor(x, y), surface))
                    rows << y;
            if (rows.size() > best) {
                best = rows.size();
                top = rows.first();
                bottom = rows.last();
            }
        }
        // The handle must be at least 19 px tall, with its first and last pixels inside the image,
        // so it is not clipped.
        QVERIFY2(best >= 19, qPrintable(QStringLiteral("handle %1 pixels high").arg(best)));
        QVERIFY(top > 0 && bottom < image.height() - 1);
        // Sampled 14 px from the right end on the centre line. With the value at 3 of 1 to 14, the
        // handle sits far from there, so the pixel is inactive track.
        const QColor track = image.pixelColor(image.width() - 14, image.height() / 2);
        // The inactive track needs at least 3:1 contrast against the sheet's surface.
        QVERIFY2(contrastRatio(track, surface) >= 3.0,
            qPrintable(QStringLiteral("track %1 on %2").arg(track.name(), surface.name())));
        sheet->close();
    }

    // A press on the slider's track takes it to the division nearest the point, in either direction; the
    // keys move one division (Qt's page would be ten: a daily goal of 1 to 14 hours jumped from 3 to 13).
    void sliderSheetFollowsTheTrack_data()
    {
        QTest::addColumn<Qt::LayoutDirection>("direction");
        QTest::addColumn<double>("along"); // from the minimum's end of the track
        QTest::addColumn<double>("expected");
        // A third of the way from 1 to 14 is 1 + 13/3 ≈ 5.33, nearest division 5.
        QTest::newRow("a third, left to right") << Qt::LeftToRight << 1.0 / 3 << 5.0;
        // Nine tenths is 1 + 11.7 = 12.7, nearest division 13.
        QTest::newRow("nine tenths, left to right") << Qt::LeftToRight << 0.9 << 13.0;
        QTest::newRow("the minimum's end") << Qt::LeftToRight << 0.0 << 1.0;
        QTest::newRow("a third, right to left") << Qt::RightToLeft << 1.0 / 3 << 5.0;
        QTest::newRow("nine tenths, right to left") << Qt::RightToLeft << 0.9 << 13.0;
    }

    void sliderSheetFollowsTheTrack()
    {
        QFETCH(Qt::LayoutDirection, direction);
        QFETCH(double, along);
        QFETCH(double, expected);
        UiHarness ui(QSize(800, 600));
        ui.applyTheme(QStringLiteral("mono"), false, direction);
        SliderSheetSpec spec = dailyGoalSpec();
        // The value label shows the raw number, so its text can be compared with QString::number.
        spec.valueLabel = [](double v) { return QString::number(v); };
        BottomSheet* sheet = openSliderSheet(ui.window(), spec);
        std::optional<QVariant> result;
        // `result` stays empty until closed fires, which tells "still open" apart from a closed
        // value.
        connect(sheet, &BottomSheet::closed, this, [&result](const QVariant& r) { result = r; });
        UiHarness::settle();
        auto* slider = sheet->findChild<QSlider*>("sliderSheetSlider");
        auto* value = sheet->findChild<QLabel*>("sliderValue");
        QVERIFY(slider && value);

        QTest::mouseClick(slider, Qt::LeftButton, Qt::NoModifier, pointOnSliderTrack(slider, along));
        QCOMPARE(value->text(), QString::number(expected));
        QTest::keyClick(slider, Qt::Key_PageUp);
        // PageUp moves one division and stops at the maximum: from 13 it reaches 14 and PageDown
        // brings it back to 13; from 1 it goes to 2 and back.
        const double up = std::min(expected + 1, spec.max);
        QCOMPARE(value->text(), QString::number(up));
        QTest::keyClick(slider, Qt::Key_PageDown);
        QCOMPARE(value->text(), QString::number(up - 1));
        // The arrow toward the maximum's end: the left one in a right-to-left layout.
        QTest::keyClick(slider, direction == Qt::RightToLeft ? Qt::Key_Left : Qt::Key_Right);
        QCOMPARE(value->text(), QString::number(up));

        // A drag from the minimum's end to the maximum's lands on the last division.
        QTest::mousePress(slider, Qt::LeftButton, Qt::NoModifier, pointOnSliderTrack(slider, 0));
        // The move names no button as its cause but lists the left button as held, as a real drag
        // does.
        QMouseEvent move(QEvent::MouseMove, QPointF(pointOnSliderTrack(slider, 1)),
            slider->mapToGlobal(QPointF(pointOnSliderTrack(slider, 1))), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(slider, &move);
        QTest::mouseRelease(slider, Qt::LeftButton, Qt::NoModifier, pointOnSliderTrack(slider, 1));
        // Releasing at the maximum's end lands on the last division, 14.
        QCOMPARE(value->text(), QStringLiteral("14"));

        uiClick(sheet->findChild<QPushButton*>("sliderSheetConfirm"));
        QVERIFY2(UiHarness::settle([&result]() { return result.has_value(); }), "the sheet did not close");
        // Confirming closes the sheet with the slider's value as a double.
        QCOMPARE(result->toDouble(), 14.0);
    }

    // Wrapped text keeps its style's line height (or a factor of its size); the font's own lines stay
    // when they are taller.
    void lineHeights_data()
    {
        QTest::addColumn<TextStyle>("style");
        QTest::addColumn<qreal>("factor");
        // A factor of 0 means the style's own line height. The row names give that height, or say
        // the font's taller natural line wins.
        QTest::newRow("body large, 24") << TextStyle::BodyLarge << 0.0;
        QTest::newRow("body medium, 20") << TextStyle::BodyMedium << 0.0;
        QTest::newRow("body small, the font's own") << TextStyle::BodySmall << 0.0;
        QTest::newRow("body medium at 1.35") << TextStyle::BodyMedium << 1.35;
        QTest::newRow("body medium at 2") << TextStyle::BodyMedium << 2.0;
    }

    void lineHeights()
    {
        QFETCH(TextStyle, style);
        QFETCH(qreal, factor);
        QWidget host;
        host.setPalette(ThemeApplication::palette(AppTheme::current()));
        AppLabel* label = AppText::label("Hxg\nHxg\nHxg", style, &host);
        label->setWordWrap(true);
        if (factor > 0) label->setLineHeightFactor(factor);
        // The font's own line: one line of a plain label in the same font.
        QLabel plain("Hxg");
        plain.setFont(label->font());
        plain.setWordWrap(true);
        // `wanted` is factor × pixel size when a factor is set, so 2 × the font size in the last
        // row; otherwise it is the style's spec value. `pitch` is the larger of `wanted` and one
        // natural line of the font.
        const qreal wanted = factor > 0 ? factor * label->font().pixelSize() : AppText::spec(style).lineHeight;
        const qreal pitch = std::max<qreal>(wanted, plain.heightForWidth(300));
        QCOMPARE(label->lineHeight(), wanted);
        // Three lines at `pitch`, rounded up. The −0.01 absorbs floating error just above a whole
        // number, so 3 × 20 still gives 60.
        QCOMPARE(label->heightForWidth(300), static_cast<int>(std::ceil(3 * pitch - 0.01)));
        label->resize(300, label->heightForWidth(300));

        // What is seen: three lines of ink, `pitch` apart.
        QImage image(label->size(), QImage::Format_ARGB32);
        // A transparent background makes any row with non-zero alpha ink, and each run of inked
        // rows starts a line.
        image.fill(Qt::transparent);
        label->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        QList<int> starts;
        bool inInk = false;
        for (int y = 0; y < image.height(); ++y) {
            bool ink = false;
            for (int x = 0; x < image.width() && !ink; ++x) ink = qAlpha(image.pixel(x, y)) > 0;
            if (ink && !inInk) starts << y;
            inInk = ink;
        }
        QCOMPARE(starts.size(), 3);
        // Successive line starts must be `pitch` apart within one pixel.
        QVERIFY(qAbs((starts[1] - starts[0]) - pitch) <= 1.0);
        QVERIFY(qAbs((starts[2] - starts[1]) - pitch) <= 1.0);
    }

    // Direction → the busy button's icon stands a clear gap from its label on the reading side, and the
    // progress ring takes the icon's place.
    void busyButtonIconGap_data()
    {
        QTest::addColumn<bool>("rtl");
        QTest::newRow("ltr") << false;
        QTest::newRow("rtl") << true;
    }

    void busyButtonIconGap()
    {
        QFETCH(bool, rtl);
        UiHarness ui(QSize(400, 200));
        ui.applyTheme("mono", false, rtl ? Qt::RightToLeft : Qt::LeftToRight);
        auto* page = new QWidget();
        auto* row = new QHBoxLayout(page);
        auto* button = new BusyButton("Open", "open_in_browser");
        row->addWidget(button, 0, Qt::AlignCenter);
        ui.push(page);
        // Columns with ink (anything darker than the page) across the button's middle band.
        const auto inkRuns = [button]() {
            const QImage image = seen(button);
            QList<QPair<int, int>> runs;
            for (int x = 2; x < image.width() - 2; ++x) {
                bool ink = false;
                for (int y = image.height() / 2 - 6; y <= image.height() / 2 + 6 && !ink; ++y)
                    ink = qGray(image.pixel(x, y)) < 200;
                if (!ink) continue;
                if (!runs.isEmpty() && runs.last().second == x - 1)
                    runs.last().second = x;
                else
                    runs.append({x, x});
            }
            return runs;
        };
        const auto runs = inkRuns();
        QVERIFY(runs.size() >= 2);
        // The icon is the run at the leading end; the label starts with the next one.
        const int gap
            = rtl ? runs[runs.size() - 1].first - runs[runs.size() - 2].second - 1 : runs[1].first - runs[0].second - 1;
        // The gap is the count of blank columns between the icon run and the run next to it: runs
        // ending at 21 and starting at 28 give 28 − 21 − 1 = 6. It must lie between Space::xs + 2
        // and Space::sm + 2.
        QVERIFY2(gap >= Space::xs + 2 && gap <= Space::sm + 2, qPrintable(QStringLiteral("gap %1").arg(gap)));
        // Only the icon run's horizontal extent is used; the rectangle's y and height play no
        // part.
        const QRect icon = rtl ? QRect(runs.last().first, 0, runs.last().second - runs.last().first + 1, 1)
                               : QRect(runs.first().first, 0, runs.first().second - runs.first().first + 1, 1);
        button->setBusy(true);
        UiHarness::settle();
        const QWidget* ring = button->findChild<CircularProgress*>();
        QVERIFY(ring->isVisible());
        // The ring's centre, in button coordinates, must lie within 2 px of the centre of the icon
        // run it replaces.
        const int ringCentre = ring->mapTo(button, QPoint(ring->width() / 2, 0)).x();
        QVERIFY2(qAbs(ringCentre - icon.center().x()) <= 2,
            qPrintable(QStringLiteral("ring at %1, icon at %2").arg(ringCentre).arg(icon.center().x())));
    }

    // A menu closes with the chosen entry's value, or with nothing when dismissed; it opens under its
    // anchor, towards the leading side, inside the window.
    void popupMenu_data()
    {
        QTest::addColumn<bool>("rtl");
        QTest::newRow("ltr") << false;
        QTest::newRow("rtl") << true;
    }
    void popupMenu()
    {
        QFETCH(bool, rtl);
        UiHarness ui(QSize(800, 600));
        ui.applyTheme("mono", false, rtl ? Qt::RightToLeft : Qt::LeftToRight);
        auto* page = new PageScaffold("Menu");
        auto* anchor = new TextButton("Open");
        page->addAction(anchor);
        ui.push(page);
        QVariant chosen = QStringLiteral("unset");
        Async::runDetached(pickFromMenu(anchor, &chosen));
        // The menu is found as the window's newest overlay, because only the coroutine holds the
        // task that shows it.
        auto* menu = qobject_cast<PopupMenu*>(ModalOverlay::openIn(ui.window()).last());
        QVERIFY(menu);
        QCOMPARE(menu->entryWidgets().size(), 2);
        for (QWidget* entry : menu->entryWidgets()) QCOMPARE(entry->height(), PopupMenu::kEntryHeight);
        const QRect panel = menu->panel()->geometry();
        // The anchor's rectangle in the menu's coordinates, so the two geometries can be compared
        // directly.
        const QRect anchorRect(menu->mapFromGlobal(anchor->mapToGlobal(QPoint())), anchor->size());
        QVERIFY(menu->rect().contains(panel));
        // The panel's top lines up with the anchor's top.
        QCOMPARE(panel.top(), anchorRect.top());
        // In right to left the panel's left edge lines up with the anchor's but stays at least 8
        // px from the window's left. Otherwise its right edge lines up with the anchor's but no
        // further right than width − 9, the column 8 px in from the last.
        if (rtl)
            QCOMPARE(panel.left(), std::max(anchorRect.left(), 8));
        else
            QCOMPARE(panel.right(), std::min(anchorRect.right(), menu->width() - 9));
        // Clicking the second entry completes the menu with its value, 2.
        uiClick(menu->entryWidgets()[1]);
        QVERIFY(UiHarness::settle([&chosen]() { return chosen == QVariant(2); }));

        Async::runDetached(pickFromMenu(anchor, &chosen));
        menu = qobject_cast<PopupMenu*>(ModalOverlay::openIn(ui.window()).last());
        // Escape dismisses the menu, and the coroutine then overwrites `chosen` with an invalid
        // QVariant.
        QTest::keyClick(menu, Qt::Key_Escape);
        QVERIFY(UiHarness::settle([&chosen]() { return !chosen.isValid(); }));
    }
};

QTEST_MAIN(TestWidgetKit)
#include "tst_widget_kit.moc"
