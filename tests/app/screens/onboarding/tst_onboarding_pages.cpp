/*
 * Checks the onboarding screen's pure helpers and two of its widgets with data-driven Qt Test
 * cases. Each `_data` slot builds a table, and the slot of the same name reads it with QFETCH or
 * QTEST, so column names and types must match in both. initTestCase fixes the process time zone
 * and the UI language once, which keeps offsets and labels stable. init resets the launcher
 * runtime store before each case so no state leaks between cases. The widget tests move animations
 * forward by advancing a TestClock by hand, then check visibility and pending timers.
 */
#include "support/test_clock.h"
#include "support/ui_harness.h"

#include "l10n/app_i18n.h"
#include "screens/onboarding/onboarding_components.h"
#include "services/launcher/launcher_runtime_store.h"
#include "widgets/app_style.h"

#include <QTest>
#include <ctime>

using namespace ostrel;

namespace {

// Builds an installed-app row keyed by alias and display_name. The icon key is added only when an
// icon string is passed: a default QString is null, while explicit blank text is not, so
// previewIcons can pass blank text and still have the key present.
InstalledAppRow row(const QString& alias, const QString& displayName, const QString& iconBase64 = {})
{
    InstalledAppRow r{{QStringLiteral("alias"), alias}, {QStringLiteral("display_name"), displayName}};
    if (!iconBase64.isNull()) r.insert(QStringLiteral("icon_base64"), iconBase64);
    return r;
}

// Encodes a 4x4 solid red ARGB image as PNG in memory. previewIcons calls it once to make the
// input and again to compare, so that comparison relies on the encoder giving the same bytes each
// time.
QByteArray pngBytes()
{
    QImage image(4, 4, QImage::Format_ARGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

} // namespace

class TestOnboardingPages : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Sets the local zone to UTC+5:30, which is why the device offset is expected to be 330
        // minutes. tzset makes the C library reread TZ after the change.
        qputenv("TZ", "Asia/Kolkata");
        tzset();
        // English is selected so that label and subtitle comparisons match the English strings.
        AppI18n::languageCode().setValue(QStringLiteral("en"));
    }

    // Qt Test calls this before every test function and every data row, so launcher runtime state
    // cannot carry from one case to the next.
    void init() { LauncherRuntimeStore::resetForTests(); }

    void displayMode_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("mode");
        // The mode is trimmed and lowercased. Anything not recognised falls back to tile,
        // including the near miss 'tiles' and an empty string.
        QTest::newRow("spaces and capitals") << " Grayscale "
                                             << "grayscale";
        QTest::newRow("text") << "TEXT"
                              << "text";
        QTest::newRow("tile") << "tile"
                              << "tile";
        QTest::newRow("not a mode") << "tiles"
                                    << "tile";
        QTest::newRow("empty") << ""
                               << "tile";
    }

    void displayMode()
    {
        QFETCH(QString, stored);
        QFETCH(QString, mode);
        QCOMPARE(Onboarding::safeAppDisplayMode(stored), mode);
    }

    void themeCard_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<QString>("preset");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QStringList>("chips");
        QTest::addColumn<bool>("nebulaVisible");
        QTest::addColumn<bool>("nebulaEnabled");
        QTest::addColumn<QString>("nebulaSubtitle");
        // Dark mode offers three preset chips and light mode two. A preset that is not in the
        // current list is shown as mono.
        const QStringList dark{"mono", "slate", "space_trial"};
        const QStringList light{"mono", "sunny_day"};
        // Only space_trial changes the glow subtitle. In light mode the switch is visible but
        // disabled with a 'Dark mode only' subtitle, and with sunny_day it is hidden altogether.
        QTest::newRow("space trial glows as a galaxy") << true << "space_trial"
                                                       << "space_trial" << dark << true << true << "Galaxy glow";
        QTest::newRow("slate") << true << "slate"
                               << "slate" << dark << true << true << "Nebula glow";
        QTest::newRow("sunny day is not offered in dark") << true << "sunny_day"
                                                          << "mono" << dark << true << true << "Nebula glow";
        QTest::newRow("unknown preset") << true << "neon"
                                        << "mono" << dark << true << true << "Nebula glow";
        QTest::newRow("light mono: switch shown but off limits")
            << false << "mono"
            << "mono" << light << true << false << "Dark mode only";
        QTest::newRow("light sunny day: no switch") << false << "sunny_day"
                                                    << "sunny_day" << light << false << false << "Dark mode only";
        QTest::newRow("slate is dark only") << false << "slate"
                                            << "mono" << light << true << false << "Dark mode only";
    }

    void themeCard()
    {
        QFETCH(bool, dark);
        QFETCH(QString, preset);
        QFETCH(QString, shown);
        QFETCH(QStringList, chips);
        QFETCH(bool, nebulaVisible);
        QFETCH(bool, nebulaEnabled);
        QFETCH(QString, nebulaSubtitle);
        const Onboarding::ThemeCardModel card = Onboarding::themeCard(dark, preset);
        QCOMPARE(card.shownPreset, shown);
        QCOMPARE(card.presets, chips);
        QCOMPARE(card.nebulaVisible, nebulaVisible);
        QCOMPARE(card.nebulaEnabled, nebulaEnabled);
        QCOMPARE(card.nebulaSubtitle, nebulaSubtitle);
        QCOMPARE(card.modeText, dark ? QStringLiteral("Dark mode") : QStringLiteral("Light mode"));
    }

    void timezoneOffset_data()
    {
        QTest::addColumn<qint64>("minutes");
        QTest::addColumn<int>("clamped");
        // Offsets are in minutes and are clamped to one day either way, -1440..1440, so 1500
        // becomes 1440. The input is 64-bit and the result is an int.
        QTest::newRow("half hour east") << qint64(330) << 330;
        QTest::newRow("west") << qint64(-300) << -300;
        QTest::newRow("beyond a day east") << qint64(1500) << 1440;
        QTest::newRow("beyond a day west") << qint64(-2000) << -1440;
    }

    void timezoneOffset()
    {
        QFETCH(qint64, minutes);
        QFETCH(int, clamped);
        QCOMPARE(Onboarding::clampTimezoneOffset(minutes), clamped);
    }

    void deviceOffsetIsTheLocalZone()
    {
        TestClock clock;
        // The expected 330 comes from the Asia/Kolkata zone set in initTestCase.
        QCOMPARE(Onboarding::deviceTimezoneOffsetMinutes(), 330);
    }

    void normalizedProfile_data()
    {
        QTest::addColumn<QString>("ageBand");
        QTest::addColumn<QString>("profession");
        QTest::addColumn<QString>("shift");
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("end");
        QTest::addColumn<QString>("outAge");
        QTest::addColumn<QString>("outProfession");
        QTest::addColumn<QString>("outShift");
        QTest::addColumn<int>("outStart");
        QTest::addColumn<int>("outEnd");
        // A start hour later than the end hour, as in 21 to 6, is kept as is.
        QTest::newRow("valid night shift kept") << "teen"
                                                << "student"
                                                << "night" << 21 << 6 << "teen"
                                                << "student"
                                                << "night" << 21 << 6;
        // Each unrecognised id falls back on its own: age band to adult, profession to other,
        // shift to day.
        QTest::newRow("unknown ids become defaults") << "30s"
                                                     << "pilot"
                                                     << "graveyard" << 9 << 18 << "adult"
                                                     << "other"
                                                     << "day" << 9 << 18;
        // Ids match exactly, so a capital letter or a trailing space makes an id unknown.
        QTest::newRow("ids compare exactly") << "Teen"
                                             << "Student "
                                             << "Day" << 9 << 18 << "adult"
                                             << "other"
                                             << "day" << 9 << 18;
        // Hours are clamped into 0..23, so -3 becomes 0 and 30 becomes 23, while valid ids pass
        // through unchanged.
        QTest::newRow("hours clamped") << "senior"
                                       << "retired"
                                       << "hybrid" << -3 << 30 << "senior"
                                       << "retired"
                                       << "hybrid" << 0 << 23;
    }

    void normalizedProfile()
    {
        QFETCH(QString, ageBand);
        QFETCH(QString, profession);
        QFETCH(QString, shift);
        QFETCH(int, start);
        QFETCH(int, end);
        TestClock clock;
        Onboarding::NudgeProfileAnswers in;
        in.ageBand = ageBand;
        in.profession = profession;
        in.shiftType = shift;
        in.workStartHour = start;
        in.workEndHour = end;
        in.timezoneOffsetMinutes = -600; // never chosen by the person: the device's offset replaces it
        const Onboarding::NudgeProfileAnswers out = Onboarding::normalizedNudgeProfile(in);
        QTEST(out.ageBand, "outAge");
        QTEST(out.profession, "outProfession");
        QTEST(out.shiftType, "outShift");
        QTEST(out.workStartHour, "outStart");
        QTEST(out.workEndHour, "outEnd");
        QCOMPARE(out.timezoneOffsetMinutes, 330);
    }

    void optionLabels_data()
    {
        QTest::addColumn<QString>("list");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("label");
        QTest::newRow("profession") << "profession"
                                    << "service"
                                    << "Service / Operations";
        // An id missing from the list yields the first option's label rather than an empty string.
        QTest::newRow("unknown profession shows the first") << "profession"
                                                            << "pilot"
                                                            << "Student";
        QTest::newRow("age band with its range") << "age"
                                                 << "young_adult"
                                                 << "Young adult (20-29)";
        QTest::newRow("age band without a range") << "age"
                                                  << "prefer_not_say"
                                                  << "Prefer not to say";
        // An empty id is handled like any other unknown id.
        QTest::newRow("unknown age band") << "age"
                                          << ""
                                          << "Teen (13-19)";
        QTest::newRow("shift") << "shift"
                               << "late_office"
                               << "Late office";
    }

    void optionLabels()
    {
        QFETCH(QString, list);
        QFETCH(QString, id);
        QFETCH(QString, label);
        // Chooses the option list by the row's list name. Any name other than age or shift falls
        // through to the professions.
        const QList<Onboarding::Option> options = list == QLatin1String("age") ? Onboarding::ageBandOptions()
            : list == QLatin1String("shift")                                   ? Onboarding::shiftOptions()
                                                                               : Onboarding::professionOptions();
        QCOMPARE(Onboarding::selectedOptionLabel(options, id), label);
    }

    void previewApps()
    {
        // Rows whose alias and display name are both blank are dropped. Names are trimmed, and an
        // alias is preferred over a display name. Four rows here have a name, but the expected
        // list stops at three, so Paint is not shown.
        const QList<InstalledAppRow> rows{row("", "  "), row(" Mail ", ""), row("", "Calendar"), row("", ""),
            row("Notes", "Notes app"), row("Paint", "Paint")};
        const QList<InstalledAppRow> preview = Onboarding::previewAppsFrom(rows);
        QStringList names;
        for (const InstalledAppRow& r : preview) names << Onboarding::previewAppName(r);
        QCOMPARE(names, (QStringList{"Mail", "Calendar", "Notes"}));
        // A row holding only a name key is still named from it, and a row with no usable key falls
        // back to App.
        QCOMPARE(Onboarding::previewAppName(InstalledAppRow{{"name", " Maps "}}), QStringLiteral("Maps"));
        QCOMPARE(Onboarding::previewAppName(InstalledAppRow{}), QStringLiteral("App"));
    }

    void previewIcons_data()
    {
        QTest::addColumn<QString>("base64");
        QTest::addColumn<bool>("image");
        // Surrounding whitespace is tolerated when decoding. Invalid or blank text yields no value
        // rather than an empty array.
        QTest::newRow("picture") << QString::fromLatin1(pngBytes().toBase64()) << true;
        QTest::newRow("padded") << QStringLiteral("  ") + QString::fromLatin1(pngBytes().toBase64()) << true;
        QTest::newRow("not base64") << "%%%not base64%%%" << false;
        QTest::newRow("blank") << "   " << false;
    }

    void previewIcons()
    {
        QFETCH(QString, base64);
        QFETCH(bool, image);
        // No package name: the runtime store has nothing for the row and starts no load.
        const std::optional<QByteArray> bytes = Onboarding::previewAppIconBytes(row("Mail", "Mail", base64));
        // has_value separates a decodable icon from none. When present, the bytes must equal the
        // original PNG exactly.
        QCOMPARE(bytes.has_value(), image);
        if (image) QCOMPARE(*bytes, pngBytes());
    }

    // The step index is zero-based: index 1 is shown as step 2 of 4.
    void stepLabel() { QCOMPARE(Onboarding::stepLabel(1), QStringLiteral("Step 2/4")); }

    // A step tile shows its body on a tap and hides it on the next, each over 180 ms.
    void usageTileToggles()
    {
        TestClock clock;
        UiHarness ui(QSize(600, 400));
        ui.applyTheme(QStringLiteral("space_trial"), true);
        auto* page = new QWidget();
        auto* column = new QVBoxLayout(page);
        auto* tile = new OnboardingUsageTile(
            2, QStringLiteral("timer"), QStringLiteral("Timers"), QStringLiteral("Timers run on this computer."), page);
        column->addWidget(tile);
        column->addStretch(1);
        ui.push(page);
        // Advancing by the entrance delay for index 2 lets the tile's entrance finish before it is
        // clicked. The next two checks show the delay growing with the index: 440 ms at 1 and 800
        // ms at 4.
        clock.advance(OnboardingUsageTile::entranceMs(2));
        QCOMPARE(OnboardingUsageTile::entranceMs(1), qint64(440));
        QCOMPARE(OnboardingUsageTile::entranceMs(4), qint64(800));
        // The tile starts collapsed, with its body hidden.
        QVERIFY(!tile->body()->isVisible());
        uiClick(tile->header());
        QVERIFY(tile->isExpanded());
        // The body becomes visible as soon as the tile expands, before its fade-in has run.
        QVERIFY(tile->body()->isVisible());
        clock.advance(OnboardingUsageTile::kBodyFadeMs);
        // The screenshot is taken only after the full fade-in, so the open state is captured at
        // full opacity.
        ui.shot(QStringLiteral("onboarding_usage_tile_open"));
        uiClick(tile->header());
        QVERIFY(!tile->isExpanded());
        QVERIFY(tile->body()->isVisible()); // fading out
        clock.advance(OnboardingUsageTile::kBodyFadeMs);
        QVERIFY(!tile->body()->isVisible());
        // Once both fades finish, no timers remain, so a toggle leaves nothing scheduled behind
        // it.
        QCOMPARE(clock.pendingTimers(), 0);
    }

    // A pill narrower than its label cuts the label and still shows the start of it.
    void pillCutsLongLabels()
    {
        TestClock clock;
        UiHarness ui(QSize(400, 200));
        auto* page = new QWidget();
        auto* pill = new NudgeChoicePill(QStringLiteral("service"), QStringLiteral("Service and operations, all day"));
        auto* column = new QVBoxLayout(page);
        column->addWidget(pill, 0, Qt::AlignLeft);
        column->addStretch(1);
        ui.push(page);
        // With room to spare, the pill shows its whole label.
        QCOMPARE(pill->shownText(), pill->text());
        pill->setMaximumWidth(120);
        // settle lets the layout apply the new maximum width before the pill is measured.
        UiHarness::settle();
        QVERIFY(pill->width() <= 120);
        // The cut label ends in a horizontal ellipsis character.
        QVERIFY(pill->shownText().endsWith(QChar(0x2026)));
        QVERIFY(pill->shownText().startsWith(QStringLiteral("Serv")));
    }
};

// QTEST_MAIN supplies main. The moc include is needed because the Q_OBJECT class is declared in
// this .cpp file.
QTEST_MAIN(TestOnboardingPages)
#include "tst_onboarding_pages.moc"
