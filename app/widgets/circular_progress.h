#pragma once

#include <QBasicTimer>
#include <QColor>
#include <QWidget>

namespace ostrel {

// An indeterminate circular progress indicator in the palette's text colour (or a given colour).
class CircularProgress : public QWidget {
    Q_OBJECT
public:
    explicit CircularProgress(QWidget* parent = nullptr);
    // A ring of `diameter` logical pixels with a stroke of `strokeWidth` (default 40 and 4).
    CircularProgress(int diameter, qreal strokeWidth, QWidget* parent = nullptr);
    QSize sizeHint() const override { return {m_diameter, m_diameter}; }
    void setColor(const QColor& color);

protected:
    void paintEvent(QPaintEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    int currentAngle() const;

    QBasicTimer m_timer;
    qint64 m_shownAtMs = 0;
    int m_paintedAngle = -1;
    int m_diameter = 40;
    qreal m_stroke = 4;
    QColor m_color;
};

} // namespace ostrel
