// Share cards from the statistics screen: the choice of format, the preview and the save to Pictures.
#include "screens/stats/stats_screen.h"

#include "config/app_config.h"
#include "core/async.h"
#include "core/json_read.h"
#include "l10n/app_i18n.h"
#include "screens/stats/stats_widgets.h"
#include "services/ostrel_api.h"
#include "theme/app_theme.h"
#include "theme/app_theme_catalog.h"
#include "theme/app_theme_controller.h"
#include "widgets/app_icons.h"
#include "widgets/app_style.h"
#include "widgets/kit_controls.h"
#include "widgets/list_row.h"
#include "widgets/modal_sheet.h"
#include "widgets/snack_host.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace ostrel {

namespace {

// Minutes per day of a usage summary: its total over its days (30 when absent), halves away from zero.
// A number as it is (fractions too), anything else as the lenient integer reader takes it.
double summaryNumber(const QJsonValue& value)
{
    // Only a JSON number keeps its fraction here, so 12.5 stays 12.5; a value of any other kind is
    // read as a whole number by JsonRead::statsInt.
    return value.isDouble() ? value.toDouble() : double(JsonRead::statsInt(value));
}

// Total over days (30 when absent, at least 1), rounded with halves away from zero; 0 without a total.
qint64 minutesPerDay(const QJsonObject& summary)
{
    const double total = summaryNumber(summary.value(QStringLiteral("total_minutes")));
    const QJsonValue daysValue = summary.value(QStringLiteral("days"));
    // An absent or null days field means 30, but an explicit zero or negative days is kept here
    // and raised to 1 by the std::max below, so the quotient becomes the whole total.
    const double days = daysValue.isUndefined() || daysValue.isNull() ? 30.0 : summaryNumber(daysValue);
    // A zero or negative total gives 0 before any division, so a summary without usage never
    // reports minutes per day.
    if (!(total > 0)) return 0;
    // Example: total 210 over 7 days gives 30; total 45 with no days gives 45 / 30 = 1.5, which
    // rounds to 2.
    return JsonRead::truncatedInt64(std::round(total / std::max(days, 1.0)));
}

// The preview's state: busy while a save runs.
struct PreviewState {
    bool busy = false;
    // These are QPointers, so apply skips a button that has already been destroyed with the sheet.
    QPointer<QToolButton> close;
    QPointer<QPushButton> save;
    void apply() const
    {
        if (close) close->setEnabled(!busy);
        if (save) save->setEnabled(!busy);
    }
};

} // namespace

QCoro::Task<> StatsScreen::openShareActions()
{
    // Without a loaded bundle there is nothing to render, so no sheet opens and only a snack is
    // shown.
    if (!m_state.latestBundle) {
        showAppSnack(this, t("share_unavailable"));
        co_return;
    }
    // The screen can be destroyed while the sheet is awaited, so later steps go through this guard
    // instead of this.
    QPointer<StatsScreen> self(this);
    auto* body = new QWidget();
    body->setObjectName(QStringLiteral("shareSheet"));
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(Space::lg, Space::xs, Space::lg, Space::xl);
    column->setSpacing(Space::xs);
    const auto entry
        = [body, column](const char* name, const QString& title, const QString& subtitle, const QString& value) {
              auto* row = new ListRow(title, subtitle, ListRow::Trailing::None, body);
              row->setObjectName(QString::fromLatin1(name));
              row->setLeadingIcon(QStringLiteral("share"));
              // The row is the connection context, so the handler is dropped when the row is
              // destroyed with the sheet.
              QObject::connect(row, &ListRow::clicked, row, [body, value]() { ModalOverlay::closeFrom(body, value); });
              column->addWidget(row);
          };
    entry("sharePost", t("share_post_card"), t("share_post_card_subtitle"), QStringLiteral("post"));
    entry("shareStory", t("share_story_card"), t("share_story_card_subtitle"), QStringLiteral("story"));
    const QVariant chosen = co_await BottomSheet::show(this, body);
    // An invalid result means the sheet was dismissed without a choice, so nothing is rendered.
    if (!self || !chosen.isValid()) co_return;
    const ShareCardFormat format
        = chosen.toString() == QLatin1String("story") ? ShareCardFormat::Story : ShareCardFormat::Post;
    co_await self->openSharePreview(format);
}

QCoro::Task<> StatsScreen::openSharePreview(ShareCardFormat format)
{
    // The sharing flag keeps a render or save from starting while another one runs.
    if (m_state.sharing) co_return;
    if (!m_state.latestBundle) {
        showAppSnack(this, t("share_unavailable"));
        co_return;
    }
    QPointer<StatsScreen> self(this);
    setState([this]() { m_state.sharing = true; }, Part::AppBar);
    std::optional<ShareCardExport> exported;
    // A throwing render is folded into an empty result, so it reaches the same failure snack as a
    // render that returns nothing.
    try {
        exported = co_await StatsScreenActions::current().renderStatsCard(*m_state.latestBundle, format);
    } catch (...) {
        exported.reset();
    }
    // The flag is cleared on both success and failure, and only through the guard because the
    // screen may be gone after the await.
    if (self) self->setState([&]() { self->m_state.sharing = false; }, Part::AppBar);
    if (!exported) {
        if (self) showAppSnack(self, t("share_export_failed"));
        co_return;
    }
    if (!self) co_return;

    // The preview is drawn on black in any theme: a dark theme of the running preset on a black sheet.
    AppTheme black = AppThemeCatalog::darkTheme(AppThemeCatalog::byId(AppThemeController::themePreset().value()).id);
    black.bottomSheet.modalBackground = Qt::black;
    black.bottomSheet.borderColor = Qt::black;
    const bool story = format == ShareCardFormat::Story;
    auto* body = new QWidget();
    body->setObjectName(QStringLiteral("sharePreview"));
    QWidget* window = self->window();
    // The sheet takes 92% of the window height, so it is sized for the window and not for the
    // image.
    body->setFixedHeight(int(window->height() * 0.92));
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(Space::lg, Space::sm, Space::lg, Space::lg);
    column->setSpacing(Space::md);

    auto state = std::make_shared<PreviewState>();
    auto* header = new QHBoxLayout();
    auto* title = AppText::label(
        story ? t("share_story_card") : t("share_post_card"), TextStyle::TitleMedium, body, 1.0, QFont::Bold);
    // The title is forced to white because the sheet behind it is black in every theme.
    QPalette white = title->palette();
    white.setColor(QPalette::WindowText, Qt::white);
    title->setPalette(white);
    header->addWidget(title, 1);
    auto* close = new QToolButton(body);
    close->setObjectName(QStringLiteral("previewClose"));
    close->setAutoRaise(true);
    close->setIcon(AppIcons::icon(QStringLiteral("close"), Qt::white));
    close->setIconSize({24, 24});
    close->setToolTip(t("close"));
    close->setCursor(Qt::PointingHandCursor);
    header->addWidget(close);
    column->addLayout(header);

    const QImage image = QImage::fromData(exported->pngBytes, "PNG");
    // The aspect ratio comes from the export's reported width and height, not from the decoded
    // image.
    auto* viewer = new ZoomableImageView(image, double(exported->width) / double(exported->height), body);
    viewer->setObjectName(QStringLiteral("previewImage"));
    column->addWidget(viewer, 1);

    const QString saveText = t("save").trimmed();
    auto* save
        = new FilledButton(saveText.isEmpty() ? QStringLiteral("Save") : saveText, QStringLiteral("download"), body);
    save->setObjectName(QStringLiteral("previewSave"));
    column->addWidget(save);
    state->close = close;
    state->save = save;

    BottomSheet::Options options;
    options.scrollControlled = true;
    options.showDragHandle = false;
    options.theme = black;
    BottomSheet* sheet = BottomSheet::open(self, body, options);
    QPointer<BottomSheet> guard(sheet);
    // The sheet is the connection context and the guard covers a sheet that has already been
    // closed.
    connect(close, &QToolButton::clicked, sheet, [guard]() {
        if (guard) guard->close();
    });
    // The card is copied by value, so the click handler keeps its own copy for as long as the
    // connection lives.
    const ShareCardExport card = *exported;
    connect(save, &QPushButton::clicked, sheet, [self, guard, state, format, card]() {
        // The busy flag turns a second click during a running save into a no-op, and apply
        // disables both buttons meanwhile.
        if (state->busy || !self) return;
        state->busy = true;
        state->apply();
        // The coroutine lambda captures nothing and takes its inputs as parameters, because
        // coroutine parameters are copied into the coroutine frame while captures live in a
        // temporary lambda object that is gone after this call.
        Async::runDetached([](QPointer<StatsScreen> screen, QPointer<BottomSheet> preview, ShareCardFormat f,
                               ShareCardExport e) -> QCoro::Task<> {
            // Passing the rendered card lets saveStatsCard skip a second render, and the preview
            // closes whether the save succeeds or not.
            if (screen) co_await screen->saveStatsCard(f, e);
            if (preview && !preview->isClosed()) preview->close();
        }(self, guard, format, card));
    });
    // Awaiting the sheet's result keeps this coroutine alive until the preview closes.
    co_await sheet->result();
}

QCoro::Task<> StatsScreen::saveStatsCard(ShareCardFormat format, std::optional<ShareCardExport> exported)
{
    // This guard shares the sharing flag with openSharePreview, which has already cleared it
    // before the preview's save button can start a save.
    if (m_state.sharing) co_return;
    QPointer<StatsScreen> self(this);
    setState([this]() { m_state.sharing = true; }, Part::AppBar);
    bool failed = false;
    bool saved = false;
    try {
        if (!exported) {
            // Throwing here sends a missing bundle to the same failed branch as a failed render or
            // save.
            if (!m_state.latestBundle) throw AppError(QStringLiteral("No share bundle"));
            exported = co_await StatsScreenActions::current().renderStatsCard(*m_state.latestBundle, format);
        }
        // A false result without an exception means the gallery did not take the image, which is
        // reported separately as unavailable below.
        saved = co_await StatsScreenActions::current().saveImageToGallery(exported->fileName, exported->pngBytes);
    } catch (...) {
        failed = true;
    }
    // If the screen was destroyed during the awaits, no event is tracked and no snack is shown.
    if (!self) co_return;
    const QString gallery = QStringLiteral("gallery");
    if (failed) {
        Async::runDetached(self->trackShareEvent(
            QStringLiteral("stats_share_save_failed"), format, gallery, QStringLiteral("export_or_save_exception")));
        showAppSnack(self, t("share_export_failed"));
    } else if (saved) {
        Async::runDetached(self->trackShareEvent(QStringLiteral("stats_share_saved"), format, gallery, QString()));
        showAppSnack(self, t("share_saved_to_gallery"));
    } else {
        Async::runDetached(self->trackShareEvent(
            QStringLiteral("stats_share_save_failed"), format, gallery, QStringLiteral("gallery_save_unavailable")));
        showAppSnack(self, t("share_save_failed"));
    }
    self->setState([&]() { self->m_state.sharing = false; }, Part::AppBar);
}

// Each event carries the card format, the target and the range, with "daily" for every range other
// than Weekly.
QCoro::Task<> StatsScreen::trackShareEvent(QString eventName, ShareCardFormat format, QString target, QString reason)
{
    QVariantMap properties;
    properties.insert(QStringLiteral("format"), ShareCardService::formatName(format));
    properties.insert(QStringLiteral("target"), target);
    properties.insert(QStringLiteral("stats_range"),
        m_state.range == StatsRange::Weekly ? QStringLiteral("weekly") : QStringLiteral("daily"));
    const QVariantMap context = shareAnalyticsContext();
    // Context keys are inserted last, so they replace any property of the same name set above.
    for (auto it = context.begin(); it != context.end(); ++it) properties.insert(it.key(), it.value());
    // The reason is added only when it is not blank, and it is sent trimmed.
    if (!reason.trimmed().isEmpty()) properties.insert(QStringLiteral("reason"), reason.trimmed());
    // A new API client is built from the configured base URLs for each event.
    const OstrelApi api(AppConfig::buildApiBaseUrls());
    co_await api.trackProductEvent(eventName, QStringLiteral("stats"), properties);
}

QVariantMap StatsScreen::shareAnalyticsContext() const
{
    if (!m_state.latestBundle) return {};
    return shareAnalyticsContextFor(*m_state.latestBundle);
}

QVariantMap StatsScreen::shareAnalyticsContextFor(const StatsBundle& b)
{
    // The card type compares baseline and current minutes per day over a week: baseline 120 and
    // current 90 give (120 − 90) × 7 = 210, which is "reclaimed"; equal or rising usage gives a
    // product below 1, which is "focus".
    const QJsonObject baseline = b.value(QStringLiteral("baseline")).toObject();
    const QJsonObject current = b.value(QStringLiteral("current_usage")).toObject();
    const qint64 perDayBaseline = minutesPerDay(baseline);
    const qint64 perDayCurrent = minutesPerDay(current);
    const qint64 focus = std::clamp<qint64>(
        JsonRead::statsInt(b.value(QStringLiteral("daily_stats")).toObject().value(QStringLiteral("total_minutes"))), 0,
        1440);
    return {
        {QStringLiteral("share_card_type"),
            (perDayBaseline - perDayCurrent) * 7 < 1 ? QStringLiteral("focus") : QStringLiteral("reclaimed")},
        {QStringLiteral("has_baseline"), summaryNumber(baseline.value(QStringLiteral("total_minutes"))) > 0},
        {QStringLiteral("has_focus_data"), focus > 0},
    };
}

} // namespace ostrel
