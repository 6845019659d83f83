/*
 * Builds the onboarding flow's widgets and the small helpers behind them. Free functions in the
 * Onboarding namespace clamp and normalise answers, pick themes and preview apps and shape the
 * profile request body, and the widgets use them for their texts. The animations step through
 * MotionTween, which calls a callback with progress from 0 to 1 measured on the clock's monotonic
 * time; entrance effects, tiles, pills and the page view start tweens and mix colours or positions
 * from that value. The display-mode selector ties its mode tiles to a live preview and rebuilds
 * both whenever the launcher store signals a change. The page view owns its pages, showing the
 * current one and sliding two of them during a change.
 */
#include "screens/onboarding/onboarding_components.h"

#include "core/json_read.h"
#include "l10n/app_i18n.h"
#include "services/features/ostrel_notification_personalization_profile.h"
#include "services/launcher/launcher_runtime_store.h"
#include "theme/app_palettes.h"
#include "theme/app_theme.h"
#include "theme/app_theme_catalog.h"
#include "widgets/app_icons.h"
#include "widgets/app_style.h"
#include "widgets/flow_layout.h"
#include "widgets/kit_blocks.h"
#include "widgets/visual_effects.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QResizeEvent>
#include <QVBoxLayout>
#include <algorithm>

// Q_INIT_RESOURCE cannot be used inside a namespace, so this wrapper sits at global scope and is
// called before the logo is read from the resource.
static void initOnboardingResources()
{
    Q_INIT_RESOURCE(onboarding);
}

namespace ostrel {

namespace {

// Frame interval of about 60 per second; a tween shorter than this waits only its own length
// before its first frame.
constexpr qint64 kTweenFrameMs = 16;
constexpr qint64 kModeTileMs = 150;
constexpr qint64 kPillMs = 160;
constexpr qint64 kFocusCardMs = 300;
constexpr int kTintedSquare = 36;
constexpr int kModePreviewIcon = 28;
constexpr int kPreviewRowIcon = 52;
constexpr int kPreviewFallbackIcon = 40;

// The order here is the order the selector builds its tiles, and
// AppDisplayModeSelector::setContent pairs its texts with tiles by this index.
const QStringList& displayModes()
{
    static const QStringList modes{QStringLiteral("text"), QStringLiteral("tile"), QStringLiteral("grayscale")};
    return modes;
}

QColor mix(const QColor& a, const QColor& b, qreal t)
{
    return QColor::fromRgbF(a.redF() + (b.redF() - a.redF()) * t, a.greenF() + (b.greenF() - a.greenF()) * t,
        a.blueF() + (b.blueF() - a.blueF()) * t, a.alphaF() + (b.alphaF() - a.alphaF()) * t);
}

// An icon on a rounded square in the tutorial palette's icon fill.
class TintedIcon : public QWidget {
public:
    TintedIcon(const QString& icon, int side, QWidget* parent) : QWidget(parent), m_icon(icon), m_side(side)
    {
        setFixedSize(side, side);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const AppTheme& theme = AppTheme::current();
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), Space::steps(2.5), Space::steps(2.5));
        p.fillPath(path, AppTutorialPalette::iconFill(theme));
        // The icon takes five ninths of the square: a 36 px side gives a 20 px icon with 8 px
        // around it.
        const int icon = m_side * 5 / 9;
        p.drawPixmap((m_side - icon) / 2, (m_side - icon) / 2,
            AppIcons::pixmap(m_icon, icon, AppTutorialPalette::icon(theme), false, devicePixelRatioF()));
    }

private:
    QString m_icon;
    int m_side;
};

// An image from bytes at a fixed size, drawn gray when asked; the apps icon when there are no bytes.
class AppIconImage : public QWidget {
public:
    AppIconImage(int side, int fallbackSide, QWidget* parent) : QWidget(parent), m_side(side), m_fallback(fallbackSide)
    {
        setFixedSize(side, side);
    }
    void setImage(const std::optional<QByteArray>& bytes, bool gray)
    {
        // Bytes that fail to decode leave a null image, so they fall back to the apps icon just
        // like absent bytes; the gray conversion runs only on a decoded image.
        m_image = bytes ? QImage::fromData(*bytes) : QImage();
        if (!m_image.isNull() && gray) m_image = toGrayscale(m_image);
        update();
    }
    bool hasImage() const { return !m_image.isNull(); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        if (!m_image.isNull()) {
            p.drawImage(QRect(0, 0, m_side, m_side), m_image);
            return;
        }
        const QColor ink = AppTheme::withAlpha(palette().color(QPalette::WindowText), 0.7);
        // The fallback is centred in the square: a 52 px widget with a 40 px fallback draws it 6
        // px in from each edge.
        p.drawPixmap((m_side - m_fallback) / 2, (m_side - m_fallback) / 2,
            AppIcons::pixmap(QStringLiteral("apps"), m_fallback, ink, false, devicePixelRatioF()));
    }

private:
    int m_side;
    int m_fallback;
    QImage m_image;
};

// A button made of other widgets: its size follows its layout, so wrapped labels inside it keep their lines.
class LayoutButton : public QAbstractButton {
public:
    using QAbstractButton::QAbstractButton;
    // Sizes come from the layout so the wrapped labels' height-for-width reaches the parent
    // layout; without a layout the plain button sizes apply.
    QSize sizeHint() const override { return layout() ? layout()->sizeHint() : QAbstractButton::sizeHint(); }
    QSize minimumSizeHint() const override { return layout() ? layout()->minimumSize() : QSize(); }
    bool hasHeightForWidth() const override { return layout() && layout()->hasHeightForWidth(); }
    int heightForWidth(int width) const override { return layout()->totalHeightForWidth(width); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        // Draws only a focus ring; the child widgets paint the content and there is no background,
        // so nothing is drawn unless focus is visible.
        if (!focusVisible(this)) return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(AppTheme::withAlpha(palette().color(QPalette::Highlight), 0.8), 2));
        p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), Space::sm, Space::sm);
    }
};

QFrame* divider(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setProperty("divider", true);
    return line;
}

} // namespace

// ---- Logic

namespace Onboarding {

QString stepLabel(int pageIndex)
{
    // Page indices start at 0 but the label counts from 1: page 0 reads as step 1 of kStepCount.
    return QStringLiteral("%1 %2/%3").arg(t("step")).arg(pageIndex + 1).arg(kStepCount);
}

int clampPage(qint64 page)
{
    // Takes a 64-bit value so stored numbers are clamped before narrowing to int: -3 becomes 0 and
    // a huge value becomes kFinalPage.
    return static_cast<int>(std::clamp<qint64>(page, 0, kFinalPage));
}

int clampHour(qint64 hour)
{
    return static_cast<int>(std::clamp<qint64>(hour, 0, 23));
}

int clampTimezoneOffset(qint64 minutes)
{
    // At most one day either way, -1440 to 1440 minutes.
    return static_cast<int>(std::clamp<qint64>(minutes, -1440, 1440));
}

int deviceTimezoneOffsetMinutes()
{
    // The offset is read for the current instant of the app clock.
    return clampTimezoneOffset(CalendarTime::utcOffsetMinutes(Clock::instance().nowMs()));
}

QString safeAppDisplayMode(const QString& mode)
{
    const QString value = mode.trimmed().toLower();
    // Input is trimmed and lowercased, so " Text " becomes "text"; anything not listed, including
    // empty, becomes "tile".
    return displayModes().contains(value) ? value : QStringLiteral("tile");
}

QStringList themeSpecsForMode(bool dark)
{
    QStringList ids;
    for (const AppThemeSpec& spec : AppThemeCatalog::specs()) {
        const bool sunny = spec.id == QLatin1String("sunny_day");
        // Dark mode lists every spec except sunny_day; light mode lists only sunny_day and mono,
        // in catalog order.
        if (dark ? !sunny : (sunny || spec.id == QLatin1String("mono"))) ids << spec.id;
    }
    return ids;
}

QString safeThemePresetForMode(const QString& id, bool dark)
{
    return AppThemeCatalog::safeThemePresetForMode(id, dark);
}

ThemeCardModel themeCard(bool dark, const QString& preset)
{
    ThemeCardModel card;
    card.shownPreset = safeThemePresetForMode(preset, dark);
    card.modeText = dark ? t("dark_mode") : t("light_mode");
    card.presets = themeSpecsForMode(dark);
    // The nebula row is hidden only for sunny_day, can be switched only in dark mode, and in light
    // mode explains that it is dark-only.
    card.nebulaVisible = card.shownPreset != QLatin1String("sunny_day");
    card.nebulaEnabled = dark;
    if (!dark)
        card.nebulaSubtitle = t("dark_mode_only");
    else
        card.nebulaSubtitle
            = card.shownPreset == QLatin1String("space_trial") ? t("nebula_glow_galaxy") : t("nebula_glow");
    return card;
}

QString languageNote(const QString& languageCode)
{
    QString name = languageCode.toUpper();
    // A code missing from the supported list shows uppercased, so "xx" reads "XX"; if a code
    // appears twice the last native name wins.
    for (const auto& [code, native] : AppI18n::supportedLanguages())
        if (code == languageCode) name = native;
    return AppI18n::tf(QStringLiteral("onboarding_system_language_note"), {{QStringLiteral("language"), name}});
}

QList<InstalledAppRow> previewAppsFrom(const QList<InstalledAppRow>& rows)
{
    QList<InstalledAppRow> out;
    for (const InstalledAppRow& row : rows) {
        const QString alias = JsonRead::textForm(row.value(QStringLiteral("alias"))).trimmed();
        const QString name = JsonRead::textForm(row.value(QStringLiteral("display_name"))).trimmed();
        // Rows with neither an alias nor a display name are skipped; at most three rows are kept,
        // in input order.
        if (alias.isEmpty() && name.isEmpty()) continue;
        out << InstalledAppRow(row);
        if (out.size() == 3) break;
    }
    return out;
}

QString previewAppName(const InstalledAppRow& row)
{
    // Tries alias, then display_name, then name, taking the first that is not blank after
    // trimming; "App" when all are blank.
    for (const char* key : {"alias", "display_name", "name"}) {
        const QString value = JsonRead::textForm(row.value(QLatin1String(key))).trimmed();
        if (!value.isEmpty()) return value;
    }
    return QStringLiteral("App");
}

std::optional<QByteArray> previewAppIconBytes(const InstalledAppRow& row)
{
    // The launcher store's cached icon wins; otherwise the row's base64 field is decoded, any
    // invalid character aborts the decode, and an empty result counts as no icon.
    if (std::optional<QByteArray> cached = LauncherRuntimeStore::instance().iconBytesForApp(row)) return cached;
    const QByteArray encoded = JsonRead::textForm(row.value(QStringLiteral("icon_base64"))).trimmed().toLatin1();
    if (encoded.isEmpty()) return std::nullopt;
    const auto decoded = QByteArray::fromBase64Encoding(encoded, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.isEmpty()) return std::nullopt;
    return decoded.decoded;
}

QList<Option> ageBandOptions()
{
    // The age ranges are appended untranslated to the translated band names; prefer_not_say has no
    // range.
    return {{QStringLiteral("teen"), t("nudge_age_teen") + QStringLiteral(" (13-19)")},
        {QStringLiteral("young_adult"), t("nudge_age_young_adult") + QStringLiteral(" (20-29)")},
        {QStringLiteral("adult"), t("nudge_age_adult") + QStringLiteral(" (30-44)")},
        {QStringLiteral("mature"), t("nudge_age_mature") + QStringLiteral(" (45-59)")},
        {QStringLiteral("senior"), t("nudge_age_senior") + QStringLiteral(" (60+)")},
        {QStringLiteral("prefer_not_say"), t("nudge_age_prefer_not_say")}};
}

QList<Option> professionOptions()
{
    QList<Option> options;
    for (const QString& id : OstrelNotificationPersonalizationProfile::allowedProfessions())
        options.append({id, AppI18n::t(QStringLiteral("nudge_profession_") + id)});
    return options;
}

QList<Option> shiftOptions()
{
    QList<Option> options;
    for (const QString& id : OstrelNotificationPersonalizationProfile::allowedShiftTypes())
        options.append({id, AppI18n::t(QStringLiteral("nudge_shift_") + id)});
    return options;
}

// An id not in the list, including an empty one, yields the first option's label; an empty list
// yields an empty string.
QString selectedOptionLabel(const QList<Option>& options, const QString& id)
{
    for (const Option& option : options)
        if (option.id == id) return option.label;
    return options.isEmpty() ? QString() : options.first().label;
}

NudgeProfileAnswers normalizedNudgeProfile(const NudgeProfileAnswers& answers)
{
    using Profile = OstrelNotificationPersonalizationProfile;
    NudgeProfileAnswers out;
    // Ids outside the allowed lists are dropped, leaving that field as a fresh NudgeProfileAnswers
    // holds it.
    if (Profile::allowedAgeBands().contains(answers.ageBand)) out.ageBand = answers.ageBand;
    if (Profile::allowedProfessions().contains(answers.profession)) out.profession = answers.profession;
    if (Profile::allowedShiftTypes().contains(answers.shiftType)) out.shiftType = answers.shiftType;
    // Hours are clamped into 0 to 23, so 25 becomes 23 and -1 becomes 0.
    out.workStartHour = clampHour(answers.workStartHour);
    out.workEndHour = clampHour(answers.workEndHour);
    // The answer's own offset is always replaced by the device's current offset.
    out.timezoneOffsetMinutes = deviceTimezoneOffsetMinutes();
    return out;
}

QJsonObject profileBody(const NudgeProfileAnswers& answers)
{
    // Field names are the snake_case keys of the profile body; the values are taken as given, so
    // callers normalise first.
    return QJsonObject{{QStringLiteral("age_band"), answers.ageBand},
        {QStringLiteral("profession"), answers.profession}, {QStringLiteral("shift_type"), answers.shiftType},
        {QStringLiteral("work_start_hour"), answers.workStartHour},
        {QStringLiteral("work_end_hour"), answers.workEndHour},
        {QStringLiteral("timezone_offset_minutes"), answers.timezoneOffsetMinutes}};
}

qreal easeOutCubic(qreal t)
{
    // Fast start, slow finish: t of 0.5 gives 1 - 0.125 = 0.875.
    const qreal u = 1 - t;
    return 1 - u * u * u;
}

qreal easeInOut(qreal t)
{
    // Cubic on both halves, meeting at 0.5 when t is 0.5: t of 0.25 gives 0.0625 and t of 0.75
    // gives 0.9375.
    return t < 0.5 ? 4 * t * t * t : 1 - std::pow(-2 * t + 2, 3) / 2;
}

} // namespace Onboarding

// ---- Motion

void MotionTween::start(qint64 durationMs, std::function<void(qreal)> step)
{
    m_step = std::move(step);
    // At least 1 ms, so the progress division in tick never divides by zero.
    m_durationMs = std::max<qint64>(1, durationMs);
    m_startMs = Clock::instance().monotonicMs();
    // A new start replaces any pending frame and the stored step, so the callback of an
    // interrupted tween is never called again.
    m_timer.start(std::min(kTweenFrameMs, m_durationMs), [this]() { tick(); });
    const auto first = m_step;
    // The first step runs at once with 0 so the start state shows before the first frame; it is
    // called on a copy, as in tick.
    first(0);
}

void MotionTween::stop()
{
    // Only the pending frame is cancelled; no final step is delivered, so values stay where the
    // last step left them.
    m_timer.cancel();
}

void MotionTween::tick()
{
    // Progress comes from elapsed time, not frame count, so late frames catch up: with 150 ms, a
    // frame at 40 ms gives about 0.27, and at 145 ms the next wait is 5 ms.
    const qint64 elapsed = Clock::instance().monotonicMs() - m_startMs;
    const qreal progress = std::clamp(qreal(elapsed) / qreal(m_durationMs), qreal(0), qreal(1));
    // The last step falls exactly on the end.
    if (progress < 1) m_timer.start(std::min(kTweenFrameMs, m_durationMs - elapsed), [this]() { tick(); });
    // The step may delete the tween's owner; nothing of this object is touched after it.
    const auto step = m_step;
    step(progress);
}

FadeSlideEffect::FadeSlideEffect(qreal distance, QObject* parent) : QGraphicsEffect(parent), m_distance(distance)
{}

void FadeSlideEffect::setProgress(qreal progress)
{
    // Each change repaints through the effect, so the source is redrawn at the new offset and
    // opacity.
    m_progress = progress;
    update();
}

void FadeSlideEffect::draw(QPainter* painter)
{
    // From the source's picture in its own coordinates: drawing the source straight through a translated
    // painter places it wrongly when the window is drawn into a picture (a capture, the theme change's
    // cross-fade).
    QPoint offset;
    const QPixmap picture = sourcePixmap(Qt::LogicalCoordinates, &offset);
    painter->save();
    // Opacity multiplies the painter's own, so nested fades combine; the picture sits (1 -
    // progress) times the distance below: 24 px at progress 0.5 is 12 px down.
    painter->setOpacity(painter->opacity() * m_progress);
    painter->drawPixmap(QPointF(offset) + QPointF(0, (1 - m_progress) * m_distance), picture);
    painter->restore();
}

EntranceMotion* EntranceMotion::play(QWidget* widget, qint64 durationMs, qreal distance)
{
    // The motion is parented to the widget and deletes itself when done, so the returned pointer
    // is good only until then.
    return new EntranceMotion(widget, durationMs, distance);
}

EntranceMotion::EntranceMotion(QWidget* widget, qint64 durationMs, qreal distance) : QObject(widget), m_widget(widget)
{
    auto* effect = new FadeSlideEffect(distance, widget);
    m_effect = effect;
    widget->setGraphicsEffect(effect);
    m_tween.start(durationMs, [this](qreal t) {
        // Both pointers are tested before use, since the widget or its effect may be gone before
        // the tween ends.
        if (m_effect) m_effect->setProgress(Onboarding::easeOutCubic(t));
        if (t < 1) return;
        // The effect is removed only if it is still the one set here, so an effect set later by
        // other code is kept; removing it returns the widget to plain drawing.
        if (m_widget && m_widget->graphicsEffect() == m_effect) m_widget->setGraphicsEffect(nullptr);
        deleteLater();
    });
}

// ---- Intro

OnboardingLogo::OnboardingLogo(QWidget* parent) : QWidget(parent)
{
    // The resource must be registered before the image is read from it.
    initOnboardingResources();
    m_image = QImage(QStringLiteral(":/images/ostrel_logo.png"));
    setFixedSize(kBox, kBox);
}

void OnboardingLogo::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The grow runs only on the first show; later shows keep the full scale.
    if (m_started) return;
    m_started = true;
    m_tween.start(kGrowMs, [this](qreal t) {
        // Scale runs from 0.9 up to 1.0, eased.
        m_scale = 0.9 + 0.1 * Onboarding::easeOutCubic(t);
        update();
    });
}

void OnboardingLogo::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal inset = 6;
    // The box less a 6 px inset on each side, then scaled and centred: a 100 px box draws 88 px at
    // full scale and 79.2 px at the start.
    const qreal side = (kBox - 2 * inset) * m_scale;
    const QRectF target((width() - side) / 2, (height() - side) / 2, side, side);
    p.drawImage(target, m_image);
}

OnboardingFocusSetupCard::OnboardingFocusSetupCard(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("focusSetupCard"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* card = new AppCard(this, Space::lg, 16);
    card->useSubtleSurface();
    outer->addWidget(card);
    auto* head = new QHBoxLayout();
    head->setSpacing(Space::md);
    head->addWidget(new TintedIcon(QStringLiteral("flag"), kTintedSquare, card), 0, Qt::AlignTop);
    head->addWidget(
        AppText::wrapped(t("onboarding_focus_setup_title"), TextStyle::TitleMedium, card, 1.0, QFont::Bold), 1);
    card->column()->addLayout(head);
    card->column()->addSpacing(Space::md);
    // Three checklist lines, each a check mark in the tutorial accent beside wrapped text.
    for (const char* key :
        {"onboarding_focus_setup_pick_apps", "onboarding_focus_setup_set_goal", "onboarding_focus_setup_start_timer"}) {
        auto* line = new QHBoxLayout();
        line->setSpacing(Space::sm);
        auto* mark = new IconView(QStringLiteral("check"), 18, card);
        mark->setColor(ThemeInk([](const AppTheme& theme) { return AppTutorialPalette::accent(theme); }));
        line->addWidget(mark, 0, Qt::AlignTop);
        line->addWidget(AppText::wrapped(t(key), TextStyle::BodyMedium, card, 0.86), 1);
        card->column()->addLayout(line);
        card->column()->addSpacing(Space::xs);
    }
    // The card fades and slides in as soon as it is built.
    EntranceMotion::play(this, kFocusCardMs);
}

namespace {
// The body's text against the heading's, once shown.
constexpr qreal kBodyOpacity = 0.8;
} // namespace

OnboardingUsageTile::OnboardingUsageTile(
    int index, const QString& icon, const QString& title, const QString& body, QWidget* parent)
    : QWidget(parent),
      m_index(index)
{
    // The index goes into the object name, so the third tile built with index 2 is "usageTile2".
    setObjectName(QStringLiteral("usageTile%1").arg(index));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* card = new AppCard(this, Space::md, 14);
    card->useSubtleSurface();
    outer->addWidget(card);

    // The header is the tap target; the body under it only shows.
    auto* header = new LayoutButton(card);
    header->setObjectName(QStringLiteral("usageTileHeader"));
    header->setCursor(Qt::PointingHandCursor);
    header->setFocusPolicy(Qt::StrongFocus);
    header->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(Space::md);
    auto* square = new TintedIcon(icon, kTintedSquare, header);
    // The header's children ignore the mouse so every tap reaches the header button.
    square->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(square);
    auto* heading = AppText::wrapped(title, TextStyle::TitleMedium, header, 1.0, QFont::Bold);
    heading->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(heading, 1);
    auto* chevron = new IconView(QStringLiteral("expand_more"), 20, header);
    chevron->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(chevron);
    // The header is never shorter than the tinted square.
    header->setMinimumHeight(kTintedSquare);
    m_header = header;
    card->column()->addWidget(header);

    // The body fades through its text colour: a graphics effect would draw it apart from the card (and
    // below it in a captured frame).
    m_body = AppText::wrapped(body, TextStyle::BodyMedium, card, 0.0);
    m_body->setObjectName(QStringLiteral("usageTileBody"));
    // The body's left margin equals the square plus the row spacing, so it lines up under the
    // heading text.
    m_body->setContentsMargins(kTintedSquare + Space::md, Space::sm, 0, 0);
    m_body->hide();
    card->column()->addWidget(m_body);

    // The chevron is set after toggle, so it shows the new state.
    connect(header, &QAbstractButton::clicked, this, [this, chevron]() {
        toggle();
        chevron->setName(m_expanded ? QStringLiteral("expand_less") : QStringLiteral("expand_more"));
    });
    EntranceMotion::play(this, entranceMs(index));
}

void OnboardingUsageTile::toggle()
{
    m_expanded = !m_expanded;
    const bool expanding = m_expanded;
    // Each change starts from the current fade, so reversing halfway runs from 0.5 back to 0 over
    // the full duration.
    const qreal from = m_fade;
    // The body is shown before fading in; restarting the tween replaces the old callback, so a
    // collapse cut short by an expand never hides it.
    if (expanding) m_body->show();
    m_tween.start(kBodyFadeMs, [this, from, expanding](qreal t) {
        m_fade = from + ((expanding ? 1.0 : 0.0) - from) * t;
        // The body's text opacity reaches 0.8 when fully open.
        m_body->setOpacity(kBodyOpacity * m_fade);
        if (t >= 1 && !expanding) m_body->hide();
    });
}

// ---- Display mode

AppDisplayModeLivePreview::AppDisplayModeLivePreview(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("displayModePreview"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_card = new AppCard(this, Space::md, 14);
    m_card->column()->setSpacing(Space::sm);
    outer->addWidget(m_card);
}

void AppDisplayModeLivePreview::setContent(const QString& mode, const QList<InstalledAppRow>& apps)
{
    m_mode = mode;
    // Only the first three apps are kept.
    m_apps = apps.mid(0, 3);
    m_names.clear();
    QLayout* column = m_card->column();
    // Old rows and dividers are taken out of the card; their widgets are deleted on the next event
    // loop pass.
    while (QLayoutItem* item = column->takeAt(0)) {
        if (QWidget* w = item->widget()) w->deleteLater();
        delete item;
    }
    QList<InstalledAppRow> rows = m_apps;
    // Without apps, three fixed names are shown; m_apps itself stays empty.
    if (rows.isEmpty())
        for (const char* name : {"WhatsApp", "YouTube", "Maps"})
            rows << InstalledAppRow{{QStringLiteral("name"), QString::fromLatin1(name)}};
    // Text mode shows names alone, larger and bolder; tile and grayscale add an icon, and
    // grayscale draws it gray.
    const bool text = mode == QLatin1String("text");
    for (qsizetype i = 0; i < rows.size(); ++i) {
        if (i > 0) m_card->column()->addWidget(divider(m_card));
        auto* row = new QWidget(m_card);
        row->setObjectName(QStringLiteral("previewRow"));
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(Space::md);
        if (!text) {
            auto* icon = new AppIconImage(kPreviewRowIcon, kPreviewFallbackIcon, row);
            icon->setImage(Onboarding::previewAppIconBytes(rows[i]), mode == QLatin1String("grayscale"));
            line->addWidget(icon);
        }
        auto* name = AppText::label(Onboarding::previewAppName(rows[i]),
            text ? TextStyle::BodyLarge : TextStyle::BodyMedium, row, 1.0, text ? QFont::DemiBold : QFont::Medium);
        name->setObjectName(QStringLiteral("previewName"));
        // Shown names are recorded in row order, for names().
        m_names << name->text();
        line->addWidget(name, 1);
        m_card->column()->addWidget(row);
    }
}

QStringList AppDisplayModeLivePreview::names() const
{
    return m_names;
}

DisplayModeTile::DisplayModeTile(const QString& mode, QWidget* parent) : QAbstractButton(parent), m_mode(mode)
{
    // The mode goes into the object name, for example "displayMode_grayscale".
    setObjectName(QStringLiteral("displayMode_") + mode);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(Space::md, Space::md, Space::md, Space::md);
    row->setSpacing(Space::md);
    m_previewBox = new QWidget(this);
    m_previewBox->setFixedSize(kTintedSquare, kTintedSquare);
    auto* box = new QHBoxLayout(m_previewBox);
    box->setContentsMargins(0, 0, 0, 0);
    // Text-mode tiles preview "Aa" and have no image, so m_previewIcon stays null and
    // setPreviewIcon does nothing for them.
    if (mode == QLatin1String("text")) {
        m_previewText = AppText::label(QStringLiteral("Aa"), TextStyle::TitleMedium, m_previewBox, 1.0, QFont::Bold);
        m_previewText->setAlignment(Qt::AlignCenter);
        box->addWidget(m_previewText);
    } else {
        m_previewIcon = new AppIconImage(kModePreviewIcon, kModePreviewIcon, m_previewBox);
        box->addWidget(m_previewIcon, 0, Qt::AlignCenter);
    }
    row->addWidget(m_previewBox, 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(Space::xs / 2);
    m_title = AppText::label(QString(), TextStyle::TitleMedium, this, 1.0, QFont::Bold);
    m_title->setWordWrap(true);
    m_subtitle = AppText::label(QString(), TextStyle::BodySmall, this, 0.72);
    m_subtitle->setWordWrap(true);
    texts->addWidget(m_title);
    texts->addWidget(m_subtitle);
    row->addLayout(texts, 1);
    m_check = new IconView(QStringLiteral("check_circle"), 22, this);
    row->addWidget(m_check, 0, Qt::AlignVCenter);
    // Every child built so far ignores the mouse, making the whole tile one click target; children
    // added later are not covered.
    for (QWidget* w : findChildren<QWidget*>()) w->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The check mark is hidden until the tile is selected.
    m_check->hide();
}

void DisplayModeTile::setTexts(const QString& title, const QString& subtitle)
{
    m_title->setText(title);
    m_subtitle->setText(subtitle);
}

void DisplayModeTile::setPreviewIcon(const std::optional<QByteArray>& bytes)
{
    if (auto* icon = static_cast<AppIconImage*>(m_previewIcon))
        icon->setImage(bytes, m_mode == QLatin1String("grayscale"));
}

void DisplayModeTile::setSelected(bool selected)
{
    // A repeated state is ignored, so each setContent does not restart the fade.
    if (selected == m_selected) return;
    m_selected = selected;
    m_check->setVisible(selected);
    const qreal from = m_mix;
    // The mix runs from its current value, so a quick reselect reverses smoothly instead of
    // jumping.
    m_tween.start(kModeTileMs, [this, from, selected](qreal t) {
        m_mix = from + ((selected ? 1.0 : 0.0) - from) * t;
        update();
    });
}

QSize DisplayModeTile::sizeHint() const
{
    // Sizes come from the layout, since the tile draws no text of its own.
    return layout()->sizeHint();
}

QSize DisplayModeTile::minimumSizeHint() const
{
    return layout()->minimumSize();
}

int DisplayModeTile::heightForWidth(int width) const
{
    return layout()->heightForWidth(width);
}

void DisplayModeTile::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const AppTheme& theme = AppTheme::current();
    const QColor primary = palette().color(QPalette::Highlight);
    // Unselected (mix 0) uses the subtle surface fill and border; selected blends to a 10% primary
    // fill and a primary border.
    const QColor fill = mix(AppSurfacePalette::subtleFill(theme), AppTheme::withAlpha(primary, 0.10), m_mix);
    const QColor border = mix(AppSurfacePalette::subtleBorder(theme), primary, m_mix);
    QPainterPath path;
    // Inset by half the 1.5 px pen so the border stays inside the widget.
    const QRectF r = QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75);
    path.addRoundedRect(r, 14, 14);
    p.fillPath(path, fill);
    p.setPen(QPen(border, 1.5));
    p.drawPath(path);
    // The check takes the palette's highlight at each paint, so a palette change reaches it.
    m_check->setColor(primary);
}

AppDisplayModeSelector::AppDisplayModeSelector(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("displayModeSelector"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(Space::md);
    m_title = AppText::wrapped(QString(), TextStyle::HeadlineMedium, this, 1.0, QFont::Bold);
    m_subtitle = AppText::wrapped(QString(), TextStyle::BodyMedium, this, 0.72);
    column->addWidget(m_title);
    column->addWidget(m_subtitle);
    for (const QString& mode : displayModes()) {
        auto* tile = new DisplayModeTile(mode, this);
        // A click only emits the mode; selection changes when the owner calls setContent again.
        connect(tile, &DisplayModeTile::clicked, this, [this, mode]() { emit changed(mode); });
        m_tiles << tile;
        column->addWidget(tile);
    }
    m_previewLabel = AppText::label(QString(), TextStyle::SectionHeading, this, 0.8);
    column->addSpacing(Space::xs);
    column->addWidget(m_previewLabel);
    m_preview = new AppDisplayModeLivePreview(this);
    column->addWidget(m_preview);
    // A launcher store change reruns refreshIcons, so icons that arrive after setContent still
    // show.
    LauncherRuntimeStore::instance().listenable().listen(this, [this]() { refreshIcons(); });
}

void AppDisplayModeSelector::setContent(const QString& selectedMode, const QList<InstalledAppRow>& previewApps,
    const QString& title, const QString& subtitle)
{
    m_mode = selectedMode;
    m_apps = previewApps;
    m_title->setText(title);
    m_subtitle->setText(subtitle);
    m_previewLabel->setText(t("preview"));
    // In the order of displayModes(): text only, original tiles, black-and-white tiles.
    const QList<QPair<QString, QString>> texts{
        {t("app_style_text_only"), t("app_style_text_only_subtitle")},
        {t("app_style_original_tiles"), t("app_style_original_tiles_subtitle")},
        {t("app_style_bw_tiles"), t("app_style_bw_tiles_subtitle")},
    };
    for (qsizetype i = 0; i < m_tiles.size(); ++i) {
        m_tiles[i]->setTexts(texts[i].first, texts[i].second);
        // Only the tile whose mode matches is selected; an unknown mode leaves none selected.
        m_tiles[i]->setSelected(m_tiles[i]->mode() == selectedMode);
    }
    refreshIcons();
}

void AppDisplayModeSelector::refreshIcons()
{
    // All tiles share the first preview app's icon; with no apps they get none.
    const std::optional<QByteArray> first
        = m_apps.isEmpty() ? std::nullopt : Onboarding::previewAppIconBytes(m_apps.first());
    for (DisplayModeTile* tile : m_tiles) tile->setPreviewIcon(first);
    // The preview is rebuilt on every refresh, including each store change.
    m_preview->setContent(m_mode, m_apps);
}

DisplayModeTile* AppDisplayModeSelector::tile(const QString& mode) const
{
    for (DisplayModeTile* tile : m_tiles)
        if (tile->mode() == mode) return tile;
    // nullptr for a mode with no tile.
    return nullptr;
}

// ---- Nudge profile page

NudgeChoicePill::NudgeChoicePill(const QString& id, const QString& label, QWidget* parent)
    : QAbstractButton(parent),
      m_id(id)
{
    setText(label);
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    AppText::apply(this, TextStyle::LabelLarge, QFont::DemiBold);
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    setAccessibleName(label);
}

void NudgeChoicePill::setSelected(bool selected)
{
    // The checked state is always set, even when the mix animation is skipped below.
    setChecked(selected);
    if (selected == m_selected) return;
    m_selected = selected;
    updateGeometry();
    const qreal from = m_mix;
    m_tween.start(kPillMs, [this, from, selected](qreal t) {
        m_mix = from + ((selected ? 1.0 : 0.0) - from) * t;
        update();
    });
}

QFont NudgeChoicePill::labelFont(bool selected) const
{
    return AppText::font(TextStyle::LabelLarge, selected ? QFont::ExtraBold : QFont::DemiBold);
}

QSize NudgeChoicePill::sizeHint() const
{
    // Sized for the bold label and the mark, so choosing a pill never moves its neighbours.
    const QFontMetrics fm(labelFont(true));
    // Always measured in the bold font with room for the mark: a 60 px label gives 60 plus two md
    // paddings, 16 for the mark, an xs gap and 2, capped by maximumWidth.
    const int width = fm.horizontalAdvance(text()) + 2 * Space::md + 16 + Space::xs + 2;
    return {std::min(width, maximumWidth()), Space::steps(9)};
}

QString NudgeChoicePill::shownText() const
{
    const QFontMetrics fm(labelFont(m_selected));
    // The mark takes 16 px plus an xs gap only while selected; negative room is clamped to zero
    // before eliding.
    const int room = width() - 2 * Space::md - (m_selected ? 16 + Space::xs : 0);
    return fm.elidedText(text(), Qt::ElideRight, std::max(0, room));
}

void NudgeChoicePill::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor primary = palette().color(QPalette::Highlight);
    const QColor ink = palette().color(QPalette::WindowText);
    // The extra pixel at the bottom leaves space for the shadow, drawn 1.5 px lower.
    const QRectF r = QRectF(rect()).adjusted(1, 1, -1, -2);
    QPainterPath path;
    path.addRoundedRect(r, r.height() / 2, r.height() / 2);
    if (m_mix > 0) {
        // A soft shadow under the chosen pill.
        QPainterPath shadow;
        shadow.addRoundedRect(r.translated(0, 1.5), r.height() / 2, r.height() / 2);
        // Shadow strength follows the mix, reaching 14% of the primary when fully selected.
        p.fillPath(shadow, AppTheme::withAlpha(primary, 0.14 * m_mix));
    }
    p.fillPath(path, mix(AppTheme::withAlpha(ink, 0.04), AppTheme::withAlpha(primary, 0.16), m_mix));
    p.setPen(QPen(mix(AppTheme::withAlpha(ink, 0.18), AppTheme::withAlpha(primary, 0.7), m_mix), 1));
    p.drawPath(path);
    if (focusVisible(this)) {
        p.setPen(QPen(AppTheme::withAlpha(primary, 0.9), 2));
        p.drawRoundedRect(r.adjusted(1, 1, -1, -1), r.height() / 2 - 1, r.height() / 2 - 1);
    }
    // In right-to-left the mark sits at the right and the text space shrinks from that side;
    // AlignLeading puts the text at the start edge either way.
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    QRectF content = r.adjusted(Space::md, 0, -Space::md, 0);
    if (m_selected) {
        const QRectF mark = rtl ? QRectF(content.right() - 16, r.center().y() - 8, 16, 16)
                                : QRectF(content.left(), r.center().y() - 8, 16, 16);
        p.drawPixmap(
            mark.topLeft(), AppIcons::pixmap(QStringLiteral("check"), 16, primary, false, devicePixelRatioF()));
        content = rtl ? content.adjusted(0, 0, -(16 + Space::xs), 0) : content.adjusted(16 + Space::xs, 0, 0, 0);
    }
    p.setFont(labelFont(m_selected));
    p.setPen(mix(ink, primary, m_mix));
    p.drawText(content, Qt::AlignVCenter | Qt::AlignLeading, shownText());
}

NudgeSectionCard::NudgeSectionCard(const QString& icon, const QString& title, QWidget* child, QWidget* parent)
    : QWidget(parent)
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* card = new AppCard(this, Space::lg, 18);
    card->useSubtleSurface();
    outer->addWidget(card);
    auto* head = new QHBoxLayout();
    head->setSpacing(Space::sm);
    auto* mark = new IconView(icon, 20, card);
    head->addWidget(mark);
    m_title = AppText::label(title, TextStyle::TitleMedium, card, 1.0, QFont::ExtraBold);
    m_title->setWordWrap(true);
    head->addWidget(m_title, 1);
    card->column()->addLayout(head);
    card->column()->addSpacing(Space::md);
    // The child is moved into the card so it lays out inside its padding.
    child->setParent(card);
    card->column()->addWidget(child);
}

NudgeHeroCard::NudgeHeroCard(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("nudgeHeroCard"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(Space::lg, Space::lg, Space::lg, Space::lg);
    column->setSpacing(Space::sm);
    auto* head = new QHBoxLayout();
    head->setSpacing(Space::sm);
    head->addWidget(new IconView(QStringLiteral("auto_awesome"), 22, this), 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(Space::xs / 2);
    m_heading = AppText::wrapped(t("nudge_personalization"), TextStyle::TitleMedium, this, 1.0, QFont::Bold);
    m_hours = AppText::wrapped(QString(), TextStyle::BodyMedium, this, 0.8);
    m_hours->setObjectName(QStringLiteral("nudgeWorkHours"));
    texts->addWidget(m_heading);
    texts->addWidget(m_hours);
    head->addLayout(texts, 1);
    column->addLayout(head);
    auto* chips = new QWidget(this);
    auto* flow = new FlowLayout(chips, Space::sm, Space::sm);
    flow->setContentsMargins(0, 0, 0, 0);
    // Four chips in this order: person, work, schedule, public; setLabels fills them in the same
    // order.
    for (const char* icon : {"person", "work", "schedule", "public"}) {
        auto* box = new QWidget(chips);
        box->setObjectName(QStringLiteral("nudgeSummaryChip"));
        auto* line = new QHBoxLayout(box);
        // These paddings, the 16 px icon and this spacing form the chrome that elideChips
        // subtracts; the two must change together.
        line->setContentsMargins(Space::steps(2.5), Space::xs + 2, Space::steps(2.5), Space::xs + 2);
        line->setSpacing(Space::steps(1.5));
        line->addWidget(new IconView(QString::fromLatin1(icon), 16, box));
        auto* label = AppText::label(QString(), TextStyle::LabelMedium, box);
        line->addWidget(label);
        box->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
        flow->addWidget(box);
        m_chips.append({QString(), label});
        m_chipBoxes << box;
    }
    column->addWidget(chips);
}

void NudgeHeroCard::setLabels(const QString& ageBandLabel, const QString& professionLabel, const QString& shiftLabel,
    const QString& workHoursLabel, const QString& timezoneLabel)
{
    // The heading is set again on each call, so a language change reaches it.
    m_heading->setText(t("nudge_personalization"));
    m_hours->setText(workHoursLabel);
    const QStringList texts{ageBandLabel, professionLabel, shiftLabel, timezoneLabel};
    // Index order matches the chips: age band, profession, shift, timezone.
    for (qsizetype i = 0; i < m_chips.size(); ++i) m_chips[i].first = texts[i];
    elideChips();
}

QString NudgeHeroCard::workHoursText() const
{
    return m_hours->text();
}

QStringList NudgeHeroCard::chipTexts() const
{
    QStringList out;
    for (const auto& [text, label] : m_chips) out << text;
    return out;
}

void NudgeHeroCard::elideChips()
{
    // A chip is at most the width less 74 pixels; its text is cut to fit.
    const int maxChip = std::max(Space::steps(20), width() + 2 * Space::lg - 74);
    const int chrome = 2 * Space::steps(2.5) + 16 + Space::steps(1.5);
    for (qsizetype i = 0; i < m_chips.size(); ++i) {
        AppLabel* label = m_chips[i].second;
        const QString full = m_chips[i].first;
        // The full text is kept beside each label, so eliding after a resize starts from the whole
        // string; a tooltip shows it only when cut.
        const QString shown = label->fontMetrics().elidedText(full, Qt::ElideRight, maxChip - chrome);
        label->setText(shown);
        label->setToolTip(shown == full ? QString() : full);
        m_chipBoxes[i]->setMaximumWidth(maxChip);
    }
}

void NudgeHeroCard::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Widths change with the card, so chips are elided again.
    elideChips();
}

void NudgeHeroCard::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const AppTheme& theme = AppTheme::current();
    const QColor primary = palette().color(QPalette::Highlight);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 20, 20);
    p.fillPath(path, AppSurfacePalette::subtleFillStrong(theme));
    // A primary tint at 8% is laid over the strong surface fill.
    p.fillPath(path, AppTheme::withAlpha(primary, 0.08));
    p.setPen(QPen(AppTheme::withAlpha(primary, 0.35), 1));
    p.drawPath(path);
    for (QWidget* box : m_chipBoxes) {
        // The card paints the chip pills itself; box geometry is relative to the chips container,
        // so it is shifted by that container's position.
        const QRectF r = QRectF(box->geometry()).translated(box->parentWidget()->pos());
        QPainterPath chip;
        chip.addRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), r.height() / 2, r.height() / 2);
        p.fillPath(chip, AppSurfacePalette::subtleFill(theme));
        p.setPen(QPen(AppSurfacePalette::subtleBorder(theme), 1));
        p.drawPath(chip);
    }
}

// ---- Pages

OnboardingPageView::OnboardingPageView(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("onboardingPages"));
}

void OnboardingPageView::addPage(QWidget* page)
{
    page->setParent(this);
    m_pages << page;
    // Only the page at the current index is visible; each page starts at the view's full size.
    page->setVisible(m_pages.size() - 1 == m_current);
    page->setGeometry(rect());
}

QSize OnboardingPageView::minimumSizeHint() const
{
    QSize size;
    // The largest width and the largest height among pages, taken separately.
    for (QWidget* page : m_pages) size = size.expandedTo(page->minimumSizeHint());
    return size;
}

void OnboardingPageView::jumpTo(int index)
{
    // Out-of-range indices are ignored; any running slide stops and the current page sits at the
    // origin.
    if (index < 0 || index >= count()) return;
    m_tween.stop();
    m_previous = -1;
    m_current = index;
    for (qsizetype i = 0; i < m_pages.size(); ++i) m_pages[i]->setVisible(i == index);
    place(1);
}

void OnboardingPageView::animateTo(int index)
{
    if (index < 0 || index >= count() || index == m_current) return;
    // A change while one runs starts from where the new page would settle; the older one is dropped.
    if (m_previous >= 0 && m_previous != index) m_pages[m_previous]->hide();
    // The tween callback replaces the earlier one, so a cut-off slide's hide never runs, which is
    // why the older page is hidden above.
    m_previous = m_current;
    m_current = index;
    m_pages[m_current]->show();
    m_tween.start(Onboarding::kPageAnimationMs, [this](qreal t) {
        place(Onboarding::easeInOut(t));
        if (t < 1) return;
        if (m_previous >= 0) m_pages[m_previous]->hide();
        m_previous = -1;
    });
}

void OnboardingPageView::place(qreal progress)
{
    const int w = width();
    // Every page is resized each step, so sizes follow a resize during a slide.
    for (QWidget* page : m_pages) page->resize(size());
    if (m_previous < 0) {
        m_pages.value(m_current)->move(0, 0);
        return;
    }
    // Forward moves the old page out towards the leading edge; mirrored in right-to-left.
    const int forward = m_current > m_previous ? 1 : -1;
    const int sign = layoutDirection() == Qt::RightToLeft ? -forward : forward;
    // Moving forward in left-to-right at width 400 and progress 0.25, the new page sits at x 300
    // and the old at x -100.
    m_pages[m_current]->move(qRound(sign * (1 - progress) * w), 0);
    m_pages[m_previous]->move(qRound(-sign * progress * w), 0);
}

void OnboardingPageView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Pages follow the view's size at once even while a slide runs.
    for (QWidget* page : m_pages) page->resize(size());
    // A running slide places its pages at its next step.
    if (!m_tween.isRunning()) place(1);
}

} // namespace ostrel
