#pragma once

#include <QWidget>

class QLabel;

namespace ostrel {

// The home screen. For now it shows the dashboard's title; its content comes with the home feature.
class HomeScreen : public QWidget {
    Q_OBJECT
public:
    explicit HomeScreen(QWidget* parent = nullptr);

private:
    void retranslate();
    QLabel* m_title;
};

} // namespace ostrel
