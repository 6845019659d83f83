#pragma once

#include <QCoro/QCoroTask>
#include <QWidget>

class QLabel;
class QPushButton;

namespace ostrel {

// The first-run flow. For now a single page; completing or postponing it moves on to the home screen.
class OnboardingFlow : public QWidget {
    Q_OBJECT
public:
    explicit OnboardingFlow(QWidget* parent = nullptr);

    // Stores the language and the completed flag, then replaces itself with the home screen.
    QCoro::Task<> complete();
    // Stores the flag as not completed and moves on all the same.
    QCoro::Task<> finishLater();

private:
    void retranslate();
    void moveToHome();
    QLabel* m_title;
    QPushButton* m_continue;
    QPushButton* m_later;
};

} // namespace ostrel
