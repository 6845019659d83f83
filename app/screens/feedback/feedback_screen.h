#pragma once

#include <QWidget>

namespace ostrel {

// Where feedback will be written; for now the titled page.
class FeedbackScreen : public QWidget {
    Q_OBJECT
public:
    explicit FeedbackScreen(QWidget* parent = nullptr);
};

} // namespace ostrel
