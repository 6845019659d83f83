#pragma once

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QStringList>
#include <QWidget>

class QToolButton;

namespace ostrel {

class AppLabel;

// The games' totals card for the discover screen: "{stars} stars • {points} points • {badges} badges"
// from the totals (zeros while they load or when they cannot be read) and a round info button that
// opens the badge sheet with the loaded badge labels.
class GlobalGameProgressCard : public QWidget {
    Q_OBJECT
public:
    explicit GlobalGameProgressCard(QWidget* parent = nullptr);

    // Loads the totals again (the card's build).
    void reload();
    QString summaryText() const;
    QStringList badgeLabels() const { return m_badges; }
    QToolButton* infoButton() const { return m_info; }

    // The badge sheet: "Badges", then a strip of medal tiles, or "No badges unlocked yet."
    static QCoro::Task<> showBadgeSheet(QPointer<QWidget> context, QStringList labels);

signals:
    void loaded();

protected:
    void changeEvent(QEvent* event) override;

private:
    static QCoro::Task<> load(QPointer<GlobalGameProgressCard> card);
    void show(qint64 stars, qint64 points, const QStringList& badges);

    AppLabel* m_summary;
    QToolButton* m_info;
    qint64 m_stars = 0;
    qint64 m_points = 0;
    QStringList m_badges;
    quint64 m_load = 0;
};

} // namespace ostrel
