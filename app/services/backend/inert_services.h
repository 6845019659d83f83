#pragma once

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QVariantMap>
#include <functional>
#include <optional>

// Services that exist for other platforms and do nothing here; their callers keep working unchanged.

namespace ostrel {

class AnalyticsService {
public:
    AnalyticsService() = delete;

    static QCoro::Task<> setUserId(std::optional<QString> userId);
    static QCoro::Task<> logEvent(QString name, QVariantMap parameters = QVariantMap());
};

// Reads what an analytics context would carry and reports nothing on this platform.
QCoro::Task<> syncAnalyticsAppContext(
    std::optional<QString> languageCode = std::nullopt, std::optional<bool> onboardingCompleted = std::nullopt);

class AdMobRuntime {
public:
    static AdMobRuntime& instance();

    bool isInitialized() const { return m_initialized; }
    // Loads nothing here.
    QCoro::Task<> initialize();

private:
    AdMobRuntime() = default;
    bool m_initialized = false;
};

enum class ConsentResolution { personalized, nonPersonalized };

struct AdRequest {
    bool nonPersonalizedAds = true;
};

class ConsentManager {
public:
    static ConsentManager& instance();

    // No consent or privacy-options form exists here: both complete at once.
    QCoro::Task<> gatherConsentIfNeeded();
    QCoro::Task<> showPrivacyOptionsForm();
    // Non-personalised unless a personalised resolution is stored, which never happens here.
    AdRequest buildAdRequest() const;
    std::optional<ConsentResolution> storedResolution() const { return std::nullopt; }

private:
    ConsentManager() = default;
};

enum class RewardedAdFlowResult { earned, notCompleted, unavailable };

struct RewardedAdFlowCallbacks {
    std::function<void()> onLoadStarted;
    std::function<void()> onLoaded;
    std::function<void(int errorCode)> onLoadFailed;
    std::function<void()> onStarted;
};

class RewardedAdFlowService {
public:
    RewardedAdFlowService() = delete;

    static QCoro::Task<RewardedAdFlowResult> loadAndShow(RewardedAdFlowCallbacks callbacks, AdRequest request);
};

class AppUpdateService {
public:
    AppUpdateService() = delete;

    // Updates come through the store on this platform: nothing to check.
    static QCoro::Task<> checkForRecommendedUpdate();
};

// The seven-day study challenge as stored; nothing here starts one.
struct StudyChallengeState {
    bool started = false;
    int day = 1; // 1..7
    QList<int> completedDays;
    bool dismissed = false;
    qint64 completedAtMs = 0;
};

class StudyChallengeService {
public:
    StudyChallengeService() = delete;

    static QCoro::Task<StudyChallengeState> load();
};

} // namespace ostrel
