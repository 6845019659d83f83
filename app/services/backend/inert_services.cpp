/*
 * Gives this platform's inert forms of the analytics, ad, consent, update and study-challenge
 * services: most calls complete at once and do nothing, and a few only read stored preferences.
 * syncAnalyticsAppContext resolves the language, onboarding flag and user id from the preference
 * store, but only the user id reaches the analytics call, which ignores it. The consent manager
 * has no stored resolution, so every ad request it builds asks for non-personalised ads. The
 * rewarded-ad flow always reports that it is unavailable.
 */
#include "services/backend/inert_services.h"

#include "core/app_preferences.h"
#include "core/clock.h"
#include "core/json_read.h"
#include "core/preference_store.h"

#include <QJsonArray>
#include <algorithm>

namespace ostrel {

QCoro::Task<> AnalyticsService::setUserId(std::optional<QString>)
{
    co_return;
}

QCoro::Task<> AnalyticsService::logEvent(QString, QVariantMap)
{
    co_return;
}

QCoro::Task<> syncAnalyticsAppContext(std::optional<QString> languageCode, std::optional<bool> onboardingCompleted)
{
    PreferenceStore* store = co_await AppPreferences::instance();
    const QString language = languageCode.value_or(store->value(Prefs::languageCode));
    const bool onboarded = onboardingCompleted.value_or(store->value(Prefs::onboardingCompleted));
    const QString userId = store->value(Prefs::userFirebaseUid);
    Q_UNUSED(language);
    Q_UNUSED(onboarded);
    std::optional<QString> analyticsUserId;
    // An empty stored uid is passed on as no user id, not as an empty one.
    if (!userId.isEmpty()) analyticsUserId = userId;
    co_await AnalyticsService::setUserId(analyticsUserId);
}

AdMobRuntime& AdMobRuntime::instance()
{
    static AdMobRuntime runtime;
    return runtime;
}

QCoro::Task<> AdMobRuntime::initialize()
{
    co_return;
}

ConsentManager& ConsentManager::instance()
{
    static ConsentManager manager;
    return manager;
}

QCoro::Task<> ConsentManager::gatherConsentIfNeeded()
{
    co_return;
}

QCoro::Task<> ConsentManager::showPrivacyOptionsForm()
{
    co_return;
}

AdRequest ConsentManager::buildAdRequest() const
{
    const std::optional<ConsentResolution> resolution = storedResolution();
    // With no stored resolution, which is the only case here, nonPersonalizedAds comes out true.
    return AdRequest{!resolution || *resolution == ConsentResolution::nonPersonalized};
}

QCoro::Task<RewardedAdFlowResult> RewardedAdFlowService::loadAndShow(RewardedAdFlowCallbacks, AdRequest)
{
    co_return RewardedAdFlowResult::unavailable;
}

QCoro::Task<> AppUpdateService::checkForRecommendedUpdate()
{
    co_return;
}

QCoro::Task<StudyChallengeState> StudyChallengeService::load()
{
    PreferenceStore* store = co_await AppPreferences::instance();
    StudyChallengeState state;
    const qint64 startMs = store->value(Prefs::studyChallengeStartMs);
    state.started = startMs > 0;
    if (state.started) {
        // Whole days since the start, counted from 1 and held to 1..7: a start 30 hours ago gives
        // 1 elapsed day and so day 2, and a start ten days ago gives day 7.
        const qint64 elapsedDays = (Clock::instance().nowMs() - startMs) / (24LL * 3600 * 1000);
        state.day = static_cast<int>(std::clamp<qint64>(elapsedDays + 1, 1, 7));
    }
    if (const auto days = JsonRead::parseArray(store->value(Prefs::studyChallengeCompletedDaysJson))) {
        for (const QJsonValue& value : *days) {
            // Days may be stored as numbers or as numeric text such as " 3 ". Other kinds,
            // unreadable text, values outside 1..7 and repeats are skipped, and the first order is
            // kept.
            if (!value.isDouble() && !value.isString()) continue;
            bool ok = value.isDouble();
            const qint64 day
                = value.isDouble() ? JsonRead::statsInt(value) : value.toString().trimmed().toLongLong(&ok);
            if (ok && day >= 1 && day <= 7 && !state.completedDays.contains(int(day)))
                state.completedDays.append(int(day));
        }
    }
    // Only whether a dismissal time was stored matters; the time itself is dropped.
    state.dismissed = store->value(Prefs::studyChallengeDismissedAtMs) > 0;
    state.completedAtMs = store->value(Prefs::studyChallengeCompletedAtMs);
    co_return state;
}

} // namespace ostrel
