#pragma once

#include <QWidget>

namespace ostrel {

// Shown instead of the application when a start-up step fails; independent of theme and language.
class StartupFailureApp : public QWidget {
    Q_OBJECT
public:
    explicit StartupFailureApp(const QString& errorText, QWidget* parent = nullptr);
    QString errorText() const { return m_errorText; }

private:
    QString m_errorText;
};

} // namespace ostrel
