#pragma once

#include "core/clock.h"

#include <QPointer>
#include <QStringList>
#include <QWidget>

class QLabel;

namespace ostrel {

// The floating snack bar of one window: an overlay child of the root widget that keeps itself at the
// bottom of its parent, shows one message at a time for four seconds and queues the rest.
// Colours come from the palette's tool-tip roles, which the theme sets.
class SnackHost : public QWidget {
    Q_OBJECT
public:
    static constexpr qint64 kDisplayMs = 4000;

    explicit SnackHost(QWidget* overlayParent);

    // The host of `context`: a SnackHost that is `context` itself or a direct child of it or of one of
    // its ancestors, nearest first; nullptr when there is none.
    static SnackHost* find(QWidget* context);

    void showSnack(const QString& message);
    // Keeps the message on screen readable while modal sheets open and close: above their scrim, and
    // above the panel of a sheet at the bottom of the window. Modal overlays call it.
    void followModals();

    // The message on screen (empty when none) and the ones waiting behind it.
    QString currentMessage() const { return m_current; }
    QStringList queuedMessages() const { return m_queue; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void showNext();
    void reposition();

    // The widget it was made in; it stands in the window, above the overlays, while one is open.
    QPointer<QWidget> m_home;
    QLabel* m_label = nullptr;
    QString m_current;
    QStringList m_queue;
    OneShotTimer m_timer;
};

// The application's one way to show a short message: once per key (the message when no key is
// given) within four seconds, through the snack host above `context`; nothing without a host.
void showAppSnack(QWidget* context, const QString& message, const QString& dedupeKey = {});

} // namespace ostrel
