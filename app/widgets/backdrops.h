#pragma once

#include <QString>
#include <QWidget>

enum class BackdropKind { None, SunnyDay, NightStars };

// Which decorative layer the root view puts behind the application.
BackdropKind chooseBackdrop(const QString& preset, bool darkMode, bool nebulaEnabled);

// The layer behind the navigator; it only paints and never takes input.
class BackdropLayer : public QWidget {
    Q_OBJECT
public:
    explicit BackdropLayer(QWidget* parent = nullptr);
    void setKind(BackdropKind kind);
    BackdropKind kind() const { return m_kind; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    BackdropKind m_kind = BackdropKind::None;
};
