/*
 * Builds the small widgets of the connected-access screens: a card with a subtle surface, a pill
 * that shows a value, a readiness chip, a clickable child card and loading placeholders. The
 * readiness chip and the child card hold state; the skeletons are built only from lists of line
 * heights. The readiness chip picks its icon and colour from one flag and picks the colour again
 * whenever the palette changes. The child card emits clicked from a full left click inside it or
 * from an activation key.
 */
#include "screens/connected_access/connected_access_sections.h"

#include "l10n/app_i18n.h"
#include "theme/app_palettes.h"
#include "theme/app_theme.h"
#include "widgets/app_icons.h"
#include "widgets/app_style.h"
#include "widgets/flow_layout.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QVBoxLayout>

namespace ostrel {

namespace {} // namespace

void useErrorColor(QLabel* label)
{
    ThemeInks::paint(label, QPalette::WindowText, ThemeInks::error());
}

ConnectedAccessShellCard::ConnectedAccessShellCard(QWidget* parent) : AppCard(parent, Space::lg, 16)
{
    useSubtleSurface();
    column()->setSpacing(Space::sm);
}

ConnectedAccessMetricPill::ConnectedAccessMetricPill(const QString& label, const QString& value, QWidget* parent)
    : Pill(label, {}, parent)
{
    setValue(value);
}

ConnectedAccessReadinessChip::ConnectedAccessReadinessChip(const QString& label, bool ok, QWidget* parent)
    : Pill(label, QStringLiteral("check_circle"), parent)
{
    setState(label, ok);
}

// Stores the flag before recolor() runs, so the icon colour always matches the icon just chosen.
void ConnectedAccessReadinessChip::setState(const QString& label, bool ok)
{
    m_ok = ok;
    setText(label);
    setIconName(ok ? QStringLiteral("check_circle") : QStringLiteral("error"));
    recolor();
}

// Reads the current theme on each call, so the error colour follows a theme switch rather than the
// theme at construction time.
void ConnectedAccessReadinessChip::recolor()
{
    setIconColor(m_ok ? AppSurfacePalette::positive() : AppTheme::current().colorScheme.error);
}

void ConnectedAccessReadinessChip::changeEvent(QEvent* event)
{
    Pill::changeEvent(event);
    // The base class runs first; the colour is then set again, because setIconColor fixes a colour
    // that a new palette would otherwise leave stale.
    if (event->type() == QEvent::PaletteChange) recolor();
}

ConnectedAccessChildCard::ConnectedAccessChildCard(const ConnectedAccessChildSummary& child, QWidget* parent)
    : ConnectedAccessShellCard(parent),
      m_child(child)
{
    setCursor(Qt::PointingHandCursor);
    // Strong focus lets Tab reach the card, so keyPressEvent can activate it without a mouse.
    setFocusPolicy(Qt::StrongFocus);
    auto* top = new QHBoxLayout();
    top->setSpacing(Space::sm);
    auto* name = AppText::label(child.childName, TextStyle::TitleMedium, this, 1.0, QFont::Bold);
    name->setWordWrap(true);
    top->addWidget(name, 1);
    auto* online = new Pill(child.online ? t("online") : t("offline"), {}, this);
    online->setObjectName(QStringLiteral("onlinePill"));
    if (child.online) online->setAccent(AppSurfacePalette::positive());
    top->addWidget(online, 0, Qt::AlignVCenter);
    column()->addLayout(top);
    auto* device = AppText::label(child.childDeviceId, TextStyle::BodySmall, this, 0.65);
    device->setWordWrap(true);
    column()->addWidget(device);
    auto* figures = new QWidget(this);
    auto* flow = new FlowLayout(figures, Space::sm, Space::sm);
    flow->setContentsMargins(0, 0, 0, 0);
    const bool ready = child.readiness.fullyEnforceable;
    flow->addWidget(new ConnectedAccessReadinessChip(
        ready ? t("connected_access_fully_enforceable") : t("connected_access_needs_setup"), ready, figures));
    auto* focus = new ConnectedAccessMetricPill(t("connected_access_focus_today"),
        QString::number(child.stats.focusMinutesToday) + t("duration_min_short"), figures);
    focus->setObjectName(QStringLiteral("focusToday"));
    flow->addWidget(focus);
    auto* blocked = new ConnectedAccessMetricPill(
        t("connected_access_blocked_today"), QString::number(child.stats.blockedAttemptsToday), figures);
    blocked->setObjectName(QStringLiteral("blockedToday"));
    flow->addWidget(blocked);
    column()->addWidget(figures);
}

void ConnectedAccessChildCard::mousePressEvent(QMouseEvent* event)
{
    // Only a left press arms the click; other buttons leave m_pressed as it was.
    if (event->button() == Qt::LeftButton) m_pressed = true;
    AppCard::mousePressEvent(event);
}

void ConnectedAccessChildCard::mouseReleaseEvent(QMouseEvent* event)
{
    const bool pressed = m_pressed;
    // Cleared before the test, so every release disarms the card, even one that does not emit
    // clicked.
    m_pressed = false;
    // Needs a left press and release that both happen on the card: a press that is dragged off the
    // card and released outside it does not click.
    if (event->button() == Qt::LeftButton && pressed && rect().contains(event->position().toPoint())) emit clicked();
}

void ConnectedAccessChildCard::keyPressEvent(QKeyEvent* event)
{
    // Return, Enter and Space activate the card and are consumed; every other key goes to AppCard.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) {
        emit clicked();
        return;
    }
    AppCard::keyPressEvent(event);
}

namespace {
// Placeholder cards: per card the heights of its lines; the first line of each is a short heading.
void addSkeletonCards(QWidget* owner, const QList<QList<int>>& cards)
{
    // The new layout is installed on owner, so owner must not already have a layout.
    auto* column = new QVBoxLayout(owner);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(Space::md);
    for (const QList<int>& lines : cards) {
        auto* card = new ConnectedAccessShellCard(owner);
        for (int i = 0; i < lines.size(); ++i) {
            auto* row = new QHBoxLayout();
            if (i == 0) {
                row->addWidget(new SkeletonPulseBlock(180, lines[i], 8, card));
                row->addStretch(1);
            } else {
                row->addWidget(new SkeletonPulseBlock(std::nullopt, lines[i], 8, card));
            }
            card->column()->addLayout(row);
        }
        column->addWidget(card);
    }
    // The final stretch keeps the cards packed at the top instead of spread over the height.
    column->addStretch(1);
}
} // namespace

ConnectedAccessDashboardSkeleton::ConnectedAccessDashboardSkeleton(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("connectedAccessSkeleton"));
    // The account card, the how-it-works card and one child card, roughly as tall as they will be.
    addSkeletonCards(this, {{22, 14, 14, 44}, {18, 14, 14, 14}, {18, 14, 28}});
}

ConnectedAccessChildDetailSkeleton::ConnectedAccessChildDetailSkeleton(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("childDetailSkeleton"));
    // The status card, the apps card with its search field, and one rule.
    addSkeletonCards(this, {{28, 14, 28}, {18, 40, 14}, {18, 14, 32, 32}});
}

} // namespace ostrel
