#pragma once

#include "services/stores/day_planner_models.h"

#include <QAbstractButton>
#include <QColor>
#include <QList>
#include <QWidget>

class QVBoxLayout;

namespace ostrel {
class AppCard;
class AppLabel;
class ChoiceChip;
class FlowLayout;
class IconView;
class Pill;

// The planner's small view parts, built from the kit.

// A tappable row with a title, an optional subtitle and an arrow pointing up when open, down when
// closed. A tap emits toggled(); the owner keeps the open flag.
class PlannerDisclosure : public QAbstractButton {
    Q_OBJECT
public:
    explicit PlannerDisclosure(QWidget* parent = nullptr);
    void setTexts(const QString& title, const QString& subtitle = {});
    void setOpen(bool open);
    bool isOpen() const { return m_open; }
    QString title() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;

private:
    AppLabel* m_title;
    AppLabel* m_subtitle;
    IconView* m_arrow;
    bool m_open = false;
};

// A framed panel whose header opens and closes its body.
class PlannerSection : public QWidget {
    Q_OBJECT
public:
    explicit PlannerSection(QWidget* parent = nullptr);
    PlannerDisclosure* header() const { return m_header; }
    QVBoxLayout* body() const { return m_bodyColumn; }
    void setExpanded(bool expanded);

private:
    AppCard* m_frame;
    PlannerDisclosure* m_header;
    QWidget* m_body;
    QVBoxLayout* m_bodyColumn;
};

// A tappable card: icon, label, and the value in the accent colour (the window's start and end).
class PlannerChoiceCard : public QAbstractButton {
    Q_OBJECT
public:
    PlannerChoiceCard(const QString& iconName, QWidget* parent = nullptr);
    void setTexts(const QString& label, const QString& value);
    QString value() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;

private:
    void refreshColors();
    IconView* m_icon;
    AppLabel* m_label;
    AppLabel* m_value;
};

// A small card: icon, label and the value in bold.
class PlannerStatChip : public QWidget {
    Q_OBJECT
public:
    PlannerStatChip(const QString& iconName, QWidget* parent = nullptr);
    void setTexts(const QString& label, const QString& value);
    QString value() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    AppLabel* m_label;
    AppLabel* m_value;
};

// A pill whose icon and label take a colour, on a faint tint of it.
void setPillColor(Pill* pill, const QColor& color);

// A chooser of minutes: a header row (icon, title, the current value at the end) above chips
// labelled "25 min"; the chip equal to the value is selected. A tap on any chip emits picked().
class DurationChooser : public QWidget {
    Q_OBJECT
public:
    DurationChooser(const QString& iconName, QWidget* parent = nullptr);
    void setTitle(const QString& title);
    void setChoices(const QList<int>& minutes, int value);
    QList<ChoiceChip*> chips() const { return m_chips; }
    ChoiceChip* chip(int minutes) const;

signals:
    void picked(int minutes);

private:
    AppLabel* m_title;
    AppLabel* m_value;
    QWidget* m_chipBox;
    FlowLayout* m_flow;
    QList<int> m_minutes;
    QList<ChoiceChip*> m_chips;
};

// The preview's blocks, one row each: the kind's icon, the label, the window, the length and "Edit".
// Drawn as one widget, so that a day of a hundred blocks lists at once. A click on a row (or Enter on
// the focused row) emits blockClicked() with that block's index.
class PlannerBlockList : public QWidget {
    Q_OBJECT
public:
    explicit PlannerBlockList(QWidget* parent = nullptr);
    void setBlocks(const QList<DayPlanBlock>& blocks);
    int rowCount() const { return static_cast<int>(m_rows.size()); }
    const DayPlanBlock& blockAt(int row) const { return m_rows.at(row).block; }
    QString labelAt(int row) const { return m_rows.at(row).label; }
    QString windowAt(int row) const { return m_rows.at(row).window; }
    QString lengthAt(int row) const { return m_rows.at(row).length; }
    QRect rowRect(int row) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

signals:
    void blockClicked(int blockIndex);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;

private:
    struct Row {
        DayPlanBlock block;
        QString label;
        QString window;
        QString length;
        bool operator==(const Row&) const = default;
    };
    int rowHeight() const;
    int rowAt(const QPoint& point) const;
    void setHover(int row);

    QList<Row> m_rows;
    int m_hover = -1;
    int m_pressed = -1;
    int m_focusRow = 0;
};

// The loading placeholder: four placeholder cards one above the other.
class DayPlannerSkeleton : public QWidget {
    Q_OBJECT
public:
    explicit DayPlannerSkeleton(QWidget* parent = nullptr);
};

} // namespace ostrel
