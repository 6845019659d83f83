#pragma once

#include <QPointer>
#include <QWidget>

class QMenu;
class QSystemTrayIcon;

// The program's single top-level window. Closing it hides it to a tray icon (or, where no system tray
// exists, minimises it, so it can always come back); the tray menu opens it again or ends the program.
class HostWindow final : public QWidget {
    Q_OBJECT
public:
    explicit HostWindow(QWidget* parent = nullptr);
    ~HostWindow() override;

    // Makes `content` fill the window and gives it the keyboard focus.
    void embedContent(QWidget* content);
    void setCloseToTray(bool closeToTray) { m_closeToTray = closeToTray; }

    // Shows the window normally; true when it was visible before.
    bool revealWindow();
    void restoreFromTray();
    // The tray menu's exit: removes the tray icon and closes the window for good.
    void exitFromTray();

    bool trayIconShown() const;
    QSystemTrayIcon* trayIcon() const { return m_tray; }
    QMenu* trayMenu() const { return m_menu; }

    static QIcon programIcon();

signals:
    // The window closed for good (exit command, or close while close-to-tray is off).
    void closedForGood();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void addTrayIcon();
    void removeTrayIcon();

    QSystemTrayIcon* m_tray = nullptr;
    QMenu* m_menu = nullptr;
    bool m_closeToTray = false;
    bool m_exiting = false;
};
