/*
 * Checks AppI18n from the outside: a shared language-code notifier that every text lookup reads,
 * the order in which the dashboard, desktop, supplement and main tables answer a key, placeholder
 * filling, code tests such as support and right-to-left, system-language resolution and theme
 * preset labels. The language code is process-wide state, so each test that changes it relies on
 * cleanup() putting English back before the next test or row. Data-driven slots pair a _data
 * method that adds rows with a body that sets the row's code and compares one result. The last two
 * tests read the tables directly to check their shapes rather than going through lookups.
 */
#include "l10n/app_i18n.h"
#include "l10n/language_codes.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QtTest>

using namespace ostrel;

namespace {

using Values = QList<QPair<QString, QString>>;

// The nine keys the English dashboard table holds exactly; every other language must hold all of
// them except kIdleKey.
const QStringList kDashboardKeys{
    "home_dashboard_title",
    "home_dashboard_focus_time",
    "home_dashboard_idle_screen_time",
    "home_dashboard_this_week",
    "home_dashboard_active_days",
    "home_dashboard_app_switches",
    "home_dashboard_avg_per_day",
    "home_dashboard_top_apps_today",
    "home_status_tooltip_today",
};
// The one dashboard key only English carries, so every other language must reach the English text
// for it.
const QString kIdleKey = "home_dashboard_idle_screen_time";

// The 24 keys each language's desktop table must hold exactly, no more and no fewer; the
// supplement table also holds English copies of the last eight.
const QStringList kDesktopKeys{
    "rate_on_play_store",
    "rate_on_microsoft_store",
    "windows_startup_title",
    "windows_startup_subtitle",
    "windows_startup_unavailable",
    "windows_startup_update_failed",
    "windows_startup_enabled",
    "windows_startup_disabled",
    "windows_tracking_setup_title",
    "windows_tracking_setup_subtitle",
    "windows_tracking_active_use_title",
    "windows_tracking_active_use_subtitle",
    "windows_tracking_foreground_title",
    "windows_tracking_foreground_subtitle",
    "windows_tracking_save_setup",
    "windows_tracking_setup_saved",
    "stats_input_today_title",
    "stats_input_week_title",
    "stats_input_keyboard_taps",
    "stats_input_mouse_clicks",
    "stats_input_mouse_moves",
    "stats_input_mouse_travel",
    "stats_input_app_row",
    "stats_loading",
};

// Returns the sorted list of {name} tokens in a text, so two texts compare equal when they use the
// same placeholders the same number of times in any order; for example "{b} of {a}" and "{a}, {b}"
// both give {a}, {b}.
QStringList placeholdersOf(const QString& text)
{
    // Only lower-case letters and underscores count as a name here, so a token such as "{N}" or
    // "{n1}" is ignored on both sides of a comparison.
    static const QRegularExpression pattern("\\{[a-z_]+\\}");
    QStringList names;
    for (auto it = pattern.globalMatch(text); it.hasNext();) names << it.next().captured();
    names.sort();
    return names;
}

} // namespace

class TestAppI18n : public QObject {
    Q_OBJECT

private slots:
    // Runs after every test function and every data row, so a language set by one never leaks into
    // the next.
    void cleanup() { AppI18n::languageCode().setValue("en"); }

    // Setting the current value again emits nothing: of the three calls only "en" to "de" is a
    // change, so the spy counts exactly one changed signal. The first check relies on cleanup()
    // having left English.
    void languageNotifierStartsInEnglishAndTellsOnlyRealChanges()
    {
        QCOMPARE(AppI18n::languageCode().value(), QString("en"));
        QSignalSpy spy(&AppI18n::languageCode(), &NotifierBase::changed);
        AppI18n::languageCode().setValue("en");
        AppI18n::languageCode().setValue("de");
        AppI18n::languageCode().setValue("de");
        QCOMPARE(spy.count(), 1);
    }

    // Rows pin down the lookup order: a table in the requested language beats an English one, a
    // region after "_" or "-" and upper case still reach the base language, and when no table has
    // the key the key itself comes back.
    void lookupOrder_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("expected");

        QTest::newRow("english dashboard") << "en"
                                           << "home_dashboard_title"
                                           << "Dashboard";
        QTest::newRow("region after underscore uses base") << "pt_BR"
                                                           << "home_dashboard_focus_time"
                                                           << "Tempo de foco";
        QTest::newRow("region after dash uses base") << "pt-BR"
                                                     << "windows_tracking_save_setup"
                                                     << "Salvar configuração";
        // "DE" has no table of its own; the rows expect it to be lower-cased to "de" for the
        // desktop table and for the main table alike.
        QTest::newRow("upper-case code finds lower-case base") << "DE"
                                                               << "stats_input_mouse_clicks"
                                                               << "Mausklicks";
        QTest::newRow("upper-case code reaches main base") << "DE"
                                                           << "settings"
                                                           << "Einstellungen";
        // German's dashboard table lacks this key, so the English dashboard text is expected.
        QTest::newRow("idle key lacking in German falls back to English") << "de" << kIdleKey << "Idle screen time";
        // No French table holds this key; only the English supplement has it.
        QTest::newRow("supplement-only key in French is English") << "fr"
                                                                  << "stats_scope_all_devices"
                                                                  << "All devices";
        QTest::newRow("main key lacking in Persian is English") << "fa"
                                                                << "persona_tone_calm"
                                                                << "Calm";
        QTest::newRow("Persian main text where Persian has one") << "fa"
                                                                 << "feedback_submit"
                                                                 << "ارسال";
        // "pt_BR" loses its region and then finds Portuguese in the main table too, not only in
        // the small tables.
        QTest::newRow("region after underscore reaches the base's main table") << "pt_BR"
                                                                               << "settings"
                                                                               << "Configurações";
        // "close" sits in the English supplement, yet a main-table text in the requested language
        // wins over it; only for a language the main table lacks, such as "sw" below, does the
        // supplement's English show.
        QTest::newRow("German main text beats English supplement") << "de"
                                                                   << "close"
                                                                   << "Schließen";
        QTest::newRow("French region main text beats English supplement") << "fr_CA"
                                                                          << "close"
                                                                          << "Fermer";
        QTest::newRow("English supplement when main lacks the language") << "sw"
                                                                         << "close"
                                                                         << "Close";
        // German takes "streak_label" from its dashboard table, while French and English take it
        // from the main table.
        QTest::newRow("German streak label from dashboard table") << "de"
                                                                  << "streak_label"
                                                                  << "Serie";
        QTest::newRow("German region streak label from dashboard table") << "de_AT"
                                                                         << "streak_label"
                                                                         << "Serie";
        QTest::newRow("French streak label from main table") << "fr"
                                                             << "streak_label"
                                                             << "Série";
        QTest::newRow("English streak label from main table") << "en"
                                                              << "streak_label"
                                                              << "Streak";
        // The supplement holds an English copy of this desktop key, but Japanese finds its own
        // desktop text first.
        QTest::newRow("desktop copy in supplement never shown") << "ja"
                                                                << "stats_loading"
                                                                << "読み込み中...";
        QTest::newRow("unsupported code falls to English") << "xx"
                                                           << "cancel"
                                                           << "Cancel";
        // The leading space is kept, so " de" matches no language and every key falls to English.
        QTest::newRow("code with blanks is not trimmed") << " de"
                                                         << "settings"
                                                         << "Settings";
        // With no text anywhere the key comes back unchanged; an empty key comes back empty.
        QTest::newRow("unknown key returns the key") << "de"
                                                     << "no_such_key_anywhere"
                                                     << "no_such_key_anywhere";
        QTest::newRow("empty key returns empty") << "en"
                                                 << ""
                                                 << "";
        // This key is expected back as itself in English, so no table the lookup reads may hold
        // it.
        QTest::newRow("key without table entry stays the key") << "en"
                                                               << "planner_today_plan"
                                                               << "planner_today_plan";
        QTest::newRow("app title") << "hi"
                                   << "app_title"
                                   << "Ostrel";
    }

    // Sets the row's code before the lookup, so each row reads only the tables that code chooses.
    void lookupOrder()
    {
        QFETCH(QString, code);
        QFETCH(QString, key);
        QFETCH(QString, expected);
        AppI18n::languageCode().setValue(code);
        QCOMPARE(AppI18n::t(key), expected);
    }

    // The code is read at each lookup rather than held: the same key gives a different text right
    // after each setValue, with nothing else reloaded in between.
    void languageChangeTakesEffectAtNextLookup()
    {
        QCOMPARE(AppI18n::t("home_dashboard_this_week"), QString("This week"));
        AppI18n::languageCode().setValue("es");
        QCOMPARE(AppI18n::t("home_dashboard_this_week"), QString("Esta semana"));
        AppI18n::languageCode().setValue("fr");
        QCOMPARE(AppI18n::t("home_dashboard_this_week"), QString("Cette semaine"));
        AppI18n::languageCode().setValue("en");
        QCOMPARE(AppI18n::t("home_dashboard_this_week"), QString("This week"));
    }

    // The Values column holds (name, value) pairs applied in list order; as the expected strings
    // show, the English home_status_tooltip_today text holds {used} and then {goal}.
    void placeholders_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("key");
        QTest::addColumn<Values>("values");
        QTest::addColumn<QString>("expected");

        // This key has no Hindi text, so the English sentence is expected with the given value put
        // in as is.
        QTest::newRow("English-only key in Hindi")
            << "hi"
            << "onboarding_system_language_note" << Values{{"language", "हिंदी"}}
            << "Language is set from your device: हिंदी. You can change it later in Settings.";
        QTest::newRow("two placeholders, every occurrence")
            << "en"
            << "home_status_tooltip_today" << Values{{"goal", "2h"}, {"used", "1h 5m"}} << "Today 1h 5m / 2h";
        // A name given no value leaves its token in the output untouched.
        QTest::newRow("missing name stays in the text")
            << "en"
            << "home_status_tooltip_today" << Values{{"used", "40m"}} << "Today 40m / {goal}";
        // Order matters: replacing {used} first brings in "{goal}", which the later goal entry
        // then fills along with the original, so "Today {goal} / {goal}" becomes "Today 3h / 3h".
        QTest::newRow("value with placeholder filled by a later entry")
            << "en"
            << "home_status_tooltip_today" << Values{{"used", "{goal}"}, {"goal", "3h"}} << "Today 3h / 3h";
        // Reversed, goal is filled first, so the "{goal}" that used brings in afterwards stays
        // literal: "Today {goal} / 3h".
        QTest::newRow("earlier entry does not see later values")
            << "en"
            << "home_status_tooltip_today" << Values{{"goal", "3h"}, {"used", "{goal}"}} << "Today {goal} / 3h";
        QTest::newRow("translated text keeps placeholder")
            << "ru"
            << "home_dashboard_active_days" << Values{{"days", "5"}} << "Активных дней: 5/7";
        // An unknown key is its own text and its placeholders are still filled: "missing_{n}"
        // becomes "missing_1".
        QTest::newRow("unknown key with placeholder name") << "en"
                                                           << "missing_{n}" << Values{{"n", "1"}} << "missing_1";
    }

    void placeholders()
    {
        QFETCH(QString, code);
        QFETCH(QString, key);
        QFETCH(Values, values);
        QFETCH(QString, expected);
        AppI18n::languageCode().setValue(code);
        QCOMPARE(AppI18n::tf(key, values), expected);
    }

    // Each row checks three views of one code. Only an exact lower-case supported code passes
    // isSupported and gets its own backend name; anything else maps to "English". The
    // right-to-left test instead ignores case, outer spaces and a region after "_" or "-", so "
    // AR_eg " and "FA-ir" count as right-to-left while unsupported.
    void codeTests_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<bool>("supported");
        QTest::addColumn<bool>("rtl");
        QTest::addColumn<QString>("backend");

        QTest::newRow("en") << "en" << true << false << "English";
        QTest::newRow("EN") << "EN" << false << false << "English";
        QTest::newRow(" en") << " en" << false << false << "English";
        QTest::newRow("ar") << "ar" << true << true << "Arabic";
        QTest::newRow(" AR_eg ") << " AR_eg " << false << true << "English";
        QTest::newRow("ar-EG") << "ar-EG" << false << true << "English";
        QTest::newRow("ur") << "ur" << true << true << "Urdu";
        QTest::newRow("fa") << "fa" << true << true << "Persian";
        QTest::newRow("FA-ir") << "FA-ir" << false << true << "English";
        QTest::newRow("fil") << "fil" << true << false << "Filipino";
        QTest::newRow("as") << "as" << true << false << "Assamese";
        QTest::newRow("or") << "or" << true << false << "Odia";
        // A three-letter code is not cut down, so "arz" is not taken as "ar", and "he" is neither
        // supported nor right-to-left here.
        QTest::newRow("arz") << "arz" << false << false << "English";
        QTest::newRow("he") << "he" << false << false << "English";
        QTest::newRow("empty") << "" << false << false << "English";
    }

    void codeTests()
    {
        QFETCH(QString, code);
        QFETCH(bool, supported);
        QFETCH(bool, rtl);
        QFETCH(QString, backend);
        QCOMPARE(AppI18n::isSupported(code), supported);
        QCOMPARE(AppI18n::isRtlLanguage(code), rtl);
        QCOMPARE(AppI18n::backendLanguageValue(code), backend);
    }

    // The system language comes from the display-language list, not the regional format; deprecated
    // subtags are replaced, but "tl" is a current code (Tagalog), not an old name of Filipino.
    void systemLanguage_data()
    {
        QTest::addColumn<QStringList>("uiLanguages");
        QTest::addColumn<QString>("localeName");
        QTest::addColumn<QString>("expected");
        QTest::newRow("English display, German formats") << QStringList{"en-US", "de-DE"} << "de_DE"
                                                         << "en";
        QTest::newRow("no display languages: locale name") << QStringList{} << "de_DE"
                                                           << "de";
        QTest::newRow("deprecated in becomes id") << QStringList{"in-ID"} << "en_US"
                                                  << "id";
        QTest::newRow("tl stays tl, unsupported") << QStringList{"tl-PH"} << "en_US"
                                                  << "en";
    }
    void systemLanguage()
    {
        QFETCH(QStringList, uiLanguages);
        QFETCH(QString, localeName);
        QFETCH(QString, expected);
        // Three steps in order: pick a language from the display list or the locale, replace
        // deprecated subtags ("in" becomes "id"), then resolve with no saved choice (nullopt) to a
        // supported code or "en"; "tl-PH" ends as "en" because "tl" is not among the supported
        // codes.
        const QString language = normalizedSystemLanguage(preferredSystemLanguage(uiLanguages, localeName));
        QCOMPARE(resolveAppLanguage(std::nullopt, language), expected);
    }

    // supportedLanguages() gives (code, own name) pairs; the test fixes their count at 30 and
    // their order, and checks that each code passes isSupported and, apart from English, has a
    // backend name other than "English".
    void supportedLanguagesInDisplayOrder()
    {
        const auto& languages = AppI18n::supportedLanguages();
        QCOMPARE(languages.size(), 30);
        QCOMPARE(languages.first(), qMakePair(QString("en"), QString("English")));
        // In code order after English, "fil" lands at index 7.
        QCOMPARE(languages.at(7), qMakePair(QString("fil"), QString("Filipino")));
        QCOMPARE(languages.last(), qMakePair(QString("zh"), QString("中文")));
        QStringList codes;
        for (const auto& language : languages) {
            codes << language.first;
            QVERIFY2(AppI18n::isSupported(language.first), qPrintable(language.first));
            if (language.first != "en") QVERIFY(AppI18n::backendLanguageValue(language.first) != "English");
        }
        // Drops English from the front and sorts the rest; equality with the unsorted tail proves
        // the list after English is already in code order.
        QStringList sorted = codes;
        sorted.removeFirst();
        std::sort(sorted.begin(), sorted.end());
        QCOMPARE(codes.mid(1), sorted); // English first, then alphabetical by code
    }

    // Theme labels follow a different code rule from the text lookup: upper case is lowered, but a
    // region after "_" or "-" is not cut, so "pt_BR" and "es-MX" fall to English. Preset ids match
    // exactly, so "Mono" and unknown ids come back unchanged.
    void themePresetLabel_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("preset");
        QTest::addColumn<QString>("expected");

        QTest::newRow("mono") << "en"
                              << "mono"
                              << "Monochrome";
        QTest::newRow("slate") << "en"
                               << "slate"
                               << "Slate";
        QTest::newRow("space in English") << "en"
                                          << "space_trial"
                                          << "Space";
        QTest::newRow("sunny in English") << "en"
                                          << "sunny_day"
                                          << "Sunny Day";
        QTest::newRow("sunny in Spanish") << "es"
                                          << "sunny_day"
                                          << "Día soleado";
        QTest::newRow("space in Filipino") << "fil"
                                           << "space_trial"
                                           << "Kalawakan";
        QTest::newRow("upper-case code lower-cased") << "JA"
                                                     << "space_trial"
                                                     << "宇宙";
        QTest::newRow("region code is not cut") << "pt_BR"
                                                << "sunny_day"
                                                << "Sunny Day";
        QTest::newRow("sunny in Hindi") << "hi"
                                        << "sunny_day"
                                        << "धूप वाला दिन";
        QTest::newRow("space in Persian") << "fa"
                                          << "space_trial"
                                          << "فضا";
        QTest::newRow("upper-case three-letter code") << "FIL"
                                                      << "sunny_day"
                                                      << "Maaraw na araw";
        QTest::newRow("region after dash is not cut") << "es-MX"
                                                      << "space_trial"
                                                      << "Space";
        // German gets its main-table text for "mono"; the main table holds theme_monochrome, as
        // the last test checks.
        QTest::newRow("German main text for mono") << "de"
                                                   << "mono"
                                                   << "Monochrom";
        QTest::newRow("unknown id unchanged") << "es"
                                              << "ocean_breeze"
                                              << "ocean_breeze";
        QTest::newRow("id case counts") << "en"
                                        << "Mono"
                                        << "Mono";
    }

    void themePresetLabel()
    {
        QFETCH(QString, code);
        QFETCH(QString, preset);
        QFETCH(QString, expected);
        AppI18n::languageCode().setValue(code);
        QCOMPARE(AppI18n::themePresetLabel(preset), expected);
    }

    // For each of the 30 languages both small tables exist; the dashboard table holds each
    // dashboard key (except kIdleKey outside English) with non-empty text and English's
    // placeholders, and the desktop table holds exactly the desktop keys.
    void smallTablesCoverEveryLanguage()
    {
        const AppI18n::Texts& dashboard = AppI18n::dashboardTexts();
        const AppI18n::Texts& desktop = AppI18n::desktopTexts();
        const QHash<QString, QString> dashboardEnglish = dashboard.value("en");
        const QHash<QString, QString> desktopEnglish = desktop.value("en");
        for (const QString& key : kDashboardKeys) QVERIFY2(dashboardEnglish.contains(key), qPrintable(key));
        // English's dashboard table has no keys beyond the nine; other languages' sizes are not
        // checked, which leaves room for extras such as German's streak_label.
        QCOMPARE(dashboardEnglish.size(), kDashboardKeys.size());
        QCOMPARE(dashboard.size(), 30);
        QCOMPARE(desktop.size(), 30);

        for (const auto& [code, name] : AppI18n::supportedLanguages()) {
            QVERIFY2(dashboard.contains(code), qPrintable(code));
            QVERIFY2(desktop.contains(code), qPrintable(code));
            const QHash<QString, QString> dashboardTexts = dashboard.value(code);
            const QHash<QString, QString> desktopTexts = desktop.value(code);
            for (const QString& key : kDashboardKeys) {
                // True for English and for every key but the idle one, so ("de", idle key) must be
                // absent and the text checks below are skipped for it.
                const bool expected = code == "en" || key != kIdleKey;
                QVERIFY2(dashboardTexts.contains(key) == expected, qPrintable(code + ' ' + key));
                if (!expected) continue;
                QVERIFY2(!dashboardTexts.value(key).isEmpty(), qPrintable(code + ' ' + key));
                QCOMPARE(placeholdersOf(dashboardTexts.value(key)), placeholdersOf(dashboardEnglish.value(key)));
            }
            // Size plus the membership checks below means each language holds exactly these 24
            // keys.
            QCOMPARE(desktopTexts.size(), kDesktopKeys.size());
            for (const QString& key : kDesktopKeys) {
                QVERIFY2(desktopTexts.contains(key), qPrintable(code + ' ' + key));
                const QString text = desktopTexts.value(key);
                // Screens treat a text with "_" as untranslated.
                QVERIFY2(!text.isEmpty() && !text.contains('_'), qPrintable(code + ' ' + key));
                QCOMPARE(placeholdersOf(text), placeholdersOf(desktopEnglish.value(key)));
            }
        }
        // German's dashboard table carries streak_label, a key beyond the nine, which the German
        // lookup rows rely on.
        QCOMPARE(dashboard.value("de").value("streak_label"), QString("Serie"));
    }

    // The supplement holds English only, with "ok", "close" and copies of desktop keys; every
    // language in the main table may hold only keys English's main table has, each with English's
    // placeholders.
    void largeTablesHoldTheSharedKeys()
    {
        const QHash<QString, QString> supplement = AppI18n::supplementTexts().value("en");
        const QHash<QString, QString> main = AppI18n::mainTexts().value("en");
        // keys() of the supplement being exactly {"en"} means no translation ever lives there.
        QCOMPARE(AppI18n::supplementTexts().keys(), QStringList{"en"});
        for (const char* key : {"ok", "close"}) QVERIFY2(supplement.contains(key), key);
        for (const char* key : {"cancel", "save", "app_title", "theme_monochrome", "theme_slate"}) {
            QVERIFY2(main.contains(key), key);
        }
        // The supplement's copies of the desktop table's last eight keys.
        for (const QString& key : kDesktopKeys.mid(kDesktopKeys.size() - 8)) {
            QCOMPARE(supplement.value(key), AppI18n::desktopTexts().value("en").value(key));
        }
        // Translations only ever cover keys that English has.
        const AppI18n::Texts& all = AppI18n::mainTexts();
        for (auto language = all.cbegin(); language != all.cend(); ++language) {
            for (auto entry = language->cbegin(); entry != language->cend(); ++entry) {
                QVERIFY2(main.contains(entry.key()), qPrintable(language.key() + ' ' + entry.key()));
                QCOMPARE(placeholdersOf(entry.value()), placeholdersOf(main.value(entry.key())));
            }
        }
    }
};

QTEST_GUILESS_MAIN(TestAppI18n)
#include "tst_app_i18n.moc"
