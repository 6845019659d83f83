#include "host_window.h"

#include <QCloseEvent>
#include <QMenu>
#include <QPainter>
#include <QSystemTrayIcon>
#include <QVBoxLayout>

namespace {

const char* const kTrayTip = "Ostrel is running in background";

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
    QIcon icon;
    for (int size : {16, 24, 32, 48, 64, 128, 256}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0xFF2E7D6B));
        painter.drawRoundedRect(QRectF(0, 0, size, size), size * 0.22, size * 0.22);
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(Qt::white, size * 0.12));
        const qreal inset = size * 0.26;
        painter.drawEllipse(QRectF(inset, inset, size - 2 * inset, size - 2 * inset));
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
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
