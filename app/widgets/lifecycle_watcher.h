#pragma once

#include <QObject>
#include <QPointer>

class QWidget;

namespace ostrel {

// Publishes the application's lifecycle from the state of the top-level window it watches, where no engine
// reports it (the application shown without one).
class LifecycleWatcher : public QObject {
    Q_OBJECT
public:
    explicit LifecycleWatcher(QWidget* window);
    void refresh();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWidget> m_window;
};

} // namespace ostrel
