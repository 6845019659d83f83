#include "l10n/app_i18n.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>

using namespace ostrel;

namespace {

void lookup(benchmark::State& state, const char* code, const char* key)
{
    AppI18n::languageCode().setValue(QString::fromLatin1(code));
    const QString k = QString::fromLatin1(key);
    benchmark::DoNotOptimize(AppI18n::t(k)); // first use loads the tables
    for (auto _ : state) benchmark::DoNotOptimize(AppI18n::t(k));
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
    for (auto _ : state) benchmark::DoNotOptimize(AppI18n::tf(key, values));
}

// Resolving a language once after a change.
void BM_LanguageSwitch(benchmark::State& state)
{
    const QString key = QStringLiteral("settings");
    bool german = false;
    for (auto _ : state) {
        german = !german;
        AppI18n::languageCode().setValue(german ? QStringLiteral("de") : QStringLiteral("fr"));
        benchmark::DoNotOptimize(AppI18n::t(key));
    }
    AppI18n::languageCode().setValue(QStringLiteral("en"));
}

BENCHMARK(BM_PresentKeyEnglish);
BENCHMARK(BM_AbsentKeyEnglish);
BENCHMARK(BM_PresentKeyGerman);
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
