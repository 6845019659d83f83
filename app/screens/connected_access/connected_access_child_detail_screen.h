#pragma once

#include "screens/connected_access/connected_access_models.h"
#include "services/ostrel_api.h"
#include "widgets/kit_blocks.h"
#include "widgets/kit_controls.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <optional>

class QLineEdit;
class QScrollBar;
class QPushButton;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;

namespace ostrel {
class AppBarIconAction;
class AppLabel;
class AppSwitch;
class ChoiceChip;
class ConnectedAccessMetricPill;
class ConnectedAccessReadinessChip;
class PageScaffold;
class TextButton;

// A rounded box with a bold label and a switch.
class ConnectedAccessCompactSwitch : public AppCard {
    Q_OBJECT
public:
    ConnectedAccessCompactSwitch(const QString& label, bool value, QWidget* parent = nullptr);
    void setValue(bool value);
    bool value() const;
    AppSwitch* switchButton() const { return m_switch; }

signals:
    void changed(bool value);

private:
    AppSwitch* m_switch;
};

// One application rule's editor: visibility and blocking switches, timer mode with the default timer,
// and the extension mode with the daily count.
class ConnectedAccessAppRuleCard : public AppCard {
    Q_OBJECT
public:
    explicit ConnectedAccessAppRuleCard(const ConnectedAccessAppRule& rule, QWidget* parent = nullptr);
    // Shows another state of the rule without building the card again.
    void setRule(const ConnectedAccessAppRule& rule);
    const ConnectedAccessAppRule& rule() const { return m_rule; }

    // The labels the controls show for a rule.
    static QString defaultTimerLabel(const ConnectedAccessAppRule& rule);
    static qint64 shownExtensionsPerDay(const ConnectedAccessAppRule& rule);

signals:
    void visibleChanged(bool on);
    void blockedChanged(bool on);
    void timerModeChosen(const QString& mode);
    void pickDefaultTimer();
    void extensionModeChosen(const QString& mode);
    void extensionStep(int step);

private:
    ConnectedAccessAppRule m_rule;
    AppLabel* m_name;
    AppLabel* m_package;
    ConnectedAccessCompactSwitch* m_visible;
    ConnectedAccessCompactSwitch* m_blocked;
    ChoiceChip* m_required;
    ChoiceChip* m_bypass;
    QPushButton* m_timer;
    ChoiceChip* m_none;
    ChoiceChip* m_limited;
    ChoiceChip* m_unlimited;
    QWidget* m_stepper;
    AppLabel* m_perDay;
};

// The rule cards of a child as one column that shows only the matching cards near the visible part
// of its scroll area: filtering 300 rules or scrolling them moves a few cards, not 300.
class ConnectedAccessRuleList : public QWidget {
    Q_OBJECT
public:
    explicit ConnectedAccessRuleList(QWidget* parent = nullptr);
    // Takes the cards (deleting the ones it had); all match until told otherwise.
    void setCards(const QList<ConnectedAccessAppRuleCard*>& cards);
    const QList<ConnectedAccessAppRuleCard*>& cards() const { return m_cards; }
    void setMatches(const QList<bool>& matches);
    bool matches(qsizetype index) const { return m_matches.value(index); }
    // A card's content changed: its height is measured again.
    void cardChanged(ConnectedAccessAppRuleCard* card);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool event(QEvent* event) override;

private:
    int cardHeight(qsizetype index, int width) const;
    void place();
    QRect visibleArea() const;

    QList<ConnectedAccessAppRuleCard*> m_cards;
    QList<bool> m_matches;
    // Per card: the width it was measured at and its height there.
    mutable QList<QPair<int, int>> m_heights;
    QPointer<QScrollBar> m_scrollBar;
};

struct ConnectedAccessChildDetailState {
    bool loading = true;
    bool refreshing = false;
    bool saving = false;
    std::optional<QString> error;
    QString query;
    std::optional<ConnectedAccessChildDetail> detail;
};

// Where a parent edits one child device: its status, readiness and top applications of the week, its
// name and each application's rule. Edits stay here until saved; the save sends the whole policy.
class ConnectedAccessChildDetailScreen : public QWidget {
    Q_OBJECT
public:
    static constexpr qint64 kTapSilenceMs = 240;

    ConnectedAccessChildDetailScreen(OstrelApi api, ConnectedAccessChildSummary summary, QWidget* parent = nullptr);
    ~ConnectedAccessChildDetailScreen() override;

    const ConnectedAccessChildDetailState& state() const { return m_state; }

    // ---- Rules (no widgets) ----
    // Rules whose lower-cased display or package name holds the trimmed, lower-cased query; all for a blank one.
    static QList<ConnectedAccessAppRule> filterRules(const QList<ConnectedAccessAppRule>& rules, const QString& query);
    static bool ruleMatches(const ConnectedAccessAppRule& rule, const QString& normalizedQuery);
    // Every rule of that package changed the same way, the rest as they are, in order.
    static QList<ConnectedAccessAppRule> changeRules(const QList<ConnectedAccessAppRule>& rules,
        const QString& packageName, const ConnectedAccessAppRule::Change& change);
    // What choosing an extension mode, or pressing minus (-1) or plus (+1), changes on a rule.
    static ConnectedAccessAppRule::Change extensionModeChange(const ConnectedAccessAppRule& rule, const QString& mode);
    static ConnectedAccessAppRule::Change extensionStepChange(const ConnectedAccessAppRule& rule, int step);
    // The picker's answer (none: closed; negative: remove) as a change, or none for no change.
    static std::optional<ConnectedAccessAppRule::Change> defaultTimerChange(std::optional<int> picked);
    static const QList<int>& defaultTimerChoices();

    QList<ConnectedAccessAppRule> filteredRules() const;
    void setQuery(const QString& query);
    void updateRule(const QString& packageName, const ConnectedAccessAppRule::Change& change);
    void updateDetail(const ConnectedAccessChildDetail& detail);
    QLineEdit* searchField() const { return m_search; }
    // The rule cards, in rule order (hidden ones included).
    QList<ConnectedAccessAppRuleCard*> ruleCards() const;

    QCoro::Task<> load();
    QCoro::Task<> save();
    QCoro::Task<> renameChild();
    QCoro::Task<> pickDefaultTimer(QString packageName, std::optional<qint64> current);

signals:
    void loaded();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildContent();
    void buildRuleCards();
    void render();
    void renderStatus();
    void applyFilter();

    OstrelApi m_api;
    ConnectedAccessChildSummary m_summary;
    ConnectedAccessChildDetailState m_state;
    PageScaffold* m_scaffold;
    AppBarIconAction* m_refresh;
    TextButton* m_save;
    QStackedWidget* m_stack;
    AppLabel* m_failure;
    QWidget* m_content = nullptr;
    AppLabel* m_name = nullptr;
    QPushButton* m_rename = nullptr;
    AppLabel* m_deviceId = nullptr;
    ConnectedAccessReadinessChip* m_online = nullptr;
    ConnectedAccessReadinessChip* m_ready = nullptr;
    ConnectedAccessMetricPill* m_lastSeen = nullptr;
    AppLabel* m_topHeading = nullptr;
    QVBoxLayout* m_topApps = nullptr;
    AppLabel* m_appsHeading = nullptr;
    AppLabel* m_count = nullptr;
    TextField* m_search = nullptr;
    ConnectedAccessRuleList* m_rules = nullptr;
};

} // namespace ostrel
