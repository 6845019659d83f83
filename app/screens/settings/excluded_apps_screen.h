#pragma once

#include "services/launcher/excluded_apps.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QWidget>
#include <optional>

class QStackedWidget;
class QVBoxLayout;

namespace ostrel {
class AppLabel;
class TextButton;

// The applications left out of the Windows usage totals, each with a button that counts it again.
// Its texts are fixed English.
class ExcludedTrackingAppsScreen : public QWidget {
    Q_OBJECT
public:
    enum class Phase { Loading, Failed, Empty, List };

    explicit ExcludedTrackingAppsScreen(QWidget* parent = nullptr);

    Phase phase() const { return m_phase; }
    const QList<ExcludedAppRow>& rows() const { return m_rows; }
    TextButton* enableAllButton() const { return m_enableAll; }
    // The list's "Enable" buttons, in the order shown.
    QList<QWidget*> enableButtons() const;

    QCoro::Task<> enableApp(QString id);
    QCoro::Task<> enableAll();
    // Starts a new load; the body shows the latest one only.
    void reload();

signals:
    void loadFinished();

private:
    QCoro::Task<> load(quint64 generation);
    void showRows();

    QStackedWidget* m_stack;
    QWidget* m_list;
    QVBoxLayout* m_listColumn;
    AppLabel* m_message;
    TextButton* m_enableAll;
    QList<ExcludedAppRow> m_rows;
    QList<QWidget*> m_entries;
    Phase m_phase = Phase::Loading;
    quint64 m_generation = 0;
};

// The loading placeholder: seven entries of pulsing blocks.
class UnhideAppsSkeleton : public QWidget {
    Q_OBJECT
public:
    explicit UnhideAppsSkeleton(QWidget* parent = nullptr);
};

} // namespace ostrel
