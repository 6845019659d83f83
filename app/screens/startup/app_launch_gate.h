#pragma once

#include "core/clock.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QVariantMap>
#include <QWidget>
#include <functional>
#include <optional>

class QStackedLayout;

namespace ostrel {

// What the gate's deferred jobs do; the defaults talk to the backend, tests record instead.
struct LaunchGateActions {
    std::function<QCoro::Task<>(bool hydrateRemoteState)> startupSync;
    std::function<QCoro::Task<>(QString name, QString surface, QVariantMap properties)> trackProductEvent;
    std::function<void()> checkForRecommendedUpdate;

    static LaunchGateActions& current();
    static LaunchGateActions defaults();
};

// The root view's first screen: resolves the language, schedules the start-up jobs and then shows the
// onboarding flow or the home screen.
class AppLaunchGate : public QWidget {
    Q_OBJECT
public:
    explicit AppLaunchGate(QWidget* parent = nullptr);
    ~AppLaunchGate() override;

    bool isLoading() const { return m_loading; }
    bool onboardingCompleted() const { return m_onboardingCompleted; }
    QWidget* content() const { return m_content; }

    // The system locale name the gate reads ("pt_BR"); tests replace it.
    static void setSystemLocaleNameForTests(std::optional<QString> name);

signals:
    void loaded();
    void updateCheckRan();
    // A preference read failed: the application cannot start.
    void loadFailed(QString errorText);

private:
    QCoro::Task<> load();
    void scheduleAppUpdateCheck(bool initial);
    void onLifecycleChanged();

    QStackedLayout* m_stack = nullptr;
    QWidget* m_spinner = nullptr;
    QPointer<QWidget> m_content;
    bool m_loading = true;
    bool m_onboardingCompleted = false;
    OneShotTimer m_updateCheck;
};

} // namespace ostrel
