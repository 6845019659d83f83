// The sheets and dialogs the home screen opens: the store chooser, the tracking set-up, the early
// reward, the feedback milestone and the streak milestone.

#include "screens/home/home_logic.h"
#include "screens/home/home_screen.h"

#include "l10n/app_i18n.h"
#include "theme/app_theme.h"
#include "widgets/app_icons.h"
#include "widgets/app_style.h"
#include "widgets/kit_blocks.h"
#include "widgets/kit_controls.h"
#include "widgets/list_row.h"
#include "widgets/modal_sheet.h"
#include "widgets/page_scaffold.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>
#include <cmath>
#include <memory>

namespace ostrel {

namespace {

constexpr int kFeedbackDialogMaxWidth = 420;
constexpr int kFeedbackTile = 48;
// The slider moves in hundredths of an hour, so that a stored goal between two whole hours shows
// where it lies; a move by the person snaps it to whole hours.
constexpr int kSliderScale = 100;

// Creates the layout that is installed on a sheet body, with wide side and bottom margins and a
// small top margin. Callers may change the spacing afterwards, as the store chooser does.
QVBoxLayout* sheetColumn(QWidget* body)
{
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(Space::xl, Space::xs, Space::xl, Space::xl);
    column->setSpacing(Space::md);
    return column;
}

// Marks the button with the dynamic property "outlined", which style sheets can match. The object
// name is read as Latin-1 because every caller passes a plain literal.
QPushButton* outlinedButton(const QString& text, const char* objectName, QWidget* parent)
{
    auto* b = new QPushButton(text, parent);
    b->setObjectName(QString::fromLatin1(objectName));
    b->setProperty("outlined", true);
    b->setCursor(Qt::PointingHandCursor);
    AppText::apply(b, TextStyle::LabelLarge);
    return b;
}

// Rounds through HomeLogic::roundedGoalHours. The label therefore shows the same whole-hour figure
// that maybeShowWindowsTrackingSetupPrompt multiplies by 60 when it saves the goal.
QString hoursText(double hours)
{
    return QString::number(HomeLogic::roundedGoalHours(hours)) + QLatin1Char(' ') + t("hours");
}

} // namespace

// Each row closes the sheet with a string tag. The awaited result maps "play" and "microsoft" to a
// StoreChoice, and any other result yields nullopt.
QCoro::Task<std::optional<StoreChoice>> HomeScreen::showStoreChooser()
{
    auto* body = new QWidget();
    body->setObjectName(QStringLiteral("storeChooser"));
    auto* column = sheetColumn(body);
    column->setSpacing(Space::xs);
    auto* play = new ListRow(t("rate_on_play_store"), {}, ListRow::Trailing::None, body);
    play->setObjectName(QStringLiteral("rateOnPlayStore"));
    play->setLeadingIcon(QStringLiteral("shop"));
    auto* microsoft = new ListRow(t("rate_on_microsoft_store"), {}, ListRow::Trailing::None, body);
    microsoft->setObjectName(QStringLiteral("rateOnMicrosoftStore"));
    microsoft->setLeadingIcon(QStringLiteral("window"));
    // The lambdas use body as their connection context, so the connections end when the sheet body
    // is destroyed.
    connect(play, &ListRow::clicked, body, [body]() { ModalOverlay::closeFrom(body, QStringLiteral("play")); });
    connect(
        microsoft, &ListRow::clicked, body, [body]() { ModalOverlay::closeFrom(body, QStringLiteral("microsoft")); });
    column->addWidget(play);
    column->addWidget(microsoft);
    const QVariant result = co_await BottomSheet::show(this, body);
    if (result.toString() == QLatin1String("play")) co_return StoreChoice::Play;
    if (result.toString() == QLatin1String("microsoft")) co_return StoreChoice::Microsoft;
    co_return std::nullopt;
}

// Returns the edited choice only when Save closes the sheet. Every other way of closing yields
// nullopt, and the caller treats that as a snooze.
QCoro::Task<std::optional<TrackingSetupChoice>> HomeScreen::showTrackingSetupSheet(TrackingSetupChoice initial)
{
    // The choice is shared because this coroutine and the click and slider lambdas all read or
    // write it, and those lambdas are copies held by the connections.
    auto choice = std::make_shared<TrackingSetupChoice>(initial);
    // Any mode other than "foreground_only", including an empty one, becomes "active_input", so
    // exactly one radio row starts selected.
    if (choice->mode != QLatin1String("foreground_only")) choice->mode = QStringLiteral("active_input");

    auto* body = new QWidget();
    body->setObjectName(QStringLiteral("trackingSetup"));
    auto* column = sheetColumn(body);
    column->addWidget(AppText::wrapped(t("windows_tracking_setup_title"), TextStyle::SheetHeadline, body));
    column->addWidget(AppText::wrapped(t("windows_tracking_setup_subtitle"), TextStyle::BodyMedium, body, 0.72));
    auto* active
        = new RadioRow(t("windows_tracking_active_use_title"), t("windows_tracking_active_use_subtitle"), body);
    active->setObjectName(QStringLiteral("trackingActiveInput"));
    auto* foreground
        = new RadioRow(t("windows_tracking_foreground_title"), t("windows_tracking_foreground_subtitle"), body);
    foreground->setObjectName(QStringLiteral("trackingForegroundOnly"));
    // Repaints both rows from the shared choice. Calling it after each assignment keeps the two
    // rows mutually exclusive.
    const auto mark = [active, foreground, choice]() {
        active->setSelected(choice->mode == QLatin1String("active_input"));
        foreground->setSelected(choice->mode == QLatin1String("foreground_only"));
    };
    mark();
    connect(active, &RadioRow::clicked, body, [choice, mark]() {
        choice->mode = QStringLiteral("active_input");
        mark();
    });
    connect(foreground, &RadioRow::clicked, body, [choice, mark]() {
        choice->mode = QStringLiteral("foreground_only");
        mark();
    });
    column->addWidget(active);
    column->addWidget(foreground);

    auto* hours = AppText::label(hoursText(choice->hours), TextStyle::TitleMedium, body, 1.0, QFont::Bold);
    hours->setObjectName(QStringLiteral("trackingGoalHours"));
    column->addWidget(hours);
    QSlider* slider = createAppSlider(body);
    slider->setObjectName(QStringLiteral("trackingGoalSlider"));
    // The range is 100 to 1400, which covers 1 to 14 hours; single and page steps each move one
    // whole hour.
    slider->setRange(1 * kSliderScale, 14 * kSliderScale);
    slider->setSingleStep(kSliderScale);
    slider->setPageStep(kSliderScale);
    // This runs before the valueChanged connection below, so a stored 2.5 hours opens at 250,
    // between the two marks, and is not snapped yet.
    slider->setValue(static_cast<int>(std::lround(choice->hours * kSliderScale)));
    connect(slider, &QSlider::valueChanged, body, [slider, hours, choice](int value) {
        // Rounds to the nearest whole hour: 250 becomes lround(2.5) = 3, so 300, while 249 becomes
        // 200. When the value differs, setValue emits valueChanged again with the snapped value,
        // and the early return keeps the fractional value out of the choice.
        const int snapped = static_cast<int>(std::lround(static_cast<double>(value) / kSliderScale)) * kSliderScale;
        if (snapped != value) {
            slider->setValue(snapped);
            return;
        }
        // After any move by the person, hours holds a whole number, and the label is rebuilt from
        // it.
        choice->hours = static_cast<double>(value) / kSliderScale;
        hours->setText(hoursText(choice->hours));
    });
    column->addWidget(slider);

    auto* buttons = new QHBoxLayout();
    auto* later = new TextButton(t("later"), body);
    later->setObjectName(QStringLiteral("trackingLater"));
    auto* save = new FilledButton(t("windows_tracking_save_setup"), QString(), body);
    save->setObjectName(QStringLiteral("trackingSave"));
    // Later closes with false and Save with true; the type of the result is checked after the
    // sheet closes.
    connect(later, &TextButton::clicked, body, [body]() { ModalOverlay::closeFrom(body, false); });
    connect(save, &QPushButton::clicked, body, [body]() { ModalOverlay::closeFrom(body, true); });
    buttons->addWidget(later);
    buttons->addStretch(1);
    buttons->addWidget(save);
    column->addLayout(buttons);

    BottomSheet::Options options;
    options.scrollControlled = true;
    const QVariant result = co_await BottomSheet::show(this, body, options);
    // Only a Bool true counts as saving. A false, or a result of any other type from another way
    // of closing, returns nullopt.
    if (result.typeId() != QMetaType::Bool || !result.toBool()) co_return std::nullopt;
    // Returns a copy, so the caller's value does not depend on the shared state the connections
    // still hold.
    co_return TrackingSetupChoice(*choice);
}

// Fills the sheet from the snapshot's text fields. It returns the closing tag as a string:
// "later", "proof", or whatever another way of closing converts to. The caller acts only on
// "proof".
QCoro::Task<QString> HomeScreen::showEarlyRewardSheet(EarlyRewardSnapshot reward)
{
    auto* body = new QWidget();
    body->setObjectName(QStringLiteral("earlyRewardSheet"));
    auto* column = sheetColumn(body);
    column->addWidget(AppText::wrapped(reward.title, TextStyle::HeadlineSmall, body, 1.0, QFont::Black));
    column->addWidget(AppText::wrapped(reward.headline, TextStyle::BodyMedium, body, 0.72));
    auto* box = new AppCard(body, Space::lg, 16);
    box->setObjectName(QStringLiteral("earlyRewardMetric"));
    box->column()->setSpacing(Space::xs);
    box->column()->addWidget(AppText::wrapped(reward.metricValue, TextStyle::HeadlineMedium, box, 1.0, QFont::Black));
    box->column()->addWidget(AppText::wrapped(reward.metricLabel, TextStyle::BodySmall, box, 0.72));
    column->addWidget(box);
    column->addWidget(AppText::wrapped(reward.detail, TextStyle::BodyMedium, body, 1.0, QFont::DemiBold));
    column->addWidget(AppText::wrapped(reward.proof, TextStyle::BodySmall, body, 0.72));
    // The sheet keeps its actions below the part that scrolls.
    auto* actions = new QWidget(body);
    actions->setObjectName(QStringLiteral("sheetActions"));
    auto* buttons = new QHBoxLayout(actions);
    buttons->setContentsMargins(0, 0, 0, 0);
    // The buttons are parented to body, but adding them to the actions layout reparents them to
    // the actions widget.
    auto* later = new TextButton(reward.dismissActionLabel, body);
    later->setObjectName(QStringLiteral("earlyRewardLater"));
    auto* proof = outlinedButton(reward.primaryActionLabel, "earlyRewardProof", body);
    connect(later, &TextButton::clicked, body, [body]() { ModalOverlay::closeFrom(body, QStringLiteral("later")); });
    connect(proof, &QPushButton::clicked, body, [body]() { ModalOverlay::closeFrom(body, QStringLiteral("proof")); });
    buttons->addWidget(later);
    buttons->addStretch(1);
    buttons->addWidget(proof);
    column->addWidget(actions);
    const QVariant result = co_await BottomSheet::show(this, body);
    co_return result.toString();
}

// The content widget is named content because body is already the text parameter. The result is
// true for Open, false for Dismiss, and nullopt when the dialog closes some other way.
QCoro::Task<std::optional<bool>> HomeScreen::showFeedbackMilestoneDialog(
    QString title, QString body, QString openLabel, QString dismissLabel)
{
    auto* content = new QWidget();
    content->setObjectName(QStringLiteral("feedbackMilestone"));
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(Space::lg);
    auto* head = new QHBoxLayout();
    head->setSpacing(Space::md);
    auto* tile = new AppCard(content, Space::md, 14);
    tile->setFixedSize(kFeedbackTile, kFeedbackTile);
    // The tile is tinted with the theme's primary colour at 0.12 alpha, so it changes with the
    // current theme.
    tile->setColors(AppTheme::withAlpha(AppTheme::current().colorScheme.primary, 0.12), Qt::transparent);
    auto* icon = new IconView(QStringLiteral("chat_bubble_outline"), Space::xl, tile);
    icon->setColor(ThemeInks::primary());
    tile->column()->addWidget(icon, 0, Qt::AlignCenter);
    head->addWidget(tile, 0, Qt::AlignTop);
    head->addWidget(AppText::wrapped(title, TextStyle::TitleMedium, content, 1.0, QFont::Bold), 1);
    column->addLayout(head);
    column->addWidget(AppText::wrapped(body, TextStyle::BodyMedium, content, 0.8));
    auto* buttons = new QHBoxLayout();
    buttons->setSpacing(Space::md);
    auto* dismiss = outlinedButton(dismissLabel, "feedbackMilestoneDismiss", content);
    auto* open = new FilledButton(openLabel, QString(), content);
    open->setObjectName(QStringLiteral("feedbackMilestoneOpen"));
    connect(dismiss, &QPushButton::clicked, content, [content]() { ModalOverlay::closeFrom(content, false); });
    connect(open, &QPushButton::clicked, content, [content]() { ModalOverlay::closeFrom(content, true); });
    // Both buttons get a stretch of 1, so they split the row evenly.
    buttons->addWidget(dismiss, 1);
    buttons->addWidget(open, 1);
    column->addLayout(buttons);
    // The title is left empty because the heading sits inside content. The width cap is applied
    // once the dialog exists.
    AppDialog* dialog = AppDialog::open(this, QString(), content, {});
    dialog->setMaximumPanelWidth(kFeedbackDialogMaxWidth);
    const QVariant result = co_await dialog->result();
    // A result that is not a Bool maps to nullopt; the caller reads it with value_or(false).
    if (result.typeId() != QMetaType::Bool) co_return std::nullopt;
    co_return result.toBool();
}

// Shows three text lines and one action, and waits until the dialog closes; the result of the
// dialog is discarded.
QCoro::Task<> HomeScreen::showStreakMilestoneDialog(StreakMilestoneDialog dialog)
{
    auto* content = new QWidget();
    content->setObjectName(QStringLiteral("streakMilestone"));
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(Space::sm);
    column->addWidget(AppText::wrapped(dialog.goalLine, TextStyle::BodyMedium, content));
    column->addWidget(AppText::wrapped(dialog.tagLine, TextStyle::BodyMedium, content, 1.0, QFont::Bold));
    column->addWidget(AppText::wrapped(dialog.profileLine, TextStyle::BodySmall, content, 0.72));
    QList<AppDialog::Action> actions;
    actions.append({dialog.actionLabel, true});
    co_await AppDialog::show(this, dialog.title, content, actions);
}

} // namespace ostrel
