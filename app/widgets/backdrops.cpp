#include "widgets/backdrops.h"

#include <QLinearGradient>
#include <QPainter>
#include <QRandomGenerator>

BackdropKind chooseBackdrop(const QString& preset, bool darkMode, bool nebulaEnabled)
{
    if (preset == QLatin1String("sunny_day") && !darkMode) return BackdropKind::SunnyDay;
    if (darkMode && nebulaEnabled) return BackdropKind::NightStars;
    return BackdropKind::None;
}

BackdropLayer::BackdropLayer(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void BackdropLayer::setKind(BackdropKind kind)
{
    if (kind == m_kind) return;
    m_kind = kind;
    update();
}

void BackdropLayer::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    switch (m_kind) {
    case BackdropKind::None:
        p.fillRect(rect(), palette().color(QPalette::Window));
        break;
    case BackdropKind::SunnyDay: {
        QLinearGradient sky(rect().topLeft(), rect().bottomLeft());
        sky.setColorAt(0.0, QColor(0xFFDDF1FF));
        sky.setColorAt(0.5, QColor(0xFFF0F8FF));
        sky.setColorAt(1.0, QColor(0xFFFFFFFF));
        p.fillRect(rect(), sky);
        break;
    }
    case BackdropKind::NightStars: {
        p.fillRect(rect(), palette().color(QPalette::Window));
        p.setRenderHint(QPainter::Antialiasing);
        // A fixed seed keeps the star field the same on every repaint.
        QRandomGenerator rng(7);
        for (int i = 0; i < 90; ++i) {
            const double x = rng.bounded(1.0) * width();
            const double y = rng.bounded(1.0) * height();
            const double r = 0.5 + rng.bounded(1.2);
            QColor c(0xFFFFFFFF);
            c.setAlphaF(0.25 + rng.bounded(0.5));
            p.setPen(Qt::NoPen);
            p.setBrush(c);
            p.drawEllipse(QPointF(x, y), r, r);
        }
        break;
    }
    }
}
