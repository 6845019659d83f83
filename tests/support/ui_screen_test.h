#pragma once

// Shared set-up of the screen tests that talk to the backend: a fresh store, a pinned clock, a loopback
// backend and a dark window for every test function, and the small waits such tests make.

#include "support/api_test_env.h"
#include "support/ui_harness.h"

#include <QJsonObject>
#include <QObject>
#include <QSize>
#include <functional>
#include <memory>

namespace ostrel {

class ModalOverlay;

QJsonObject jsonObject(const QByteArray& json);
// The modal sheet or dialog open on top in `window`, if any.
ModalOverlay* topOverlay(QWidget* window);
// Runs the event loop until `done` holds, for ten seconds at the most.
bool waitFor(const std::function<bool()>& done);
// Rows "dark" and "light" of a column "dark", for a test drawn in both themes.
void addThemeRows();

// A base for such test classes: their init() calls startScreenTest() and their cleanup()
// endScreenTest().
class ScreenTestCase : public QObject {
protected:
    std::unique_ptr<ApiTestEnv> m_env;
    std::unique_ptr<UiHarness> m_ui;

    LoopbackBackend& backend() { return m_env->backend(); }
    PreferenceStore* store() { return m_env->store(); }
    void shot(const QString& base, bool dark, QSize size = {1280, 720});
    // The theme a test draws in: "space_trial" dark or "mono" light.
    void useTheme(bool dark);
    // Watches a shown screen for two seconds of the clock and of the event loop: the widgets it painted
    // meanwhile. A watch that would not even see a deliberate repaint says so instead.
    QStringList paintedWhileStill(QWidget* screen);

    // English, the "space_trial" dark theme, and a clock each test starts an hour past the last one's:
    // snack de-duplication and haptic pulses are process-wide.
    void startScreenTest();
    // The window goes before the store and the backend it may still use.
    void endScreenTest();
};

} // namespace ostrel
