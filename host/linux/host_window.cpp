#include "host_window.h"

#include <QCloseEvent>
#include <QIconEngine>
#include <QMenu>
#include <QPainter>
#include <QSystemTrayIcon>
#include <QVBoxLayout>
#include <algorithm>

namespace {

const char* const kTrayTip = "Ostrel is running in background";

// The program's icon, drawn at whatever size is asked for and kept at none: the window and the tray
// take their pictures from it when they need them, and the program holds no pictures meanwhile (the
// largest of a fixed set of sizes alone weighs a quarter of a megabyte, for the whole run).
class ProgramIconEngine final : public QIconEngine {
public:
    void paint(QPainter* painter, const QRect& rect, QIcon::Mode, QIcon::State) override
    {
        const qreal size = std::min(rect.width(), rect.height());
        const QRectF box(rect.x() + (rect.width() - size) / 2, rect.y() + (rect.height() - size) / 2, size, size);
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(Qt::NoPen);
        painter->setBrush(QColor(0xFF2E7D6B));
        painter->drawRoundedRect(box, size * 0.22, size * 0.22);
        painter->setBrush(Qt::NoBrush);
        painter->setPen(QPen(Qt::white, size * 0.12));
        const qreal inset = size * 0.26;
        painter->drawEllipse(box.adjusted(inset, inset, -inset, -inset));
        painter->restore();
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        QPixmap pixmap(size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        paint(&painter, QRect(QPoint(0, 0), size), mode, state);
        return pixmap;
    }

    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override
    {
        return {QSize(16, 16), QSize(24, 24), QSize(32, 32), QSize(48, 48), QSize(64, 64), QSize(128, 128),
            QSize(256, 256)};
    }

    QIconEngine* clone() const override { return new ProgramIconEngine; }
};

} // namespace

HostWindow::HostWindow(QWidget* parent) : QWidget(parent)
{
    setWindowTitle(QStringLiteral("Ostrel"));
    setWindowIcon(programIcon());
    setGeometry(10, 10, 1280, 720);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
}

HostWindow::~HostWindow()
{
    removeTrayIcon();
    delete m_menu;
}

QIcon HostWindow::programIcon()
{
    return QIcon(new ProgramIconEngine);
}

void HostWindow::embedContent(QWidget* content)
{
    layout()->addWidget(content);
    content->setFocus();
}

bool HostWindow::revealWindow()
{
    const bool wasVisible = isVisible();
    showNormal();
    return wasVisible;
}

void HostWindow::restoreFromTray()
{
    showNormal();
    show();
    raise();
    activateWindow();
}

void HostWindow::exitFromTray()
{
    m_exiting = true;
    removeTrayIcon();
    close();
}

bool HostWindow::trayIconShown() const
{
    return m_tray && m_tray->isVisible();
}

void HostWindow::addTrayIcon()
{
    if (trayIconShown()) return;
    if (!m_tray) {
        m_menu = new QMenu;
        m_menu->addAction(QStringLiteral("Open Ostrel"), this, &HostWindow::restoreFromTray);
        m_menu->addSeparator();
        m_menu->addAction(QStringLiteral("Exit Ostrel"), this, &HostWindow::exitFromTray);
        // The window's own icon: one set of pictures for both.
        m_tray = new QSystemTrayIcon(windowIcon(), this);
        m_tray->setToolTip(QString::fromUtf8(kTrayTip));
        m_tray->setContextMenu(m_menu);
        connect(m_tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
            if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick) restoreFromTray();
        });
    }
    m_tray->show();
}

void HostWindow::removeTrayIcon()
{
    if (m_tray) m_tray->hide();
}

void HostWindow::closeEvent(QCloseEvent* event)
{
    if (m_closeToTray && !m_exiting) {
        event->ignore();
        if (QSystemTrayIcon::isSystemTrayAvailable()) {
            addTrayIcon();
            hide();
        } else {
            // Nothing could bring a hidden window back.
            showMinimized();
        }
        return;
    }
    removeTrayIcon();
    event->accept();
    emit closedForGood();
}
