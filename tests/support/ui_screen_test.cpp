#include "support/ui_screen_test.h"

#include "l10n/app_i18n.h"
#include "widgets/modal_sheet.h"

#include <QJsonDocument>
#include <QTest>

namespace ostrel {

QJsonObject jsonObject(const QByteArray& json)
{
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

void ScreenTestCase::shot(const QString& base, bool dark, QSize size)
{
    m_ui->shot(UiHarness::shotName(base, dark, size));
}

void ScreenTestCase::startScreenTest()
{
    static qint64 round = 0;
    m_env = std::make_unique<ApiTestEnv>();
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
