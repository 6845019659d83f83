/*
 * Builds a tappable row whose trailing controls are all created up front and hidden; setTrailing
 * shows only the one that matches. A left-button release inside the row, or Return, Enter or
 * Space, goes through activate. Depending on the trailing kind, activate clicks the switch, opens
 * the drop-down or emits clicked. The subtitle's full text is kept apart from its label, so a
 * single-line subtitle can be elided again on each resize. Painting adds only a hover, press or
 * focus highlight.
 */
#include "widgets/list_row.h"

#include "theme/app_theme.h"
#include "widgets/app_icons.h"
#include "widgets/app_style.h"
#include "widgets/circular_progress.h"
#include "widgets/kit_controls.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace ostrel {

ListRow::ListRow(const QString& title, const QString& subtitle, Trailing trailing, QWidget* parent) : QWidget(parent)
{
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_Hover);
    m_row = new QHBoxLayout(this);
    m_row->setContentsMargins(kInset, kVerticalPadding, kInset, kVerticalPadding);
    m_row->setSpacing(Space::md);

    auto* texts = new QVBoxLayout();
    texts->setSpacing(2);
    m_title = AppText::label(title, TextStyle::TitleSmall, this);
    m_title->setWordWrap(true);
    // Starts empty; setSubtitle at the end of the constructor fills it in and hides it when the
    // text is empty.
    m_subtitle = AppText::label(QString(), TextStyle::BodySmall, this, 0.68);
    m_subtitle->setWordWrap(true);
    texts->addWidget(m_title);
    texts->addWidget(m_subtitle);
    m_row->addLayout(texts, 1);

    m_chevron = new IconView(QStringLiteral("chevron_right"), 20, this);
    m_switch = new AppSwitch(this);
    m_ring = new CircularProgress(20, 2, this);
    m_check = new IconView(QStringLiteral("check"), 20, this);
    m_dropDown = new DropDown(this);
    AppText::apply(m_dropDown, TextStyle::BodyMedium);
    m_dropDown->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    // Each trailing kind has its widget in the layout from the start, so switching kinds only
    // changes visibility and never rebuilds the row.
    for (QWidget* w : {static_cast<QWidget*>(m_chevron), static_cast<QWidget*>(m_switch), static_cast<QWidget*>(m_ring),
             static_cast<QWidget*>(m_dropDown), static_cast<QWidget*>(m_check)}) {
        m_row->addWidget(w, 0, Qt::AlignVCenter);
        w->hide();
    }
    // The row re-emits the switch's toggled, so a tap routed through activate reaches the row's
    // listeners.
    connect(m_switch, &AppSwitch::toggled, this, &ListRow::toggled);
    setSubtitle(subtitle);
    setTrailing(trailing);
}

int ListRow::oneLineHeight()
{
    // Measures a throwaway parentless row with one-line texts and a chevron; it is built on every
    // call and destroyed on return.
    const ListRow row(QStringLiteral("Ag"), QStringLiteral("Ag"), Trailing::Chevron);
    return row.sizeHint().height();
}

void ListRow::alignWithRowTexts(QWidget* widget)
{
    // The same on both sides, so it holds in right-to-left layouts too.
    widget->setContentsMargins(kInset, 0, kInset, 0);
}

void ListRow::setTitle(const QString& title)
{
    m_title->setText(title);
}

QString ListRow::title() const
{
    return m_title->text();
}

void ListRow::setSubtitle(const QString& subtitle)
{
    m_subtitleText = subtitle;
    // An empty subtitle is hidden so that it takes no height in the text column.
    m_subtitle->setVisible(!subtitle.isEmpty());
    elideSubtitle();
}

QString ListRow::subtitle() const
{
    return m_subtitleText;
}

void ListRow::setSubtitleSingleLine(bool on)
{
    m_singleLine = on;
    m_subtitle->setWordWrap(!on);
    elideSubtitle();
}

void ListRow::elideSubtitle()
{
    if (!m_singleLine) {
        m_subtitle->setText(m_subtitleText);
        return;
    }
    // Before layout the label's width can be tiny or zero; the 20-pixel floor still gives
    // elidedText a usable width. The tooltip keeps the whole text.
    const int available = std::max(20, m_subtitle->width());
    m_subtitle->setText(m_subtitle->fontMetrics().elidedText(m_subtitleText, Qt::ElideRight, available));
    m_subtitle->setToolTip(m_subtitleText);
}

void ListRow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The elided text depends on the label's width, so it is cut again at each new size.
    if (m_singleLine) elideSubtitle();
}

void ListRow::setLeadingIcon(const QString& name)
{
    // Created on the first call and inserted at index 0, ahead of the texts; later calls only
    // change the icon's name.
    if (!m_leading) {
        m_leading = new IconView(name, 24, this);
        m_row->insertWidget(0, m_leading, 0, Qt::AlignVCenter);
    }
    m_leading->setName(name);
}

void ListRow::setTrailing(Trailing trailing)
{
    m_trailing = trailing;
    m_chevron->setVisible(trailing == Trailing::Chevron);
    m_switch->setVisible(trailing == Trailing::Switch);
    m_ring->setVisible(trailing == Trailing::Ring);
    m_dropDown->setVisible(trailing == Trailing::DropDown);
    m_check->setVisible(trailing == Trailing::Check);
    if (trailing == Trailing::Check) m_check->setColorRole(QPalette::Highlight);
}

void ListRow::setChecked(bool on)
{
    // Blocking the switch's signals keeps a programmatic change from emitting the row's toggled,
    // which only user taps then emit.
    const QSignalBlocker block(m_switch);
    m_switch->setChecked(on);
}

bool ListRow::isChecked() const
{
    return m_switch->isChecked();
}

void ListRow::activate()
{
    if (!isEnabled()) return;
    if (m_trailing == Trailing::Switch) {
        // On a switch row a tap never emits clicked; a disabled switch simply ignores it.
        if (m_switch->isEnabled()) m_switch->click();
        return;
    }
    if (m_trailing == Trailing::DropDown) {
        m_dropDown->showPopup();
        return;
    }
    emit clicked();
}

void ListRow::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    // A press only marks the row; activation waits for a release inside it.
    m_pressed = true;
    update();
}

void ListRow::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !m_pressed) return QWidget::mouseReleaseEvent(event);
    m_pressed = false;
    update();
    // Releasing outside the row cancels the tap, as with a button.
    if (rect().contains(event->position().toPoint())) activate();
}

void ListRow::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) {
        activate();
        return;
    }
    QWidget::keyPressEvent(event);
}

void ListRow::enterEvent(QEnterEvent* event)
{
    m_hover = true;
    update();
    QWidget::enterEvent(event);
}

void ListRow::leaveEvent(QEvent* event)
{
    m_hover = false;
    // Leaving clears the pressed look together with the hover.
    m_pressed = false;
    update();
    QWidget::leaveEvent(event);
}

void ListRow::paintEvent(QPaintEvent*)
{
    // At rest nothing is drawn. A pressed row is tinted with 10% of the text colour; hover or
    // visible focus alone gives 5%.
    if (!m_hover && !m_pressed && !focusVisible(this)) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 10, 10);
    const QColor text = palette().color(QPalette::WindowText);
    p.fillPath(path, AppTheme::withAlpha(text, m_pressed ? 0.10 : 0.05));
}

} // namespace ostrel
