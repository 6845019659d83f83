/*
 * A single-page first-run screen with a centred title and two buttons. Continue stores the current
 * language and a completed flag, and Later stores the flag as false; both then replace the current
 * route with the home screen. The texts are set again whenever the app language changes. Each
 * button runs its coroutine detached, and each coroutine checks a QPointer before navigating,
 * because the widget can be destroyed while the preference writes are still pending.
 */
#include "screens/onboarding/onboarding_flow.h"

#include "core/app_preferences.h"
#include "core/async.h"
#include "l10n/app_i18n.h"
#include "screens/home/home_screen.h"
#include "widgets/headline_label.h"
#include "widgets/navigator.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace ostrel {

OnboardingFlow::OnboardingFlow(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("onboardingFlow"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(32, 32, 32, 32);
    m_title = createHeadlineLabel(this);
    m_continue = new QPushButton(this);
    m_continue->setObjectName(QStringLiteral("continueButton"));
    m_later = new QPushButton(this);
    m_later->setObjectName(QStringLiteral("laterButton"));
    layout->addStretch(1);
    layout->addWidget(m_title, 0, Qt::AlignHCenter);
    layout->addWidget(m_continue, 0, Qt::AlignHCenter);
    layout->addWidget(m_later, 0, Qt::AlignHCenter);
    layout->addStretch(1);
    // A clicked slot cannot await, so the coroutine is started detached and finishes on its own.
    connect(m_continue, &QPushButton::clicked, this, [this]() { Async::runDetached(complete()); });
    connect(m_later, &QPushButton::clicked, this, [this]() { Async::runDetached(finishLater()); });
    retranslate();
    // Passing `this` as the context ties the listener to this widget's lifetime.
    AppI18n::languageCode().listen(this, [this]() { retranslate(); });
}

void OnboardingFlow::retranslate()
{
    m_title->setText(AppI18n::t(QStringLiteral("app_title")));
    m_continue->setText(AppI18n::t(QStringLiteral("continue")));
    m_later->setText(AppI18n::t(QStringLiteral("later")));
}

QCoro::Task<> OnboardingFlow::complete()
{
    // After each co_await `this` may already be destroyed; the QPointer becomes null if it is, and
    // only it is read afterwards.
    QPointer<OnboardingFlow> self(this);
    // The language is read once before the writes, so the stored value and the value set again
    // below are the same.
    const QString language = AppI18n::languageCode().value();
    co_await AppPreferences::set(Prefs::languageCode, language);
    co_await AppPreferences::set(Prefs::onboardingCompleted, true);
    AppI18n::languageCode().setValue(language);
    if (self) self->moveToHome();
}

QCoro::Task<> OnboardingFlow::finishLater()
{
    QPointer<OnboardingFlow> self(this);
    // Later still writes the flag, as false, so the flow is not marked done, but it leaves the
    // screen just the same.
    co_await AppPreferences::set(Prefs::onboardingCompleted, false);
    if (self) self->moveToHome();
}

void OnboardingFlow::moveToHome()
{
    // The flow sits inside the launch gate's route: replacing the top route hands over to home.
    if (Navigator* nav = Navigator::of(this))
        Async::runDetached([](QCoro::Task<QVariant> t) -> QCoro::Task<> { co_await std::move(t); }(
                                                           nav->pushReplacement(new HomeScreen())));
}

} // namespace ostrel
