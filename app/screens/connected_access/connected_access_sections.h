#pragma once

#include "screens/connected_access/connected_access_models.h"
#include "widgets/kit_blocks.h"

#include <QWidget>

class QLabel;

namespace ostrel {
class AppLabel;

// The pieces the connected-access screens share: cards, pills, readiness chips, the child card and
// the loading skeletons.

// A full-width rounded card around any content.
class ConnectedAccessShellCard : public AppCard {
    Q_OBJECT
public:
    explicit ConnectedAccessShellCard(QWidget* parent = nullptr);
};

// A pill with a muted label and a bold value.
class ConnectedAccessMetricPill : public Pill {
    Q_OBJECT
public:
    ConnectedAccessMetricPill(const QString& label, const QString& value, QWidget* parent = nullptr);
};

// A pill with a check in green when the state is good, an error mark in the error colour otherwise.
class ConnectedAccessReadinessChip : public Pill {
    Q_OBJECT
public:
    ConnectedAccessReadinessChip(const QString& label, bool ok, QWidget* parent = nullptr);
    void setState(const QString& label, bool ok);
    bool isOk() const { return m_ok; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void recolor();
    bool m_ok = false;
};

// One linked child on the dashboard: name, online state, device id, readiness and today's figures.
// The whole card is one button.
class ConnectedAccessChildCard : public ConnectedAccessShellCard {
    Q_OBJECT
public:
    explicit ConnectedAccessChildCard(const ConnectedAccessChildSummary& child, QWidget* parent = nullptr);
    const ConnectedAccessChildSummary& child() const { return m_child; }

signals:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    ConnectedAccessChildSummary m_child;
    bool m_pressed = false;
};

// Three placeholder cards while the dashboard loads.
class ConnectedAccessDashboardSkeleton : public QWidget {
    Q_OBJECT
public:
    explicit ConnectedAccessDashboardSkeleton(QWidget* parent = nullptr);
};

// Three placeholder cards while a child's detail loads.
class ConnectedAccessChildDetailSkeleton : public QWidget {
    Q_OBJECT
public:
    explicit ConnectedAccessChildDetailSkeleton(QWidget* parent = nullptr);
};

// Gives a label the theme's error colour.
void useErrorColor(QLabel* label);

} // namespace ostrel
