#pragma once

#include "widgets/app_style.h"
#include "widgets/elided_label.h"
#include "widgets/kit_blocks.h"

#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QWidget>
#include <functional>

class QScrollArea;
class QScrollBar;
class QToolButton;
class QVariantAnimation;

namespace ostrel {

class CircularProgress;
class IconView;
class ThinProgressBar;

// The small cards of the dashboard in rows: every card as wide as HomeLogic::miniCardWidth gives for
// the grid's width, 12 pixels apart both ways, the cards of a row equally high.
class HomeCardGrid : public QWidget {
    Q_OBJECT
public:
    static constexpr int kGap = Space::md;

    explicit HomeCardGrid(QWidget* parent = nullptr);
    void addCard(QWidget* card);
    QList<QWidget*> cards() const { return m_cards; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    int arrange(int width, bool apply) const;
    QList<QWidget*> m_cards;
};

// One small card: an icon and a title, the value in large type, a dimmed caption.
class HomeMiniCard : public AppCard {
    Q_OBJECT
public:
    static constexpr int kMinHeight = 132;

    HomeMiniCard(const QString& iconName, QWidget* parent = nullptr);
    void setTexts(const QString& title, const QString& value, const QString& caption);
    QString title() const { return m_title->fullText(); }
    QString value() const { return m_value->fullText(); }
    QString caption() const { return m_caption->fullText(); }

private:
    IconView* m_icon;
    ElidedLabel* m_title;
    ElidedLabel* m_value;
    ElidedLabel* m_caption;
};

// The large card of today's focus time: its title, the time in very large type, the status line.
class HomeFocusCard : public AppCard {
    Q_OBJECT
public:
    static constexpr int kMinHeight = 172;

    explicit HomeFocusCard(QWidget* parent = nullptr);
    void setTexts(const QString& status, const QString& title, const QString& value);
    QString status() const { return m_status->fullText(); }
    QString value() const { return m_value->fullText(); }

protected:
private:
    void recolor();
    IconView* m_icon;
    ElidedLabel* m_title;
    ElidedLabel* m_value;
    ElidedLabel* m_status;
};

// One row of the top-applications card: the name, the minutes, the exclusion menu button and a bar.
class HomeTopAppRow : public QWidget {
    Q_OBJECT
public:
    explicit HomeTopAppRow(QWidget* parent = nullptr);
    void setApp(const QString& name, const QString& minutes, double fraction, bool excluded);
    QToolButton* menuButton() const { return m_menu; }
    ThinProgressBar* bar() const { return m_bar; }
    QString name() const { return m_name->fullText(); }

signals:
    void menuRequested();

private:
    ElidedLabel* m_name;
    AppLabel* m_minutes;
    QToolButton* m_menu;
    ThinProgressBar* m_bar;
};

// Today's three most used applications with bars, and the buttons to the excluded applications and
// to the statistics. A click anywhere else on the card opens the statistics too.
class HomeTopAppsCard : public AppCard {
    Q_OBJECT
public:
    explicit HomeTopAppsCard(QWidget* parent = nullptr);
    // One row per application; `excluded` tells each row's state.
    void setApps(const QList<QJsonObject>& apps, const std::function<bool(const QJsonObject&)>& excluded);
    void retranslate();
    QList<HomeTopAppRow*> rows() const { return m_rows; }
    QToolButton* excludedAppsButton() const { return m_excludedApps; }
    QToolButton* statsButton() const { return m_stats; }
    AppLabel* emptyLabel() const { return m_empty; }

signals:
    void excludedAppsRequested();
    void statsRequested();
    void appMenuRequested(int index, QWidget* anchor);

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void recolor();
    IconView* m_icon;
    AppLabel* m_title;
    QToolButton* m_excludedApps;
    QToolButton* m_stats;
    AppLabel* m_empty;
    QWidget* m_rowsBox;
    QList<HomeTopAppRow*> m_rows;
};

// A slot for a small progress ring that fades in while something loads and out when it is done.
class HomeLoadingSlot : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSize = 20;
    static constexpr int kFadeMs = 160;

    explicit HomeLoadingSlot(QWidget* parent = nullptr);
    void setLoading(bool loading);
    bool isLoading() const { return m_loading; }
    qreal ringOpacity() const;

protected:
    void changeEvent(QEvent* event) override;

private:
    void applyOpacity();
    CircularProgress* m_ring;
    QVariantAnimation* m_fade;
    qreal m_opacity = 0;
    bool m_loading = false;
};

// Pull-to-refresh for a scroll area: dragging the content down, or turning the wheel towards the top,
// while it already shows its top runs `refresh`; a ring at the top stays until the refresh completes.
class HomePullToRefresh : public QObject {
    Q_OBJECT
public:
    static constexpr int kTriggerDistance = 72;

    HomePullToRefresh(QScrollArea* area, QWidget* indicatorHost);
    // Runs `start` and shows the ring until `done` is called.
    void setRefresh(std::function<void(std::function<void()> done)> start);
    bool isRefreshing() const { return m_refreshing; }
    // Starts a refresh as a completed pull does.
    void trigger();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool atTop() const;
    void finish();
    QPointer<QWidget> m_viewport;
    QPointer<QScrollBar> m_scrollBar;
    QWidget* m_indicator;
    std::function<void(std::function<void()>)> m_start;
    bool m_refreshing = false;
    int m_wheelPull = 0;
    std::optional<int> m_pressY;
    quint64 m_generation = 0;
};

} // namespace ostrel
