#pragma once

#include "support/test_app_host.h"

#include <QCoro/QCoroTask>
#include <QImage>
#include <QPointer>
#include <QSize>
#include <QSlider>
#include <QString>
#include <QVariant>
#include <functional>

class QWidget;

namespace ostrel {
class Navigator;
class SnackHost;

// A small application window for screen tests: a navigator and a snack host in the test host's window,
// a theme put in force, pages pushed as the program pushes them, frames drawn and PNGs written on request.
class UiHarness {
public:
    explicit UiHarness(QSize size = {1280, 720});
    ~UiHarness();

    TestAppHost& host() { return m_host; }
    QWidget* window() const { return m_host.window(); }
    Navigator* navigator() const { return m_navigator; }
    SnackHost* snacks() const { return m_snacks; }

    // Puts a preset in force in one mode (and the controller's notifiers), with a text direction.
    void applyTheme(const QString& preset, bool dark, Qt::LayoutDirection direction = Qt::LeftToRight);
    void resize(QSize size);

    // Pushes a page (without waiting for its result) and lays it out.
    template <typename T>
    T* push(T* page)
    {
        pushWidget(page);
        return page;
    }
    void pushWidget(QWidget* page);

    // Draws one frame: the callbacks waiting for it run, then pending events.
    void frame();
    // Runs events until `done` holds (at most `rounds` turns of the loop); false when it never did.
    static bool settle(const std::function<bool()>& done, int rounds = 500);
    static void settle(int rounds = 20);
    // The snack on screen or waiting, most recent last.
    QStringList snackTexts() const;
    QString shot(const QString& name);
    // The window as the next frame would draw it.
    QImage grab();

    // A name for screenshots: "<base>_<light|dark>_<width>x<height>[_rtl]".
    static QString shotName(const QString& base, bool dark, QSize size, bool rtl = false);

private:
    TestAppHost m_host;
    QWidget* m_root;
    Navigator* m_navigator;
    SnackHost* m_snacks;
};

// Clicks a widget in its middle with the left button.
void uiClick(QWidget* widget);

// The point of the kit's slider track at `along` (0 to 1) from its minimum's end, which is the right in a
// right-to-left layout. The track runs between the centres of the round handle at either end; the handle
// fills the slider's height but for the kit's small gap above and below.
QPoint pointOnSliderTrack(const QSlider* slider, qreal along);

} // namespace ostrel
