#include "widgets/page_scaffold.h"

#include "theme/app_theme.h"
#include "widgets/app_icons.h"
#include "widgets/app_style.h"
#include "widgets/circular_progress.h"
#include "widgets/navigator.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

namespace ostrel {

namespace {
class AppBar : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), AppTheme::current().appBar.background);
    }
};

// Keeps the content as wide as the viewport (up to a maximum) and centred in it. The room beyond the
// maximum goes to the margins, so a narrower viewport gives the content all its width. The scroll bar's
// gutter (on the trailing side) lies inside the padding of that side: the content is as wide, and where,
// it would be on the whole page, whether or not there is anything to scroll.
class CentredColumn : public QWidget {
public:
    CentredColumn(QWidget* content, const QMargins& padding, int maxWidth, const QScrollBar* bar)
        : m_padding(padding),
          m_maxWidth(maxWidth),
          m_bar(bar)
    {
        m_row = new QHBoxLayout(this);
        m_row->setSpacing(0);
        if (maxWidth > 0) content->setMaximumWidth(maxWidth);
        m_row->addWidget(content);
        updateMargins();
    }

    // A column of wrapping text and flowing chips is as tall as its height for the width it is given. Its
    // layout's minimum height is the one at its narrowest width, which the scroll area would otherwise keep
    // as the least height at any width: blank space to scroll below the content of a wide window.
    QSize minimumSizeHint() const override
    {
        QSize hint = QWidget::minimumSizeHint();
        if (hasHeightForWidth()) hint.setHeight(0);
        return hint;
    }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QWidget::resizeEvent(event);
        updateMargins();
    }

    void changeEvent(QEvent* event) override
    {
        QWidget::changeEvent(event);
        if (event->type() == QEvent::LayoutDirectionChange) updateMargins();
    }

private:
    void updateMargins()
    {
        // Laid out over the whole page, the bar's width then taken from the padding on its side (the left
        // one in right-to-left). A layout keeps its left and right margins as given.
        const int gutter = m_bar && m_bar->isVisibleTo(m_bar->parentWidget()) ? m_bar->width() : 0;
        const int page = width() + gutter;
        const int extra = m_maxWidth > 0 ? std::max(0, page - m_padding.left() - m_padding.right() - m_maxWidth) : 0;
        int left = m_padding.left() + extra / 2;
        int right = m_padding.right() + extra - extra / 2;
        (layoutDirection() == Qt::RightToLeft ? left : right) -= gutter;
        const QMargins margins(std::max(left, 0), m_padding.top(), std::max(right, 0), m_padding.bottom());
        if (m_row->contentsMargins() != margins) m_row->setContentsMargins(margins);
    }

    QHBoxLayout* m_row;
    QMargins m_padding;
    int m_maxWidth;
    QPointer<const QScrollBar> m_bar;
};

// The vertical scroll bar's place is kept whether or not there is anything to scroll.
void reserveScrollBarGutter(QScrollArea* area)
{
    // Always there, so the content does not shift when there comes to be something to scroll; with nothing
    // to scroll the bar is disabled, and the theme draws a disabled bar as nothing.
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    QScrollBar* bar = area->verticalScrollBar();
    const auto follow = [bar]() { bar->setEnabled(bar->maximum() > bar->minimum()); };
    QObject::connect(bar, &QScrollBar::rangeChanged, bar, follow);
    follow();
}
} // namespace

PageScaffold::PageScaffold(const QString& title, QWidget* parent) : QWidget(parent)
{
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(0);

    m_appBar = new AppBar(this);
    m_appBar->setObjectName(QStringLiteral("appBar"));
    m_appBar->setFixedHeight(56);
    auto* bar = new QHBoxLayout(m_appBar);
    m_bar = bar;
    bar->setSpacing(Space::xs);
    m_back = new QToolButton(m_appBar);
    m_back->setObjectName(QStringLiteral("backButton"));
    m_back->setAutoRaise(true);
    m_back->setFixedSize(48, 48);
    m_back->setIconSize({24, 24});
    m_back->setCursor(Qt::PointingHandCursor);
    m_back->setToolTip(backLabel());
    connect(m_back, &QToolButton::clicked, this, [this]() {
        emit backRequested();
        if (Navigator* nav = Navigator::of(this)) nav->pop();
    });
    bar->addWidget(m_back);
    // A spacer, not the label's own margin: layouts mirror their items in right-to-left, not a widget's
    // margins.
    bar->addSpacing(Space::sm);
    m_title = AppText::label(title, TextStyle::TitleLarge, m_appBar);
    bar->addWidget(m_title, 1);
    m_actions = new QHBoxLayout();
    m_actions->setSpacing(Space::xs);
    bar->addLayout(m_actions);
    m_column->addWidget(m_appBar);
    setBody(new QWidget(this));
    refreshBack();
}

void PageScaffold::setTitle(const QString& title)
{
    m_title->setText(title);
}

QString PageScaffold::title() const
{
    return m_title->text();
}

void PageScaffold::addAction(QWidget* action)
{
    action->setParent(m_appBar);
    m_actions->addWidget(action);
}

void PageScaffold::setBody(QWidget* body)
{
    if (m_body) {
        m_column->removeWidget(m_body);
        m_body->deleteLater();
    }
    m_body = body;
    body->setParent(this);
    m_column->addWidget(body, 1);
    body->show();
}

QScrollArea* PageScaffold::scrollBody(QWidget* content, const QMargins& padding, int maxWidth)
{
    auto* area = new QScrollArea();
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(true);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    reserveScrollBarGutter(area);
    makeTransparent(area);
    auto* column = new CentredColumn(content, padding, maxWidth, area->verticalScrollBar());
    column->setAutoFillBackground(false);
    area->setWidget(column);
    return area;
}

void PageScaffold::makeTransparent(QScrollArea* area)
{
    area->viewport()->setAutoFillBackground(false);
    area->setAutoFillBackground(false);
    // Only the content under the viewport: a rule that also reached the scroll bar (a child of its own
    // container) would override the theme's scroll bar with the style sheet's default one.
    area->setStyleSheet(
        QStringLiteral("QScrollArea { background: transparent; } "
                       "QScrollArea > QWidget#qt_scrollarea_viewport > QWidget { background: transparent; }"));
}

void PageScaffold::refreshBack()
{
    const AppTheme& theme = AppTheme::current();
    // A layout keeps its left and right margins as given; the start and end sides swap here.
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    m_bar->setContentsMargins(rtl ? Space::sm : Space::xs, 0, rtl ? Space::xs : Space::sm, 0);
    m_back->setIcon(AppIcons::icon(QStringLiteral("arrow_back"), theme.appBar.foreground, rtl));
    QPalette p = m_appBar->palette();
    p.setColor(QPalette::WindowText, theme.appBar.foreground);
    m_appBar->setPalette(p);
    const Navigator* nav = Navigator::of(this);
    // Shown on every page above the first; refreshed each time the page is shown.
    m_back->setVisible(nav && nav->canPop());
}

void PageScaffold::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    refreshBack();
}

void PageScaffold::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LayoutDirectionChange || event->type() == QEvent::PaletteChange) refreshBack();
}

AppBarIconAction::AppBarIconAction(const QString& iconName, const QString& toolTip, QWidget* parent)
    : QWidget(parent),
      m_iconName(iconName)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    m_button = new QToolButton(this);
    m_button->setAutoRaise(true);
    m_button->setFixedSize(48, 48);
    m_button->setIconSize({24, 24});
    m_button->setCursor(Qt::PointingHandCursor);
    m_button->setToolTip(toolTip);
    connect(m_button, &QToolButton::clicked, this, [this]() {
        if (!m_busy) emit clicked();
    });
    row->addWidget(m_button);
    auto* ring = new CircularProgress(18, 2, this);
    m_ring = ring;
    // The ring sits where the icon was, so the bar does not move.
    auto* ringBox = new QHBoxLayout();
    ringBox->setContentsMargins(15, 15, 15, 15);
    ringBox->addWidget(ring);
    row->addLayout(ringBox);
    ring->hide();
    refreshIcon();
}

void AppBarIconAction::setBusy(bool busy)
{
    m_busy = busy;
    m_button->setVisible(!busy);
    m_ring->setVisible(busy);
}

void AppBarIconAction::setToolTipText(const QString& toolTip)
{
    m_button->setToolTip(toolTip);
}

void AppBarIconAction::refreshIcon()
{
    const QColor color = AppTheme::current().appBar.foreground;
    m_button->setIcon(AppIcons::icon(m_iconName, color, layoutDirection() == Qt::RightToLeft));
    static_cast<CircularProgress*>(m_ring)->setColor(color);
}

void AppBarIconAction::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LayoutDirectionChange || event->type() == QEvent::PaletteChange) refreshIcon();
}

void AppBarIconAction::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    refreshIcon();
}

TextButton::TextButton(const QString& text, QWidget* parent) : QWidget(parent), m_text(text)
{
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_Hover);
    AppText::apply(this, TextStyle::LabelLarge);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void TextButton::setText(const QString& text)
{
    m_text = text;
    updateGeometry();
    update();
}

void TextButton::setEmphasized(bool on)
{
    m_emphasized = on;
    AppText::apply(this, TextStyle::LabelLarge, on ? std::optional<int>(QFont::Bold) : std::nullopt);
    updateGeometry();
    update();
}

QSize TextButton::sizeHint() const
{
    return {fontMetrics().horizontalAdvance(m_text) + 2 * (m_emphasized ? Space::lg : Space::md), 40};
}

void TextButton::click()
{
    if (isEnabled()) emit clicked();
}

void TextButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor primary = palette().color(QPalette::Highlight);
    const qreal tint = (m_emphasized ? 0.12 : 0.0) + (m_pressed ? 0.14 : (m_hover || focusVisible(this)) ? 0.08 : 0.0);
    if (tint > 0 && isEnabled()) {
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
        p.fillPath(path, AppTheme::withAlpha(primary, tint));
    }
    // Dark presets use a light primary; on light ones the primary may be black. Both read as text.
    p.setPen(isEnabled() ? primary : AppTheme::withAlpha(palette().color(QPalette::WindowText), 0.38));
    p.drawText(rect(), Qt::AlignCenter, m_text);
}

void TextButton::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        m_pressed = true;
        update();
    }
}

void TextButton::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !m_pressed) return;
    m_pressed = false;
    update();
    if (rect().contains(event->position().toPoint())) click();
}

void TextButton::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) {
        click();
        return;
    }
    QWidget::keyPressEvent(event);
}

void TextButton::enterEvent(QEnterEvent*)
{
    m_hover = true;
    update();
}

void TextButton::leaveEvent(QEvent*)
{
    m_hover = false;
    m_pressed = false;
    update();
}

} // namespace ostrel
