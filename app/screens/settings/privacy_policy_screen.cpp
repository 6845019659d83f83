/*
 * Builds a centred fallback page for the privacy policy and, once the first frame is painted,
 * tries once to open the policy address in the browser. The constructor lays out an icon, a title,
 * an explanation, the selectable address and a busy button, then calls render() so the text and
 * the button match m_opening and m_attempted. openExternally() serves both the scheduled open and
 * button clicks. It sets both flags, awaits openUrl, then clears m_opening, re-renders, shows a
 * snack on failure and emits openFinished. A QPointer is checked after each await, because the
 * widget may be destroyed while it waits.
 */
#include "screens/settings/privacy_policy_screen.h"

#include "config/store_addresses.h"
#include "core/async.h"
#include "core/launcher_job_scheduler.h"
#include "l10n/app_i18n.h"
#include "screens/settings/persistent_mode_screen.h"
#include "theme/app_theme.h"
#include "widgets/app_icons.h"
#include "widgets/app_style.h"
#include "widgets/kit_controls.h"
#include "widgets/page_scaffold.h"
#include "widgets/snack_host.h"

#include <QPointer>
#include <QVBoxLayout>

namespace ostrel {

namespace {

// The screen comes in as a guarded pointer: it may be gone by the time the scheduled job runs.
QCoro::Task<> openIfShown(QPointer<PrivacyPolicyScreen> screen)
{
    if (screen) co_await screen->openExternally();
}

} // namespace

PrivacyPolicyScreen::PrivacyPolicyScreen(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("privacyPolicyScreen"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scaffold = new PageScaffold(AppI18n::t(QStringLiteral("privacy_policy_title")), this);
    outer->addWidget(scaffold);

    auto* column = new QWidget();
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addStretch(1);
    auto* icon = new IconView(QStringLiteral("policy"), 52, column);
    icon->setColor(ThemeInks::primary());
    layout->addWidget(icon, 0, Qt::AlignHCenter);
    layout->addSpacing(Space::lg);
    auto* title = AppText::label(
        AppI18n::t(QStringLiteral("privacy_policy_title")), TextStyle::HeadlineSmall, column, 1.0, QFont::ExtraBold);
    title->setAlignment(Qt::AlignCenter);
    title->setWordWrap(true);
    layout->addWidget(title);
    layout->addSpacing(Space::sm);
    // Starts empty. render() fills it from explanation() and runs again whenever m_opening
    // changes.
    m_explanation = AppText::label(QString(), TextStyle::BodyMedium, column, 0.72);
    m_explanation->setObjectName(QStringLiteral("privacyExplanation"));
    m_explanation->setAlignment(Qt::AlignCenter);
    m_explanation->setWordWrap(true);
    m_explanation->setLineHeightFactor(1.35);
    layout->addWidget(m_explanation);
    layout->addSpacing(Space::md);
    auto* address = AppText::label(StoreAddresses::privacyPolicy(), TextStyle::Caption, column, 0.72);
    address->setObjectName(QStringLiteral("privacyAddress"));
    address->setAlignment(Qt::AlignCenter);
    // The address can be selected and copied by hand when the browser cannot be opened.
    address->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    layout->addWidget(address);
    layout->addSpacing(Space::steps(4.5));
    m_button = new BusyButton(
        AppI18n::t(QStringLiteral("open")) + QLatin1Char(' ') + AppI18n::t(QStringLiteral("privacy_policy_title")),
        QStringLiteral("open_in_browser"), column);
    m_button->setObjectName(QStringLiteral("privacyOpenButton"));
    // Each click starts a detached task. A click while an open is running returns at once through
    // the m_opening check in openExternally().
    connect(m_button, &QPushButton::clicked, this, [this]() { Async::runDetached(openExternally()); });
    layout->addWidget(m_button, 0, Qt::AlignHCenter);
    layout->addStretch(1);
    scaffold->setBody(PageScaffold::scrollBody(column, QMargins(Space::xl, Space::xl, Space::xl, Space::xl), 520));
    // Must come after both m_explanation and m_button exist, since render() uses both.
    render();

    QPointer<PrivacyPolicyScreen> self(this);
    // The job holds only the guarded pointer, so a screen closed before the first paint makes the
    // job do nothing.
    LauncherJobScheduler::instance().scheduleAfterFirstPaint(
        QStringLiteral("privacy_policy.open"), [self]() { return openIfShown(self); });
}

QString PrivacyPolicyScreen::explanation() const
{
    // These two texts are not translated.
    return m_attempted ? QStringLiteral("The privacy policy opens in your default browser on desktop.")
                       : QStringLiteral("Open the privacy policy in your default browser.");
}

void PrivacyPolicyScreen::render()
{
    m_explanation->setText(explanation());
    m_button->setBusy(m_opening);
}

QCoro::Task<> PrivacyPolicyScreen::openExternally()
{
    // m_opening is set before the first co_await. A second call arriving during the await
    // therefore ends here.
    if (m_opening) co_return;
    QPointer<PrivacyPolicyScreen> self(this);
    m_opening = true;
    // Never reset. After the first try, the explanation keeps the "opens in your default browser"
    // text.
    m_attempted = true;
    render();
    bool opened = false;
    try {
        opened = co_await SettingsActions::current().openUrl(StoreAddresses::privacyPolicy());
    } catch (...) {
        // A thrown error counts the same as a false result: it is logged at debug level and
        // handled as not opened.
        AppLog::debug(QStringLiteral("Privacy policy not opened: ") + AppLog::errorText(std::current_exception()));
        opened = false;
    }
    // If the screen was destroyed during the await, no member is touched and openFinished is not
    // emitted.
    if (!self) co_return;
    m_opening = false;
    render();
    // The snack appears only on failure, while openFinished reports both outcomes.
    if (!opened) showAppSnack(this, AppI18n::t(QStringLiteral("discover_open_failed")));
    emit openFinished(opened);
}

} // namespace ostrel
