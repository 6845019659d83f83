#pragma once

#include <QObject>
#include <QPointer>

class QWidget;

namespace ostrel {

// The press that brings the window back to the front belongs to the window, not to what lies under the
// pointer: after the window was inactive, minimised or hidden, the first press that arrives before the
// activation is known, or within kGraceMs after it, reaches no widget of the guarded area (with its
// release). A press while the window has been active for longer is left alone, as is any press once
// another one came first. One rule for every board that reads presses as moves.
class ActivationPressGuard : public QObject {
public:
    static constexpr qint64 kGraceMs = 500;

    // Guards `area` and its children, apart from `except` and its children.
    explicit ActivationPressGuard(QWidget* area, QWidget* except = nullptr);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void onLifecycleChanged();
    bool guards(QObject* target) const;

    QPointer<QWidget> m_area;
    QPointer<QWidget> m_except;
    // Away from the front, no press has come since.
    bool m_armed = false;
    qint64 m_resumedAtMs = -1;
    QPointer<QObject> m_swallowedPressTarget;
};

} // namespace ostrel
