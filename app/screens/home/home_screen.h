#pragma once

#include <QWidget>

class QLabel;
class QPushButton;

namespace ostrel {

// The home screen. For now it shows the dashboard's title and a small menu (Settings, the founder
// story, the excluded applications, the games); its content comes with the home feature.
class HomeScreen : public QWidget {
    Q_OBJECT
public:
    explicit HomeScreen(QWidget* parent = nullptr);

private:
    void retranslate();
    QLabel* m_title;
    QPushButton* m_settings;
    QPushButton* m_story;
    QPushButton* m_excluded;
    QPushButton* m_planner;
    QPushButton* m_games;
};

} // namespace ostrel
