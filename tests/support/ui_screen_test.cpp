/*
 * Builds and tears down the environment and window for each backend screen test, and offers small
 * waits around them. startScreenTest must run before the other members, because shot, useTheme and
 * paintedWhileStill use the harness and clock it creates.
 */
#include "support/ui_screen_test.h"

#include "support/ui_paint_counter.h"

#include "l10n/app_i18n.h"
#include "widgets/modal_sheet.h"

#include <QJsonDocument>
#include <QTest>

namespace ostrel {

QJsonObject jsonObject(const QByteArray& json)
{
    // Malformed JSON or a top-level array gives an empty object.
    return QJsonDocument::fromJson(json).object();
}

ModalOverlay* topOverlay(QWidget* window)
{
    const auto open = ModalOverlay::openIn(window);
    return open.isEmpty() ? nullptr : open.last();
}

bool waitFor(const std::function<bool()>& done)
{
    return QTest::qWaitFor(done, 10'000);
}

void addThemeRows()
{
    QTest::addColumn<bool>("dark");
    QTest::newRow("dark") << true;
    QTest::newRow("light") << false;
}

void ScreenTestCase::shot(const QString& base, bool dark, QSize size)
{
    m_ui->shot(UiHarness::shotName(base, dark, size));
}

void ScreenTestCase::useTheme(bool dark)
{
    m_ui->applyTheme(dark ? QStringLiteral("space_trial") : QStringLiteral("mono"), dark);
}

QStringList ScreenTestCase::paintedWhileStill(QWidget* screen)
{
    PaintCounter counter(screen);
    m_env->clock.advance(2'000);
    QTest::qWait(2'000);
    const QStringList painted = counter.painted;
    // An empty list could mean either a still screen or a watch that sees nothing, so the second
    // case returns a marker instead.
    if (painted.isEmpty() && !counter.seesRepaintOf(screen)) return {QStringLiteral("(no paint reaches the watch)")};
    return painted;
}

void ScreenTestCase::startScreenTest()
{
    static qint64 round = 0;
    m_env = std::make_unique<ApiTestEnv>();
    // The third test, for example, advances its fresh clock by 3 × 3,600,000 ms, which is three
    // hours.
    m_env->clock.advance(++round * 3'600'000);
    AppI18n::languageCode().setValue(QStringLiteral("en"));
    m_ui = std::make_unique<UiHarness>();
    m_ui->applyTheme(QStringLiteral("space_trial"), true);
}

void ScreenTestCase::endScreenTest()
{
    m_ui.reset();
    m_env.reset();
}

} // namespace ostrel
