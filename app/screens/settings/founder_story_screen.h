#pragma once

#include <QWidget>

namespace ostrel {

// Why the product was made, in the application's language: title, subtitle, nine paragraphs and the
// signature. It reads the language when it is built.
class FounderStoryScreen : public QWidget {
    Q_OBJECT
public:
    explicit FounderStoryScreen(QWidget* parent = nullptr);
};

} // namespace ostrel
