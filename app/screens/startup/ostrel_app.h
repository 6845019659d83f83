#pragma once

#include <QPointer>
#include <QWidget>

#include "screens/startup/app_launch_gate.h"

namespace ostrel {
enum class BackdropKind;
class BackdropLayer;
class LifecycleWatcher;
class Navigator;
class SnackHost;

// The application's root. Whenever the language, the theme preset, the nebula layer or the theme mode
// changes it re-applies title, theme, text direction, locale and backdrop; the navigator and its routes
// stay as they are.
class OstrelApp : public QWidget {
    Q_OBJECT
public:
    explicit OstrelApp(QWidget* parent = nullptr);

    Navigator* navigator() const { return m_navigator; }
    BackdropLayer* backdrop() const { return m_backdrop; }
    AppLaunchGate* launchGate() const { return m_gate; }

signals:
    void rebuilt();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void rebuild();
    void crossFadeFromCurrentLook(BackdropKind next);
    void traceHeldPictures();

    BackdropLayer* m_backdrop;
    Navigator* m_navigator;
    SnackHost* m_snackHost;
    QPointer<AppLaunchGate> m_gate;
    QPointer<LifecycleWatcher> m_lifecycle;
    bool m_lifecycleBound = false;
    QString m_appliedTheme;
};

} // namespace ostrel
