#pragma once

#include "core/clock.h"
#include "services/platform/system_records.h"

#include <QAbstractButton>
#include <QByteArray>
#include <QGraphicsEffect>
#include <QImage>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <optional>

class QGraphicsOpacityEffect;
class QHBoxLayout;
class QVBoxLayout;

namespace ostrel {
class AppCard;
class AppLabel;
class IconView;

// What the onboarding pages decide, apart from any widget.
namespace Onboarding {

constexpr int kPageCount = 5;
constexpr int kFinalPage = 4;
constexpr int kStepCount = 4;
constexpr qint64 kFinalRedirectMs = 5000;
constexpr qint64 kPageAnimationMs = 180;

// "Step 2/4" for the second page.
QString stepLabel(int pageIndex);
int clampPage(qint64 page);
int clampHour(qint64 hour);
int clampTimezoneOffset(qint64 minutes);
// The local offset from UTC now, whole minutes, within a day either way.
int deviceTimezoneOffsetMinutes();

// "tile", "grayscale" and "text" (after trimming and lower-casing) stay; anything else is "tile".
QString safeAppDisplayMode(const QString& mode);
// The presets a mode offers, in catalog order.
QStringList themeSpecsForMode(bool dark);
QString safeThemePresetForMode(const QString& id, bool dark);

// What the theme card shows for a mode and a preset.
struct ThemeCardModel {
    QString shownPreset;
    QString modeText; // "Dark mode" or "Light mode"
    QStringList presets; // the chips
    bool nebulaVisible = true;
    bool nebulaEnabled = true;
    QString nebulaSubtitle;
};
ThemeCardModel themeCard(bool dark, const QString& preset);

// The note that the language follows the device, with the language's own name.
QString languageNote(const QString& languageCode);

// The first three rows that have a name to show, copied.
QList<InstalledAppRow> previewAppsFrom(const QList<InstalledAppRow>& rows);
// alias, else display_name, else name, else "App", trimmed.
QString previewAppName(const InstalledAppRow& row);
// The runtime store's icon bytes for the row, else its own "icon_base64"; none when neither decodes.
std::optional<QByteArray> previewAppIconBytes(const InstalledAppRow& row);

struct Option {
    QString id;
    QString label;
};
// The answer lists in their fixed order, labels translated now.
QList<Option> ageBandOptions();
QList<Option> professionOptions();
QList<Option> shiftOptions();
// The label of the option with that id, else of the first option.
QString selectedOptionLabel(const QList<Option>& options, const QString& id);

// The nudge profile answers as onboarding stores and sends them.
struct NudgeProfileAnswers {
    QString ageBand = QStringLiteral("adult");
    QString profession = QStringLiteral("other");
    QString shiftType = QStringLiteral("day");
    int workStartHour = 9;
    int workEndHour = 18;
    int timezoneOffsetMinutes = 0;

    bool operator==(const NudgeProfileAnswers&) const = default;
};
// Unknown ids become the defaults, hours are clamped, the offset is the device's now.
NudgeProfileAnswers normalizedNudgeProfile(const NudgeProfileAnswers& answers);
QJsonObject profileBody(const NudgeProfileAnswers& answers);

qreal easeOutCubic(qreal t);
qreal easeInOut(qreal t);

} // namespace Onboarding

// A short animation on the application clock: `step` gets the linear progress 0..1 about every 16 ms,
// the last call exactly 1. Restarting replaces the running one; destroying it stops it.
class MotionTween {
public:
    void start(qint64 durationMs, std::function<void(qreal)> step);
    void stop();
    bool isRunning() const { return m_timer.isActive(); }

private:
    void tick();
    OneShotTimer m_timer;
    qint64 m_startMs = 0;
    qint64 m_durationMs = 1;
    std::function<void(qreal)> m_step;
};

// Draws what it is set on faded to `progress` and shifted down by (1 - progress) times the distance.
class FadeSlideEffect : public QGraphicsEffect {
    Q_OBJECT
public:
    explicit FadeSlideEffect(qreal distance, QObject* parent = nullptr);
    void setProgress(qreal progress);
    qreal progress() const { return m_progress; }
    // Room below the widget for the part that has not slid up yet.
    QRectF boundingRectFor(const QRectF& rect) const override { return rect.adjusted(0, 0, 0, m_distance); }

protected:
    void draw(QPainter* painter) override;

private:
    qreal m_distance;
    qreal m_progress = 0;
};

// Fades a widget in while it slides up from `distance` pixels below (ease-out cubic), once; the effect
// goes away when it ends, so the settled widget draws as usual.
class EntranceMotion : public QObject {
    Q_OBJECT
public:
    static EntranceMotion* play(QWidget* widget, qint64 durationMs, qreal distance = 14);
    bool isRunning() const { return m_tween.isRunning(); }

private:
    EntranceMotion(QWidget* widget, qint64 durationMs, qreal distance);
    QPointer<QWidget> m_widget;
    QPointer<FadeSlideEffect> m_effect;
    MotionTween m_tween;
};

// The application's logo in a 68-pixel box with a 6-pixel inset, growing from 0.9 to its full size over
// 520 ms when first shown.
class OnboardingLogo : public QWidget {
    Q_OBJECT
public:
    static constexpr int kBox = 68;
    static constexpr qint64 kGrowMs = 520;

    explicit OnboardingLogo(QWidget* parent = nullptr);
    QSize sizeHint() const override { return {kBox, kBox}; }
    qreal scale() const { return m_scale; }
    const QImage& image() const { return m_image; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    QImage m_image;
    qreal m_scale = 0.9;
    bool m_started = false;
    MotionTween m_tween;
};

// The fixed card at the top of the intro list: a flag on a tinted square, a title and three checked lines.
class OnboardingFocusSetupCard : public QWidget {
    Q_OBJECT
public:
    explicit OnboardingFocusSetupCard(QWidget* parent = nullptr);
};

// One intro step: its icon on a tinted square and its title; a tap on the row shows or hides the body.
class OnboardingUsageTile : public QWidget {
    Q_OBJECT
public:
    static constexpr qint64 kBodyFadeMs = 180;

    OnboardingUsageTile(
        int index, const QString& icon, const QString& title, const QString& body, QWidget* parent = nullptr);
    int index() const { return m_index; }
    bool isExpanded() const { return m_expanded; }
    QAbstractButton* header() const { return m_header; }
    AppLabel* body() const { return m_body; }
    // The entrance time of a tile at this position: 320 + 120 per position.
    static qint64 entranceMs(int index) { return 320 + 120 * qint64(index); }

private:
    void toggle();
    int m_index;
    bool m_expanded = false;
    QAbstractButton* m_header;
    AppLabel* m_body;
    // How far the body has faded in, 0 to 1.
    qreal m_fade = 0;
    MotionTween m_tween;
};

// The sample rows of the display-mode chooser, drawn in the chosen mode.
class AppDisplayModeLivePreview : public QWidget {
    Q_OBJECT
public:
    explicit AppDisplayModeLivePreview(QWidget* parent = nullptr);
    void setContent(const QString& mode, const QList<InstalledAppRow>& apps);
    QStringList names() const;

private:
    AppCard* m_card;
    QString m_mode;
    QList<InstalledAppRow> m_apps;
    QStringList m_names;
};

// One display mode in the chooser: its title, subtitle and preview; the chosen one is framed in the
// primary colour with a check at its end. The look changes over 150 ms.
class DisplayModeTile : public QAbstractButton {
    Q_OBJECT
public:
    DisplayModeTile(const QString& mode, QWidget* parent = nullptr);
    QString mode() const { return m_mode; }
    void setTexts(const QString& title, const QString& subtitle);
    void setPreviewIcon(const std::optional<QByteArray>& bytes);
    void setSelected(bool selected);
    bool isSelected() const { return m_selected; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_mode;
    bool m_selected = false;
    qreal m_mix = 0;
    MotionTween m_tween;
    QWidget* m_previewBox;
    AppLabel* m_previewText = nullptr;
    QWidget* m_previewIcon = nullptr;
    AppLabel* m_title;
    AppLabel* m_subtitle;
    IconView* m_check;
};

// The chooser of the application display mode: title, subtitle, one tile per mode, and the live preview.
// It redraws its icons whenever the launcher state changes, so icons that arrive later appear.
class AppDisplayModeSelector : public QWidget {
    Q_OBJECT
public:
    explicit AppDisplayModeSelector(QWidget* parent = nullptr);
    void setContent(const QString& selectedMode, const QList<InstalledAppRow>& previewApps, const QString& title,
        const QString& subtitle);
    DisplayModeTile* tile(const QString& mode) const;
    AppDisplayModeLivePreview* preview() const { return m_preview; }

signals:
    void changed(const QString& mode);

private:
    void refreshIcons();
    AppLabel* m_title;
    AppLabel* m_subtitle;
    AppLabel* m_previewLabel;
    QList<DisplayModeTile*> m_tiles;
    AppDisplayModeLivePreview* m_preview;
    QString m_mode;
    QList<InstalledAppRow> m_apps;
};

// An answer pill: a check mark and the label in bold primary when chosen. Its label is cut with an
// ellipsis beyond its maximum width; the look changes over 160 ms.
class NudgeChoicePill : public QAbstractButton {
    Q_OBJECT
public:
    NudgeChoicePill(const QString& id, const QString& label, QWidget* parent = nullptr);
    QString id() const { return m_id; }
    void setSelected(bool selected);
    bool isSelected() const { return m_selected; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
    // The label as drawn (elided when the pill is at its maximum width).
    QString shownText() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QFont labelFont(bool selected) const;
    QString m_id;
    bool m_selected = false;
    qreal m_mix = 0;
    MotionTween m_tween;
};

// A rounded card with an icon and a heading above its content.
class NudgeSectionCard : public QWidget {
    Q_OBJECT
public:
    NudgeSectionCard(const QString& icon, const QString& title, QWidget* child, QWidget* parent = nullptr);
    AppLabel* title() const { return m_title; }

private:
    AppLabel* m_title;
};

// The summary of the answers: a sparkle, the heading, the working hours, and four chips.
class NudgeHeroCard : public QWidget {
    Q_OBJECT
public:
    explicit NudgeHeroCard(QWidget* parent = nullptr);
    void setLabels(const QString& ageBandLabel, const QString& professionLabel, const QString& shiftLabel,
        const QString& workHoursLabel, const QString& timezoneLabel);
    QString workHoursText() const;
    QStringList chipTexts() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    AppLabel* m_heading;
    AppLabel* m_hours;
    QList<QPair<QString, AppLabel*>> m_chips; // full text, label
    QList<QWidget*> m_chipBoxes;
    void elideChips();
};

// The flow's pages side by side: one shows at a time; a change slides the next one in over 180 ms (ease
// in and out), or jumps. Swipes do nothing.
class OnboardingPageView : public QWidget {
    Q_OBJECT
public:
    explicit OnboardingPageView(QWidget* parent = nullptr);
    void addPage(QWidget* page);
    int count() const { return static_cast<int>(m_pages.size()); }
    QWidget* page(int index) const { return m_pages.value(index); }
    int currentIndex() const { return m_current; }
    void animateTo(int index);
    void jumpTo(int index);
    bool isAnimating() const { return m_tween.isRunning(); }
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void place(qreal progress);
    QList<QWidget*> m_pages;
    int m_current = 0;
    int m_previous = -1;
    MotionTween m_tween;
};

} // namespace ostrel
