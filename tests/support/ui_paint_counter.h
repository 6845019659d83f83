#pragma once

#include <QObject>
#include <QPointer>
#include <QStringList>

class QWidget;

namespace ostrel {

// Records the paint events of a widget and of everything under it (widgets made later included) while
// it lives, one "ClassName objectName" per event.
class PaintCounter : public QObject {
public:
    explicit PaintCounter(QWidget* root);
    ~PaintCounter() override;

    QStringList painted;

    // Whether a deliberate repaint of `widget` reaches this counter. A screen that paints nothing while
    // untouched proves something only where this holds: a paint that never reaches the counter is not
    // counted either.
    bool seesRepaintOf(QWidget* widget);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWidget> m_root;
};

} // namespace ostrel
