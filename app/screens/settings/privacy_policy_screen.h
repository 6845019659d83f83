#pragma once

#include <QCoro/QCoroTask>
#include <QWidget>

namespace ostrel {
class AppLabel;
class BusyButton;

// Opens the privacy policy in the default browser right after its first frame and stays as a fallback
// page: what happens, the address, and a button to open it again.
class PrivacyPolicyScreen : public QWidget {
    Q_OBJECT
public:
    explicit PrivacyPolicyScreen(QWidget* parent = nullptr);

    bool isOpening() const { return m_opening; }
    bool wasAttempted() const { return m_attempted; }
    BusyButton* openButton() const { return m_button; }
    QString explanation() const;

    // One open request at a time; a request while one runs does nothing.
    QCoro::Task<> openExternally();

signals:
    void openFinished(bool opened);

private:
    void render();
    bool m_opening = false;
    bool m_attempted = false;
    AppLabel* m_explanation;
    BusyButton* m_button;
};

} // namespace ostrel
