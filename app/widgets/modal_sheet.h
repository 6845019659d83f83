#pragma once

#include "core/async.h"
#include "theme/app_theme.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QPointer>
#include <QVariant>
#include <QWidget>
#include <functional>
#include <optional>

class QScrollArea;
class QSlider;
class QVBoxLayout;

namespace ostrel {

// A modal layer inside the window: a scrim over everything and a panel on it. It closes with a result
// (awaitable); outside clicks and Escape close it with nothing when it is dismissible.
class ModalOverlay : public QWidget {
    Q_OBJECT
public:
    ~ModalOverlay() override;

    // Completes with the value it was closed with (null when dismissed).
    QCoro::Task<QVariant> result() const { return m_result.future(); }
    void close(const QVariant& value = {});
    bool isClosed() const { return m_closed; }
    QWidget* panel() const { return m_panel; }

    // The overlay that holds `widget`, if any.
    static ModalOverlay* of(const QWidget* widget);
    // Closes the overlay holding `widget` with `value`; false when there is none.
    static bool closeFrom(const QWidget* widget, const QVariant& value = {});
    // The open overlays of a window, oldest first.
    static QList<ModalOverlay*> openIn(const QWidget* window);

signals:
    void closed(QVariant value);

protected:
    ModalOverlay(QWidget* context, bool dismissible);
    virtual void layoutPanel() = 0;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void open();

    QWidget* m_panel;
    bool m_dismissible;
    qreal m_scrimOpacity = 0.5;

private:
    Async::Completer<QVariant> m_result;
    bool m_closed = false;
    // Where the keyboard was when this opened: it goes back there when this closes.
    QPointer<QWidget> m_focusBefore;
};

struct BottomSheetOptions {
    bool scrollControlled = false;
    bool showDragHandle = true;
    qreal topRadius = 18;
    bool dismissible = true;
    std::optional<AppTheme> theme;
    // The panel's largest height as a fraction of the window's (in place of the defaults above); with
    // `fillMaxHeight` the panel always takes that height, however short its content.
    std::optional<qreal> maxHeightFraction;
    bool fillMaxHeight = false;
};

// A modal bottom sheet: top corners rounded, a drag handle, the content sized to itself (at most 9/16
// of the window) or, scroll-controlled, up to the window's full height. It closes on an outside click,
// Escape or a drag down. It may be drawn in another theme than the one in force (a preview). A child of
// the content named "sheetActions" (its row of buttons) stays below the part that scrolls, so that the
// sheet's actions can be reached in the smallest window.
class BottomSheet : public ModalOverlay {
    Q_OBJECT
public:
    using Options = BottomSheetOptions;

    // Opens at once (no entry animation); await result() for the outcome.
    static BottomSheet* open(QWidget* context, QWidget* content, const Options& options);
    static BottomSheet* open(QWidget* context, QWidget* content)
    {
        return open(context, content, BottomSheetOptions());
    }
    static QCoro::Task<QVariant> show(QWidget* context, QWidget* content, Options options = BottomSheetOptions());

    // Redraws the sheet in `theme` (palette and colours of its panel and content).
    void setTheme(const AppTheme& theme);
    const AppTheme& theme() const;
    QWidget* content() const { return m_content; }
    // The distance the panel has been dragged down (0 at rest).
    int dragOffset() const { return m_drag; }
    // Call when the content changed size.
    void relayout() { layoutPanel(); }

protected:
    void layoutPanel() override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    BottomSheet(QWidget* context, QWidget* content, const Options& options);
    Options m_options;
    QWidget* m_content;
    QScrollArea* m_scroll;
    QWidget* m_handle = nullptr;
    QWidget* m_actions = nullptr;
    int m_drag = 0;
    std::optional<int> m_pressY;
};

// A dialog in the middle of the window: a title (none when empty), content and actions along its end.
// Each action closes the dialog with its value.
class AppDialog : public ModalOverlay {
    Q_OBJECT
public:
    struct Action {
        QString label;
        QVariant value;
        // Runs before the dialog closes (a haptic, for instance).
        std::function<void()> onPressed = {};
    };

    static AppDialog* open(QWidget* context, const QString& title, QWidget* content, const QList<Action>& actions);
    static QCoro::Task<QVariant> show(QWidget* context, const QString& title, QWidget* content, QList<Action> actions);

    QWidget* content() const { return m_content; }
    // Keeps the panel no wider than `width` (a narrow prompt).
    void setMaximumPanelWidth(int width);
    // The panel's fill: the sheet colour, lifted towards the text colour in dark themes, where the
    // sheet colour is the page's own and the dialog would not stand off it.
    static QColor surfaceColor(const AppTheme& theme);

protected:
    void layoutPanel() override;

private:
    AppDialog(QWidget* context, const QString& title, QWidget* content, const QList<Action>& actions);
    QWidget* m_content;
    int m_maxPanelWidth = 560;
};

// A sheet that picks a number on a slider: a heading, a subtitle, the value in large type, the slider
// and Cancel / confirm buttons. Completes with the picked value when confirmed, nothing otherwise.
// The kit's horizontal slider: a thin track filled in the primary colour up to a round handle, the rest
// of the track in the text colour at kInactiveTrackOpacity, so it reads on every sheet.
QSlider* createAppSlider(QWidget* parent = nullptr);
constexpr double kInactiveTrackOpacity = 0.45;

struct SliderSheetSpec {
    QString title;
    QString subtitle;
    double min = 0;
    double max = 1;
    int divisions = 0; // 0: continuous
    double initial = 0;
    std::function<QString(double)> valueLabel;
    QString cancelLabel;
    QString confirmLabel;
    std::function<void()> onButton; // a haptic on either button
};
BottomSheet* openSliderSheet(QWidget* context, const SliderSheetSpec& spec);
QCoro::Task<std::optional<double>> showSliderSheet(QWidget* context, SliderSheetSpec spec);

} // namespace ostrel
