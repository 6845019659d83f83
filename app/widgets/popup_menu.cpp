/*
 * Builds a small choice menu on a modal overlay and places its panel beside the widget that opened
 * it. The constructor fills a rounded panel with one row per entry, and each row holds a callback
 * that closes the overlay with that entry's value. open() shows the overlay and focuses the first
 * row, show() awaits the overlay's result, and layoutPanel() sizes the panel and drops it from the
 * anchor's trailing edge, inside the overlay.
 */
#include "widgets/popup_menu.h"

#include "theme/app_palettes.h"
#include "theme/app_theme.h"
#include "widgets/app_style.h"
#include "widgets/kit_blocks.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>
#include <algorithm>

namespace ostrel {

namespace {

constexpr qreal kRadius = 4;
constexpr int kMinWidth = 112;

class MenuPanel : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        const AppTheme& theme = AppTheme::current();
        paintRoundedPanel(this, theme.colorScheme.surface, AppSurfacePalette::subtleBorder(theme), kRadius);
    }
};

// One choice: its label on a row that highlights under the pointer.
class MenuEntry : public QWidget {
public:
    MenuEntry(const QString& label, std::function<void()> onChosen, QWidget* parent)
        : QWidget(parent),
          m_onChosen(std::move(onChosen))
    {
        setFixedHeight(PopupMenu::kEntryHeight);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        setAttribute(Qt::WA_Hover);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(Space::md, 0, Space::md, 0);
        m_label = AppText::label(label, TextStyle::BodyLarge, this);
        row->addWidget(m_label);
    }
    QString text() const { return m_label->text(); }
    QSize sizeHint() const override { return {m_label->sizeHint().width() + 2 * Space::md, PopupMenu::kEntryHeight}; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        // Only a row under the pointer or holding keyboard focus paints, with an 8% tint of the
        // text colour; other rows leave the panel's surface showing.
        if (!underMouse() && !hasFocus()) return;
        QPainter p(this);
        p.fillRect(rect(), AppTheme::withAlpha(palette().color(QPalette::WindowText), 0.08));
    }
    void enterEvent(QEnterEvent*) override { update(); }
    void leaveEvent(QEvent*) override { update(); }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        // A release outside the row does not choose, so dragging off the row backs out of the
        // choice.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) m_onChosen();
    }
    void keyPressEvent(QKeyEvent* event) override
    {
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) {
            m_onChosen();
            return;
        }
        QWidget::keyPressEvent(event);
    }

private:
    std::function<void()> m_onChosen;
    AppLabel* m_label;
};

} // namespace

PopupMenu::PopupMenu(QWidget* anchor, const QList<Entry>& entries) : ModalOverlay(anchor, true), m_anchor(anchor)
{
    setObjectName(QStringLiteral("popupMenu"));
    m_scrimOpacity = 0;
    m_panel = new MenuPanel(this);
    m_panel->setObjectName(QStringLiteral("popupMenuPanel"));
    auto* column = new QVBoxLayout(m_panel);
    column->setContentsMargins(0, Space::sm, 0, Space::sm);
    column->setSpacing(0);
    for (const Entry& entry : entries) {
        // The value is copied into each row's callback, so it outlives the entry list that was
        // passed in.
        const QVariant value = entry.value;
        auto* row = new MenuEntry(
            entry.label, [this, value]() { close(value); }, m_panel);
        row->setObjectName(QStringLiteral("popupMenuEntry"));
        m_entries << row;
        column->addWidget(row);
    }
}

PopupMenu* PopupMenu::open(QWidget* anchor, const QList<Entry>& entries)
{
    auto* menu = new PopupMenu(anchor, entries);
    // Qualified because the static open() declared here hides the overlay's own open(); with an
    // empty entry list the focus stays where it was.
    menu->ModalOverlay::open();
    if (!menu->m_entries.isEmpty()) menu->m_entries.first()->setFocus(Qt::PopupFocusReason);
    return menu;
}

// Entries are taken by value because a coroutine keeps by-value parameters in its frame, where a
// reference could outlive its list across the suspension.
QCoro::Task<QVariant> PopupMenu::show(QWidget* anchor, QList<Entry> entries)
{
    PopupMenu* menu = open(anchor, entries);
    co_return co_await menu->result();
}

void PopupMenu::layoutPanel()
{
    if (!m_panel) return;
    const QSize hint = m_panel->sizeHint();
    // At least kMinWidth and at most the overlay's width less a margin on each side, and that cap
    // is never below kMinWidth; a hint 80 wide gives 112.
    const int w = std::min(std::max(hint.width(), kMinWidth), std::max(kMinWidth, width() - 2 * Space::sm));
    const int h = std::min(hint.height(), std::max(0, height() - 2 * Space::sm));
    QRect anchorRect(0, 0, 0, 0);
    // With the anchor gone the panel is placed from the overlay's top-left corner. The anchor's
    // position reaches the overlay's coordinates through global ones.
    if (m_anchor) anchorRect = QRect(mapFromGlobal(m_anchor->mapToGlobal(QPoint(0, 0))), m_anchor->size());
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    // Dropped from the anchor's trailing edge towards the leading side, as app-bar menus open.
    int x = rtl ? anchorRect.left() : anchorRect.right() + 1 - w;
    int y = anchorRect.top();
    // QRect::right() is one short of left plus width, hence the +1 above: an anchor at 300 of
    // width 48 has right() 347, so a 112-wide panel starts at 236 and ends on the anchor's edge.
    // The inner max keeps the upper bound at least the lower one, as std::clamp requires.
    x = std::clamp(x, Space::sm, std::max(Space::sm, width() - w - Space::sm));
    y = std::clamp(y, Space::sm, std::max(Space::sm, height() - h - Space::sm));
    m_panel->setGeometry(x, y, w, h);
}

} // namespace ostrel
