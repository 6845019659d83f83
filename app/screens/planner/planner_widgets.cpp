#include "screens/planner/planner_widgets.h"

#include "theme/app_palettes.h"
#include "theme/app_theme.h"
#include "widgets/app_icons.h"
#include "widgets/app_style.h"
#include "widgets/flow_layout.h"
#include "widgets/kit_blocks.h"
#include "widgets/kit_controls.h"
#include "widgets/page_scaffold.h"

#include "screens/planner/day_planner_logic.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

namespace ostrel {

namespace {

constexpr qreal kRadius = Space::md;

void paintPanel(QWidget* w, const QColor& fill, const QColor& border)
{
    QPainter p(w);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(w->rect()).adjusted(0.5, 0.5, -0.5, -0.5), kRadius, kRadius);
    p.fillPath(path, fill);
    p.setPen(QPen(border, 1));
    p.drawPath(path);
}

void paintHover(QAbstractButton* w)
{
    if (!w->underMouse() && !w->isDown() && !w->hasFocus()) return;
    QPainter p(w);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(w->rect()), kRadius, kRadius);
    const QColor text = w->palette().color(QPalette::WindowText);
    p.fillPath(path, AppTheme::withAlpha(text, w->isDown() ? 0.10 : 0.05));
}

void setTextColor(QWidget* w, const QColor& color)
{
    QPalette p = w->palette();
    p.setColor(QPalette::WindowText, color);
    w->setPalette(p);
}

AppLabel* passiveLabel(TextStyle style, QWidget* parent, qreal opacity = 1.0, std::optional<int> weight = std::nullopt)
{
    auto* label = AppText::label(QString(), style, parent, opacity, weight);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

void setButtonBasics(QAbstractButton* button)
{
    button->setCursor(Qt::PointingHandCursor);
    button->setFocusPolicy(Qt::StrongFocus);
    button->setAttribute(Qt::WA_Hover);
}

} // namespace

// ---- PlannerDisclosure

PlannerDisclosure::PlannerDisclosure(QWidget* parent) : QAbstractButton(parent)
{
    setButtonBasics(this);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(Space::sm, Space::sm, Space::sm, Space::sm);
    row->setSpacing(Space::md);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(2);
    m_title = passiveLabel(TextStyle::TitleSmall, this, 1.0, QFont::Bold);
    m_title->setWordWrap(true);
    m_subtitle = passiveLabel(TextStyle::BodySmall, this, 0.72);
    m_subtitle->setWordWrap(true);
    m_subtitle->hide();
    texts->addWidget(m_title);
    texts->addWidget(m_subtitle);
    row->addLayout(texts, 1);
    m_arrow = new IconView(QStringLiteral("expand_more"), 24, this);
    row->addWidget(m_arrow, 0, Qt::AlignVCenter);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

void PlannerDisclosure::setTexts(const QString& title, const QString& subtitle)
{
    m_title->setText(title);
    m_subtitle->setText(subtitle);
    m_subtitle->setVisible(!subtitle.isEmpty());
}

QString PlannerDisclosure::title() const
{
    return m_title->text();
}

void PlannerDisclosure::setOpen(bool open)
{
    if (open == m_open) return;
    m_open = open;
    m_arrow->setName(open ? QStringLiteral("expand_less") : QStringLiteral("expand_more"));
}

void PlannerDisclosure::paintEvent(QPaintEvent*)
{
    paintHover(this);
}

// ---- PlannerSection

PlannerSection::PlannerSection(QWidget* parent) : QWidget(parent)
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_frame = new AppCard(this, Space::sm, kRadius);
    m_frame->useSubtleSurface();
    m_frame->column()->setSpacing(Space::xs);
    outer->addWidget(m_frame);
    m_header = new PlannerDisclosure(m_frame);
    m_frame->column()->addWidget(m_header);
    m_body = new QWidget(m_frame);
    m_bodyColumn = new QVBoxLayout(m_body);
    m_bodyColumn->setContentsMargins(Space::sm, Space::xs, Space::sm, Space::sm);
    m_bodyColumn->setSpacing(Space::md);
    m_frame->column()->addWidget(m_body);
    setExpanded(true);
}

void PlannerSection::setExpanded(bool expanded)
{
    m_header->setOpen(expanded);
    m_body->setVisible(expanded);
}

// ---- PlannerChoiceCard

PlannerChoiceCard::PlannerChoiceCard(const QString& iconName, QWidget* parent) : QAbstractButton(parent)
{
    setButtonBasics(this);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(Space::md, Space::md, Space::md, Space::md);
    row->setSpacing(Space::md);
    m_icon = new IconView(iconName, 24, this);
    row->addWidget(m_icon, 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(2);
    m_label = passiveLabel(TextStyle::LabelMedium, this, 0.72);
    m_label->setWordWrap(true);
    m_value = passiveLabel(TextStyle::TitleMedium, this, 1.0, QFont::Bold);
    texts->addWidget(m_label);
    texts->addWidget(m_value);
    row->addLayout(texts, 1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    refreshColors();
}

void PlannerChoiceCard::setTexts(const QString& label, const QString& value)
{
    m_label->setText(label);
    m_value->setText(value);
}

QString PlannerChoiceCard::value() const
{
    return m_value->text();
}

void PlannerChoiceCard::refreshColors()
{
    const QColor accent = AppTheme::current().colorScheme.primary;
    m_icon->setColor(accent);
    setTextColor(m_value, accent);
}

void PlannerChoiceCard::changeEvent(QEvent* event)
{
    QAbstractButton::changeEvent(event);
    if (event->type() == QEvent::ApplicationPaletteChange) refreshColors();
}

void PlannerChoiceCard::paintEvent(QPaintEvent*)
{
    const AppTheme& theme = AppTheme::current();
    paintPanel(this, AppSurfacePalette::subtleFill(theme), AppSurfacePalette::subtleBorder(theme));
    paintHover(this);
}

// ---- PlannerStatChip

PlannerStatChip::PlannerStatChip(const QString& iconName, QWidget* parent) : QWidget(parent)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(Space::md, Space::sm, Space::md, Space::sm);
    row->setSpacing(Space::sm);
    row->addWidget(new IconView(iconName, 20, this), 0, Qt::AlignVCenter);
    m_label = AppText::label(QString(), TextStyle::LabelMedium, this, 0.72);
    row->addWidget(m_label, 1);
    m_value = AppText::label(QString(), TextStyle::TitleSmall, this, 1.0, QFont::Bold);
    row->addWidget(m_value);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void PlannerStatChip::setTexts(const QString& label, const QString& value)
{
    m_label->setText(label);
    m_value->setText(value);
}

QString PlannerStatChip::value() const
{
    return m_value->text();
}

void PlannerStatChip::paintEvent(QPaintEvent*)
{
    const AppTheme& theme = AppTheme::current();
    paintPanel(this, AppSurfacePalette::subtleFill(theme), AppSurfacePalette::subtleBorder(theme));
}

void setPillColor(Pill* pill, const QColor& color)
{
    setTextColor(pill, color);
    pill->setAccent(color);
}

// ---- DurationChooser

DurationChooser::DurationChooser(const QString& iconName, QWidget* parent) : QWidget(parent)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(Space::sm);
    auto* head = new QHBoxLayout();
    head->setSpacing(Space::sm);
    head->addWidget(new IconView(iconName, 20, this), 0, Qt::AlignVCenter);
    m_title = AppText::label(QString(), TextStyle::LabelLarge, this);
    m_title->setWordWrap(true);
    head->addWidget(m_title, 1);
    m_value = AppText::label(QString(), TextStyle::LabelLarge, this, 1.0, QFont::Bold);
    head->addWidget(m_value);
    column->addLayout(head);
    m_chipBox = new QWidget(this);
    m_flow = new FlowLayout(m_chipBox, Space::sm, Space::sm);
    column->addWidget(m_chipBox);
}

void DurationChooser::setTitle(const QString& title)
{
    m_title->setText(title);
}

ChoiceChip* DurationChooser::chip(int minutes) const
{
    const qsizetype at = m_minutes.indexOf(minutes);
    return at < 0 ? nullptr : m_chips.at(at);
}

void DurationChooser::setChoices(const QList<int>& minutes, int value)
{
    m_value->setText(DayPlanner::formatDurationShort(value));
    if (minutes != m_minutes) {
        qDeleteAll(m_chips);
        m_chips.clear();
        m_minutes = minutes;
        for (int m : minutes) {
            auto* chip
                = new ChoiceChip(QString::number(m) + QStringLiteral(" min"), ChoiceChip::Kind::Choice, m_chipBox);
            chip->setObjectName(QStringLiteral("chip%1").arg(m));
            connect(chip, &ChoiceChip::clicked, this, [this, m]() { emit picked(m); });
            m_flow->addWidget(chip);
            m_chips.append(chip);
        }
    }
    for (qsizetype i = 0; i < m_chips.size(); ++i) m_chips.at(i)->setSelected(m_minutes.at(i) == value);
}

// ---- PlannerBlockTile

PlannerBlockTile::PlannerBlockTile(QWidget* parent) : QAbstractButton(parent)
{
    setButtonBasics(this);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(Space::md, Space::steps(2.5), Space::md, Space::steps(2.5));
    row->setSpacing(Space::md);
    m_icon = new IconView(QStringLiteral("school"), 24, this);
    row->addWidget(m_icon, 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(2);
    m_label = passiveLabel(TextStyle::TitleSmall, this, 1.0, QFont::Bold);
    m_label->setWordWrap(true);
    m_window = passiveLabel(TextStyle::BodySmall, this, 0.72);
    m_window->setWordWrap(true);
    texts->addWidget(m_label);
    texts->addWidget(m_window);
    row->addLayout(texts, 1);
    m_length = passiveLabel(TextStyle::LabelLarge, this, 0.85);
    row->addWidget(m_length, 0, Qt::AlignVCenter);
    m_edit = passiveLabel(TextStyle::LabelLarge, this);
    row->addWidget(m_edit, 0, Qt::AlignVCenter);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    refreshColors();
}

void PlannerBlockTile::setBlock(const DayPlanBlock& block)
{
    m_block = block;
    const bool isBreak = block.blockType == PlanBlockType::breakTime;
    const QString icon = isBreak ? QStringLiteral("free_breakfast") : QStringLiteral("school");
    if (m_icon->name() != icon) m_icon->setName(icon);
    m_label->setText(DayPlanner::displayBlockLabel(block));
    m_window->setText(DayPlanner::formatBlockWindow(block));
    m_length->setText(DayPlanner::formatDurationShort(DayPlanner::blockDurationMinutes(block)));
    m_edit->setText(DayPlanner::text(QStringLiteral("planner_edit_inline")));
}

QString PlannerBlockTile::labelText() const
{
    return m_label->text();
}

QString PlannerBlockTile::windowText() const
{
    return m_window->text();
}

void PlannerBlockTile::refreshColors()
{
    setTextColor(m_edit, AppTheme::current().colorScheme.primary);
}

void PlannerBlockTile::changeEvent(QEvent* event)
{
    QAbstractButton::changeEvent(event);
    if (event->type() == QEvent::ApplicationPaletteChange) refreshColors();
}

void PlannerBlockTile::paintEvent(QPaintEvent*)
{
    const AppTheme& theme = AppTheme::current();
    paintPanel(this, AppSurfacePalette::subtleFill(theme), AppSurfacePalette::subtleBorder(theme));
    paintHover(this);
}

// ---- Filled buttons

void setFilledButtonColors(QPushButton* button, const QColor& fill, const QColor& text)
{
    button->setProperty("outlined", false);
    const auto css = [](const QColor& c) { return c.name(QColor::HexArgb); };
    button->setStyleSheet(
        QStringLiteral("QPushButton { background-color: %1; color: %2; border: none; "
                       "border-radius: %3px; padding: %4px %5px; }"
                       "QPushButton:hover { background-color: %6; }"
                       "QPushButton:disabled { background-color: %7; color: %8; }")
            .arg(css(fill), css(text))
            .arg(Space::md)
            .arg(Space::steps(2.5))
            .arg(Space::lg)
            .arg(css(fill.lighter(110)), css(AppTheme::withAlpha(fill, 0.38)), css(AppTheme::withAlpha(text, 0.7))));
}

// ---- Skeleton

DayPlannerSkeleton::DayPlannerSkeleton(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("plannerSkeleton"));
    auto* list = new QWidget();
    auto* column = new QVBoxLayout(list);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(Space::lg);
    // Heights of the header card, the active-run card, the button and a section.
    for (int steps : {62, 34, 12, 46})
        column->addWidget(new SkeletonPulseBlock(std::nullopt, Space::steps(steps), Space::lg, list));
    column->addStretch(1);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(PageScaffold::scrollBody(list, QMargins(Space::lg, Space::lg, Space::lg, Space::xl), 760));
}

} // namespace ostrel
