/*
 * Times AppI18n translation lookups: present and absent keys, region codes such as ta_IN and
 * pt_BR, text filled with named values, and language switches. It also measures what loading
 * translation tables costs in time and heap. Each lookup benchmark sets a language, makes one
 * untimed call, times t() and then returns to "en". The table benchmarks add heap_kib from glibc's
 * allocator statistics and resource_kib from the sizes of the resource files.
 */
#include "l10n/app_i18n.h"
#include "l10n/translation_tables.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <memory>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

using namespace ostrel;

namespace {

void lookup(benchmark::State& state, const char* code, const char* key)
{
    // Set before the warm-up call, so any table loading for this language happens outside the
    // loop.
    AppI18n::languageCode().setValue(QString::fromLatin1(code));
    const QString k = QString::fromLatin1(key);
    benchmark::DoNotOptimize(AppI18n::t(k)); // first use loads the tables
    for (auto _ : state) benchmark::DoNotOptimize(AppI18n::t(k));
    // Returning to English leaves the next benchmark starting from a known language.
    AppI18n::languageCode().setValue(QStringLiteral("en"));
}

void BM_PresentKeyEnglish(benchmark::State& state)
{
    lookup(state, "en", "settings_section_personalization");
}
void BM_AbsentKeyEnglish(benchmark::State& state)
{
    lookup(state, "en", "no_such_translation_key");
}
void BM_PresentKeyGerman(benchmark::State& state)
{
    lookup(state, "de", "windows_tracking_setup_title");
}
void BM_MainKeyTamilRegionCode(benchmark::State& state)
{
    lookup(state, "ta_IN", "settings_section_personalization");
}
void BM_FallbackKeyRegionCode(benchmark::State& state)
{
    lookup(state, "pt_BR", "feedback_submit");
}
void BM_AbsentKeyRegionCode(benchmark::State& state)
{
    lookup(state, "pt_BR", "no_such_translation_key");
}

void BM_FormattedText(benchmark::State& state)
{
    const QString key = QStringLiteral("home_status_tooltip_today");
    const QList<QPair<QString, QString>> values{
        {QStringLiteral("used"), QStringLiteral("1h 5m")}, {QStringLiteral("goal"), QStringLiteral("2h")}};
    // Runs in whatever language is current; the lookups registered before it all end on "en".
    for (auto _ : state) benchmark::DoNotOptimize(AppI18n::tf(key, values));
}

// Resolving a language once after a change.
void BM_LanguageSwitch(benchmark::State& state)
{
    const QString key = QStringLiteral("settings");
    bool german = false;
    for (auto _ : state) {
        // Alternating between de and fr makes every iteration an actual change of language.
        german = !german;
        AppI18n::languageCode().setValue(german ? QStringLiteral("de") : QStringLiteral("fr"));
        benchmark::DoNotOptimize(AppI18n::t(key));
    }
    AppI18n::languageCode().setValue(QStringLiteral("en"));
}

// Heap in use in KiB (glibc; 0 elsewhere).
double heapKib()
{
#if defined(__GLIBC__)
    // uordblks is the total of allocated bytes in use, converted to KiB.
    return static_cast<double>(mallinfo2().uordblks) / 1024.0;
#else
    return 0;
#endif
}

double resourceKib(const QStringList& paths)
{
    qint64 bytes = 0;
    // QFileInfo::size gives 0 for a path that cannot be found, so a missing resource adds nothing.
    for (const QString& path : paths) bytes += QFileInfo(path).size();
    return bytes / 1024.0;
}

// What start-up reads: the small tables, English and the current language. Time per iteration is the
// start-up cost; heap_kib is the heap the loaded tables keep.
void BM_StartupTables(benchmark::State& state)
{
    // Done before timing so this one-time work stays out of the loop.
    AppI18n::t(QStringLiteral("settings")); // registers the resources
    for (auto _ : state) {
        // A fresh instance each iteration loads from scratch and is destroyed at the end of the
        // iteration.
        TranslationTables tables;
        tables.loadMain(QStringLiteral("de"));
        benchmark::DoNotOptimize(tables.main(QStringLiteral("de")));
    }
    const double before = heapKib();
    // Kept alive until the function returns, so the heap difference is what one loaded set holds;
    // without glibc both readings are 0 and the counter is 0.
    auto kept = std::make_unique<TranslationTables>();
    kept->loadMain(QStringLiteral("de"));
    state.counters["heap_kib"] = heapKib() - before;
    // Sums the five resource files that start-up reads: three small tables plus English and
    // German.
    state.counters["resource_kib"] = resourceKib({QStringLiteral(":/l10n/dashboard.json"),
        QStringLiteral(":/l10n/desktop.json"), QStringLiteral(":/l10n/supplement.json"),
        QStringLiteral(":/l10n/main/en.json"), QStringLiteral(":/l10n/main/de.json")});
}

// For comparison: every language's main table, which start-up does not read.
void BM_AllLanguagesTables(benchmark::State& state)
{
    AppI18n::t(QStringLiteral("settings"));
    for (auto _ : state) {
        TranslationTables tables;
        benchmark::DoNotOptimize(tables.allMain().size());
    }
    const double before = heapKib();
    auto kept = std::make_unique<TranslationTables>();
    kept->allMain();
    state.counters["heap_kib"] = heapKib() - before;
}

// Registration order is the run order; the two table benchmarks report in milliseconds.
BENCHMARK(BM_StartupTables)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AllLanguagesTables)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PresentKeyEnglish);
BENCHMARK(BM_AbsentKeyEnglish);
BENCHMARK(BM_PresentKeyGerman);
BENCHMARK(BM_MainKeyTamilRegionCode);
BENCHMARK(BM_FallbackKeyRegionCode);
BENCHMARK(BM_AbsentKeyRegionCode);
BENCHMARK(BM_FormattedText);
BENCHMARK(BM_LanguageSwitch);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
