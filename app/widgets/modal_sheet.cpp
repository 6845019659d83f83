#include "widgets/modal_sheet.h"

#include "widgets/snack_host.h"

#include "theme/theme_application.h"
#include "widgets/app_style.h"
#include "widgets/kit_blocks.h"
#include "widgets/page_scaffold.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace ostrel {

namespace {
QWidget* hostWindow(QWidget* context)
{
    return context ? context->window() : nullptr;
}

// The window's snack bar, wherever it stands in the window.
SnackHost* snacksOf(QWidget* layer)
{
    return layer ? layer->window()->findChild<SnackHost*>() : nullptr;
}

// The sheet's panel: draws its background and border with rounded top corners in its own theme.
class SheetPanel : public QWidget {
public:
    SheetPanel(QWidget* parent, qreal radius) : QWidget(parent), m_radius(radius) {}
    AppTheme theme;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const BottomSheetStyle& s = theme.bottomSheet;
        const qreal half = s.borderWidth / 2.0;
        const QRectF r = QRectF(rect()).adjusted(half, half, -half, 0);
        QPainterPath path;
        const qreal t = m_radius;
        path.moveTo(r.left(), r.bottom() + 1);
        path.lineTo(r.left(), r.top() + t);
        path.arcTo(QRectF(r.left(), r.top(), 2 * t, 2 * t), 180, -90);
        path.lineTo(r.right() - t, r.top());
        path.arcTo(QRectF(r.right() - 2 * t, r.top(), 2 * t, 2 * t), 90, -90);
        path.lineTo(r.right(), r.bottom() + 1);
        p.fillPath(path, s.modalBackground);
        p.setPen(QPen(s.borderColor, s.borderWidth));
        p.drawPath(path);
    }

private:
    qreal m_radius;
};

class DragHandle : public QWidget {
public:
    explicit DragHandle(QWidget* parent) : QWidget(parent)
    {
        setFixedHeight(Space::steps(5.5));
        setCursor(Qt::OpenHandCursor);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF bar(width() / 2.0 - 16, Space::steps(2.5), 32, 4);
        p.setPen(Qt::NoPen);
        p.setBrush(AppTheme::withAlpha(palette().color(QPalette::WindowText), 0.4));
        p.drawRoundedRect(bar, 2, 2);
    }
};

class DialogPanel : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        const AppTheme& theme = AppTheme::current();
        paintRoundedPanel(this, AppDialog::surfaceColor(theme), theme.bottomSheet.borderColor, 28);
    }
};
} // namespace

ModalOverlay::ModalOverlay(QWidget* context, bool dismissible)
    : QWidget(hostWindow(context)),
      m_dismissible(dismissible)
{
    setObjectName(QStringLiteral("modalOverlay"));
    setAttribute(Qt::WA_NoMousePropagation);
    setFocusPolicy(Qt::StrongFocus);
    if (parentWidget()) parentWidget()->installEventFilter(this);
    m_panel = nullptr;
}

ModalOverlay::~ModalOverlay()
{
    m_result.complete(QVariant());
}

void ModalOverlay::open()
{
    m_focusBefore = QApplication::focusWidget();
    if (parentWidget()) setGeometry(parentWidget()->rect());
    layoutPanel();
    show();
    raise();
    setFocus(Qt::PopupFocusReason);
    if (SnackHost* snacks = snacksOf(parentWidget())) snacks->followModals();
}

void ModalOverlay::close(const QVariant& value)
{
    if (m_closed) return;
    m_closed = true;
    const QWidget* focused = QApplication::focusWidget();
    const bool hadFocus = !focused || focused == this || isAncestorOf(focused);
    hide();
    // The keyboard goes back to where it was, so that a sheet under this one (a sheet opened from a sheet)
    // still closes with Escape.
    if (hadFocus) {
        if (m_focusBefore && m_focusBefore->isVisible() && m_focusBefore->isEnabled())
            m_focusBefore->setFocus(Qt::PopupFocusReason);
        else if (const QList<ModalOverlay*> below = openIn(parentWidget()); !below.isEmpty())
            below.last()->setFocus(Qt::PopupFocusReason);
    }
    if (SnackHost* snacks = snacksOf(parentWidget())) snacks->followModals();
    emit closed(value);
    m_result.complete(value);
    deleteLater();
}

ModalOverlay* ModalOverlay::of(const QWidget* widget)
{
    for (const QWidget* w = widget; w; w = w->parentWidget())
        if (auto* overlay = qobject_cast<ModalOverlay*>(const_cast<QWidget*>(w))) return overlay;
    return nullptr;
}

bool ModalOverlay::closeFrom(const QWidget* widget, const QVariant& value)
{
    ModalOverlay* overlay = of(widget);
    if (!overlay) return false;
    overlay->close(value);
    return true;
}

QList<ModalOverlay*> ModalOverlay::openIn(const QWidget* window)
{
    QList<ModalOverlay*> out;
    if (!window) return out;
    for (ModalOverlay* o : window->findChildren<ModalOverlay*>(Qt::FindDirectChildrenOnly))
        if (!o->isClosed()) out << o;
    return out;
}

bool ModalOverlay::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize && !m_closed) {
        setGeometry(parentWidget()->rect());
        layoutPanel();
    }
    return QWidget::eventFilter(watched, event);
}

void ModalOverlay::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), QColor::fromRgbF(0, 0, 0, m_scrimOpacity));
}

void ModalOverlay::mousePressEvent(QMouseEvent* event)
{
    if (m_panel && m_panel->geometry().contains(event->position().toPoint())) return;
    if (m_dismissible) close();
}

void ModalOverlay::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        if (m_dismissible) close();
        return;
    }
    QWidget::keyPressEvent(event);
}

// --- BottomSheet

BottomSheet::BottomSheet(QWidget* context, QWidget* content, const Options& options)
    : ModalOverlay(context, options.dismissible),
      m_options(options),
      m_content(content)
{
    setObjectName(QStringLiteral("bottomSheet"));
    auto* panel = new SheetPanel(this, options.topRadius);
    panel->setObjectName(QStringLiteral("bottomSheetPanel"));
    m_panel = panel;
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(0, options.showDragHandle ? 0 : Space::sm, 0, 0);
    column->setSpacing(0);
    if (options.showDragHandle) {
        m_handle = new DragHandle(panel);
        column->addWidget(m_handle);
    }
    m_scroll = new QScrollArea(panel);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The panel paints the sheet; nothing inside may cover it with the page colour.
    PageScaffold::makeTransparent(m_scroll);
    content->setAutoFillBackground(false);
    if (QWidget* actions = content->findChild<QWidget*>(QStringLiteral("sheetActions"), Qt::FindDirectChildrenOnly)) {
        const QMargins margins = content->layout() ? content->layout()->contentsMargins() : QMargins();
        if (content->layout()) content->layout()->removeWidget(actions);
        m_actions = new QWidget(panel);
        m_actions->setObjectName(QStringLiteral("bottomSheetActions"));
        auto* footer = new QVBoxLayout(m_actions);
        footer->setContentsMargins(margins.left(), Space::sm, margins.right(), margins.bottom());
        actions->setParent(m_actions);
        footer->addWidget(actions);
    }
    m_scroll->setWidget(content);
    column->addWidget(m_scroll, 1);
    if (m_actions) column->addWidget(m_actions);
    panel->installEventFilter(this);
    // The content's size settles once the style has polished it (buttons gain their padding): the panel
    // follows, so it never shows a scroll bar for a few pixels.
    content->installEventFilter(this);
    if (m_handle) m_handle->installEventFilter(this);
    setTheme(options.theme ? *options.theme : AppTheme::current());
}

BottomSheet* BottomSheet::open(QWidget* context, QWidget* content, const Options& options)
{
    auto* sheet = new BottomSheet(context, content, options);
    sheet->ModalOverlay::open();
    return sheet;
}

QCoro::Task<QVariant> BottomSheet::show(QWidget* context, QWidget* content, Options options)
{
    BottomSheet* sheet = open(context, content, options);
    co_return co_await sheet->result();
}

void BottomSheet::setTheme(const AppTheme& theme)
{
    auto* panel = static_cast<SheetPanel*>(m_panel);
    panel->theme = theme;
    panel->setPalette(ThemeApplication::palette(theme));
    panel->update();
}

void BottomSheet::changeEvent(QEvent* event)
{
    ModalOverlay::changeEvent(event);
    // A sheet open while the theme changes follows it, unless it was opened in a theme of its own.
    // After the change has reached every widget (and the style sheet's polish), so that the panel's palette
    // is the last word.
    if (event->type() == QEvent::PaletteChange && !m_options.theme && !isClosed()) {
        QPointer<BottomSheet> self(this);
        QTimer::singleShot(0, this, [self]() {
            if (self && !self->isClosed()) self->setTheme(AppTheme::current());
        });
    }
}

const AppTheme& BottomSheet::theme() const
{
    return static_cast<SheetPanel*>(m_panel)->theme;
}

void BottomSheet::layoutPanel()
{
    if (!parentWidget()) return;
    const int windowW = width();
    const int windowH = height();
    const int panelW = std::min(windowW, 640);
    // The actions below the scrolling part count as part of the sheet's head room.
    const int handleH = (m_handle ? m_handle->height() : Space::sm) + (m_actions ? m_actions->sizeHint().height() : 0);
    // Content that wraps its text is measured at the panel's width only: its minimum size hint is its
    // height at the narrowest width (every word on a line), and the panel would hand that extra height
    // out as gaps, below a wrapped heading first.
    const int contentH = m_content->hasHeightForWidth()
        ? std::max(m_content->heightForWidth(panelW), m_content->minimumHeight())
        : std::max({m_content->sizeHint().height(), m_content->minimumSizeHint().height(), m_content->minimumHeight()});
    const int maxH = m_options.maxHeightFraction ? qRound(windowH * *m_options.maxHeightFraction)
        : m_options.scrollControlled             ? windowH - Space::xl
                                                 : windowH * 9 / 16;
    const int wanted = m_options.fillMaxHeight && m_options.maxHeightFraction ? maxH : contentH + handleH;
    const int panelH = std::clamp(wanted, handleH + 1, std::max(handleH + 1, maxH));
    // Content the panel holds whole never scrolls. Left to itself, a scroll area that once needed its bar
    // (as while the panel was first laid out) keeps it when the narrower width makes a line wrap.
    m_scroll->setVerticalScrollBarPolicy(contentH + handleH <= panelH ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
    m_panel->setGeometry((windowW - panelW) / 2, windowH - panelH + m_drag, panelW, panelH);
}

bool BottomSheet::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_content && event->type() == QEvent::LayoutRequest && !isClosed()) layoutPanel();
    if (watched == m_panel || watched == m_handle) {
        switch (event->type()) {
        case QEvent::MouseButtonPress: {
            auto* me = static_cast<QMouseEvent*>(event);
            if (me->button() == Qt::LeftButton) m_pressY = qRound(me->globalPosition().y());
            return true;
        }
        case QEvent::MouseMove: {
            if (!m_pressY) break;
            auto* me = static_cast<QMouseEvent*>(event);
            m_drag = std::max(0, qRound(me->globalPosition().y()) - *m_pressY);
            layoutPanel();
            return true;
        }
        case QEvent::MouseButtonRelease: {
            if (!m_pressY) break;
            m_pressY.reset();
            // Past a third of its height (or 80 pixels) the sheet goes; otherwise it settles back.
            const bool dismiss = m_dismissible && (m_drag > m_panel->height() / 3 || m_drag > 80);
            m_drag = 0;
            if (dismiss) {
                close();
            } else {
                layoutPanel();
            }
            return true;
        }
        default:
            break;
        }
    }
    return ModalOverlay::eventFilter(watched, event);
}

// --- AppDialog

AppDialog::AppDialog(QWidget* context, const QString& title, QWidget* content, const QList<Action>& actions)
    : ModalOverlay(context, true),
      m_content(content)
{
    setObjectName(QStringLiteral("appDialog"));
    m_panel = new DialogPanel(this);
    m_panel->setObjectName(QStringLiteral("appDialogPanel"));
    auto* column = new QVBoxLayout(m_panel);
    column->setContentsMargins(Space::xl, Space::xl, Space::xl, Space::lg);
    column->setSpacing(Space::lg);
    // Bold, as the headings of sheets are.
    auto* heading = AppText::label(title, TextStyle::HeadlineSmall, m_panel, 1.0, QFont::Bold);
    heading->setWordWrap(true);
    // Without a title the content draws its own heading.
    heading->setVisible(!title.isEmpty());
    column->addWidget(heading);
    if (content) column->addWidget(content);
    auto* row = new QHBoxLayout();
    row->setSpacing(Space::sm);
    row->addStretch(1);
    for (const Action& action : actions) {
        auto* button = new TextButton(action.label, m_panel);
        // The confirming action comes last and stands apart from the ones that only close.
        button->setEmphasized(&action == &actions.last() && actions.size() > 1);
        const QVariant value = action.value;
        const auto pressed = action.onPressed;
        connect(button, &TextButton::clicked, this, [this, value, pressed]() {
            if (pressed) pressed();
            close(value);
        });
        row->addWidget(button);
    }
    column->addLayout(row);
}

AppDialog* AppDialog::open(QWidget* context, const QString& title, QWidget* content, const QList<Action>& actions)
{
    auto* dialog = new AppDialog(context, title, content, actions);
    dialog->ModalOverlay::open();
    return dialog;
}

QCoro::Task<QVariant> AppDialog::show(QWidget* context, const QString& title, QWidget* content, QList<Action> actions)
{
    AppDialog* dialog = open(context, title, content, actions);
    co_return co_await dialog->result();
}

QColor AppDialog::surfaceColor(const AppTheme& theme)
{
    const QColor sheet = theme.bottomSheet.modalBackground;
    if (theme.brightness != ThemeBrightness::Dark) return sheet;
    const QColor ink = theme.colorScheme.onSurface;
    const auto mix = [](int a, int b) { return qRound(a + (b - a) * 0.08); };
    return QColor(mix(sheet.red(), ink.red()), mix(sheet.green(), ink.green()), mix(sheet.blue(), ink.blue()));
}

void AppDialog::setMaximumPanelWidth(int width)
{
    m_maxPanelWidth = std::max(280, width);
    layoutPanel();
}

void AppDialog::layoutPanel()
{
    const int w = std::clamp(width() - 2 * Space::xxl - Space::lg, 280, m_maxPanelWidth);
    const int h = std::min(
        m_panel->layout()->heightForWidth(w) > 0 ? m_panel->layout()->heightForWidth(w) : m_panel->sizeHint().height(),
        height() - 2 * Space::xl);
    m_panel->setGeometry((width() - w) / 2, (height() - h) / 2, w, h);
}

// --- Slider sheet

namespace {
// Drawn by the kit rather than a style sheet: a sheet may be drawn in another theme than the one in force,
// and a style sheet's handle margin cut the round handle in a short slider.
class AppSlider : public QSlider {
public:
    explicit AppSlider(QWidget* parent) : QSlider(Qt::Horizontal, parent)
    {
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // A step is one division, for Page Up/Down as for the arrows (Qt's page is ten).
        setPageStep(singleStep());
    }

    QSize sizeHint() const override { return {200, kHandle + 2 * Space::xs}; }
    QSize minimumSizeHint() const override { return {kHandle * 2, kHandle + 2 * Space::xs}; }

protected:
    // A press on the track takes the handle to the division nearest the point (Qt's default moves a page
    // toward it) and drags it from there, measured on the track as it is painted.
    void mousePressEvent(QMouseEvent* event) override
    {
        if (event->button() != Qt::LeftButton || maximum() <= minimum()) {
            QSlider::mousePressEvent(event);
            return;
        }
        event->accept();
        setSliderDown(true);
        setSliderPosition(divisionAt(event->position().x()));
    }

    void mouseMoveEvent(QMouseEvent* event) override
    {
        if (!isSliderDown()) {
            QSlider::mouseMoveEvent(event);
            return;
        }
        event->accept();
        setSliderPosition(divisionAt(event->position().x()));
    }

    void mouseReleaseEvent(QMouseEvent* event) override
    {
        if (!isSliderDown() || event->button() != Qt::LeftButton) {
            QSlider::mouseReleaseEvent(event);
            return;
        }
        event->accept();
        setSliderDown(false);
    }

    void paintEvent(QPaintEvent*) override
    {
        QStyleOptionSlider option;
        initStyleOption(&option);
        const qreal half = kHandle / 2.0;
        const qreal cy = height() / 2.0;
        const qreal cx = half
            + QStyle::sliderPositionFromValue(
                minimum(), maximum(), sliderPosition(), std::max(0, width() - kHandle), option.upsideDown);
        const QColor primary = palette().color(QPalette::Highlight);
        const QColor ink = palette().color(QPalette::WindowText);
        const qreal dim = isEnabled() ? 1.0 : 0.38;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        const QRectF track(half, cy - kTrack / 2.0, width() - 2 * half, kTrack);
        p.setBrush(AppTheme::withAlpha(ink, kInactiveTrackOpacity * dim));
        p.drawRoundedRect(track, kTrack / 2.0, kTrack / 2.0);
        // The filled part runs from the minimum's side, which is the right in a right-to-left layout.
        const QRectF filled = option.upsideDown ? QRectF(QPointF(cx, track.top()), track.bottomRight())
                                                : QRectF(track.topLeft(), QPointF(cx, track.bottom()));
        p.setBrush(AppTheme::withAlpha(primary, dim));
        p.drawRoundedRect(filled, kTrack / 2.0, kTrack / 2.0);
        p.drawEllipse(QPointF(cx, cy), half, half);
        if (focusVisible(this)) {
            p.setBrush(Qt::NoBrush);
            p.setPen(QPen(AppTheme::withAlpha(primary, 0.3), 4));
            p.drawEllipse(QPointF(cx, cy), half + 1, half + 1);
        }
    }

private:
    int divisionAt(qreal x) const
    {
        const qreal span = std::max(1, width() - kHandle);
        qreal along = std::clamp((x - kHandle / 2.0) / span, 0.0, 1.0);
        if (isRightToLeft() != invertedAppearance()) along = 1.0 - along;
        const int step = std::max(1, singleStep());
        const qreal divisions = static_cast<qreal>(maximum() - minimum()) / step;
        return std::min(maximum(), minimum() + qRound(along * divisions) * step);
    }

    static constexpr int kHandle = 20;
    static constexpr int kTrack = 4;
};
} // namespace

QSlider* createAppSlider(QWidget* parent)
{
    return new AppSlider(parent);
}

BottomSheet* openSliderSheet(QWidget* context, const SliderSheetSpec& spec)
{
    auto* body = new QWidget();
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(Space::xl, Space::sm, Space::xl, Space::xl);
    column->setSpacing(Space::md);
    auto* title = AppText::label(spec.title, TextStyle::TitleLarge, body, 1.0, QFont::Bold);
    title->setWordWrap(true);
    column->addWidget(title);
    if (!spec.subtitle.isEmpty()) {
        auto* subtitle = AppText::label(spec.subtitle, TextStyle::BodyMedium, body, 0.72);
        subtitle->setWordWrap(true);
        column->addWidget(subtitle);
    }
    auto* value = AppText::label(QString(), TextStyle::DisplaySmall, body, 1.0, QFont::Bold);
    value->setObjectName(QStringLiteral("sliderValue"));
    value->setAlignment(Qt::AlignCenter);
    column->addWidget(value);

    const int steps = spec.divisions > 0 ? spec.divisions : 1000;
    const double span = spec.max - spec.min;
    auto* slider = createAppSlider(body);
    slider->setObjectName(QStringLiteral("sliderSheetSlider"));
    slider->setRange(0, steps);
    const auto toValue = [spec, steps, span](int position) { return spec.min + span * position / steps; };
    const double start = std::clamp(spec.initial, spec.min, spec.max);
    // The value may lie between divisions (a goal of 1.5 hours): it is kept until the slider moves.
    auto picked = std::make_shared<double>(start);
    slider->setValue(span > 0 ? qRound((start - spec.min) / span * steps) : 0);
    const auto label = spec.valueLabel ? spec.valueLabel : [](double v) { return QString::number(v); };
    value->setText(label(*picked));
    QObject::connect(slider, &QSlider::valueChanged, body, [=](int position) {
        *picked = toValue(position);
        value->setText(label(*picked));
    });
    column->addWidget(slider);

    auto* buttons = new QHBoxLayout();
    auto* cancel = new TextButton(spec.cancelLabel, body);
    cancel->setObjectName(QStringLiteral("sliderSheetCancel"));
    auto* confirm = new QPushButton(spec.confirmLabel, body);
    confirm->setObjectName(QStringLiteral("sliderSheetConfirm"));
    confirm->setProperty("outlined", true);
    confirm->setCursor(Qt::PointingHandCursor);
    AppText::apply(confirm, TextStyle::LabelLarge);
    buttons->addWidget(cancel);
    buttons->addStretch(1);
    buttons->addWidget(confirm);
    column->addLayout(buttons);

    BottomSheet::Options options;
    options.scrollControlled = true;
    options.topRadius = 28;
    BottomSheet* sheet = BottomSheet::open(context, body, options);
    const auto onButton = spec.onButton;
    QObject::connect(cancel, &TextButton::clicked, sheet, [sheet, onButton]() {
        if (onButton) onButton();
        sheet->close();
    });
    QObject::connect(confirm, &QPushButton::clicked, sheet, [sheet, onButton, picked]() {
        if (onButton) onButton();
        sheet->close(*picked);
    });
    return sheet;
}

QCoro::Task<std::optional<double>> showSliderSheet(QWidget* context, SliderSheetSpec spec)
{
    BottomSheet* sheet = openSliderSheet(context, spec);
    const QVariant result = co_await sheet->result();
    if (!result.isValid()) co_return std::nullopt;
    co_return result.toDouble();
}

} // namespace ostrel
