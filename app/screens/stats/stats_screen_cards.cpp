// The cards of the statistics screen: life against device, keyboard and mouse, notifications and the
// week, with the sheets they open.
#include "screens/stats/stats_screen.h"

#include "core/app_preferences.h"
#include "core/async.h"
#include "core/json_read.h"
#include "core/preference_store.h"
#include "l10n/app_i18n.h"
#include "l10n/duration_format.h"
#include "screens/stats/stats_widgets.h"
#include "theme/app_palettes.h"
#include "theme/app_theme.h"
#include "widgets/app_icons.h"
#include "widgets/app_style.h"
#include "widgets/kit_blocks.h"
#include "widgets/modal_sheet.h"
#include "widgets/snack_host.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>
#include <cmath>

namespace ostrel {

namespace {

const QColor kLifeColor(0xFF34A853);
const QColor kSleepColor(0xFFFBBC05);
const QColor kDeviceColor(0xFFEA4335);

// The three colours are given to the segment bar as life, sleep, device and to the matching figure
// tiles, so the bar and the tiles below it read as one key; changing one colour changes both.
QLabel* dot(const QColor& color, int size, QWidget* parent)
{
    // Draws a filled circle into a transparent size×size pixmap. The label ignores the mouse so a
    // tap on the dot reaches the legend row's TapArea.
    auto* view = new QLabel(parent);
    QPixmap pm(size, size);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(color);
    p.setPen(Qt::NoPen);
    p.drawEllipse(0, 0, size, size);
    view->setPixmap(pm);
    view->setFixedSize(size, size);
    view->setAttribute(Qt::WA_TransparentForMouseEvents);
    return view;
}

QVBoxLayout* sheetColumn(QWidget* body)
{
    // The layout is installed on `body` itself; both list sheets share these margins and spacing.
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(Space::xl, Space::xs, Space::xl, Space::xl);
    column->setSpacing(Space::md);
    return column;
}

// A line of a sheet's list: a name cut with an ellipsis and a figure at the end.
QWidget* nameAndFigure(const QString& name, const QString& figure, QWidget* parent)
{
    // The name gets stretch 1 so it takes the leftover width and elides, while the figure keeps
    // its natural width at the end.
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, Space::xs, 0, Space::xs);
    layout->setSpacing(Space::md);
    auto* label = new ElidedLabel(name, row);
    AppText::apply(label, TextStyle::BodyLarge);
    layout->addWidget(label, 1);
    auto* value = AppText::label(figure, TextStyle::TitleSmall, row, 1.0, QFont::Bold);
    layout->addWidget(value);
    return row;
}

} // namespace

// ---- Life card ------------------------------------------------------------------------------------------

QWidget* StatsScreen::buildLifeCard(const StatsViewData::Content& c)
{
    // The same lifeFigures call is repeated in tapLifeFigures, so the sleep editor opens at the
    // figure this card shows.
    const StatsViewData::LifeFigures f
        = StatsViewData::lifeFigures(c.lifeDeviceMinutes, c.sleepMinutes, c.rows, c.lifeFallbackMinutes, m_state.range);
    // One palette colours both the pie and the legend dots, so slice i and legend row i match;
    // togglePalette flips monochromePie and a rebuild swaps every colour.
    const QList<QColor>& palette
        = m_state.monochromePie ? PieChartPainter::greyPalette() : PieChartPainter::colorPalette();

    // Created without a parent; it gets one once placed into a layout.
    auto* card = new AppCard(nullptr, Space::lg, 16);
    card->setObjectName(QStringLiteral("lifeCard"));
    card->column()->setSpacing(Space::md);
    auto* title = AppText::label(t("stats_life_label") + QStringLiteral(" vs ") + t("stats_device_label"),
        TextStyle::TitleMedium, card, 1.0, QFont::Bold);
    title->setWordWrap(true);
    card->column()->addWidget(title);

    QList<PieChartPainter::Slice> slices;
    for (const StatsViewData::Slice& s : f.slices) slices.append({s.name, s.minutes});
    auto* pie = new PieChartView(card);
    pie->setObjectName(QStringLiteral("pie"));
    const QColor emptyRing = AppTheme::withAlpha(AppTheme::current().colorScheme.onSurface, 0.12);
    // The highlighted index comes from the state, so a tap only changes the pie through setState
    // rebuilding this card.
    pie->setPainter(PieChartPainter(slices, palette, m_state.highlightedSlice, emptyRing));
    auto* centre = new QVBoxLayout(pie);
    // The centre texts are laid out on the pie widget itself, inset 36 px on every side; the
    // stretches above and below centre them vertically.
    centre->setContentsMargins(36, 36, 36, 36);
    centre->setSpacing(0);
    // pieCentre picks the two centre lines from the figures and the highlighted slice, so they
    // follow the legend selection.
    const auto [top, bottom] = StatsViewData::pieCentre(f, m_state.highlightedSlice);
    auto* big = new ElidedLabel(top, pie);
    big->setObjectName(QStringLiteral("pieCentreTop"));
    AppText::apply(big, TextStyle::HeadlineSmall, QFont::Bold);
    big->setAlignment(Qt::AlignCenter);
    auto* small = new ElidedLabel(bottom, pie);
    small->setObjectName(QStringLiteral("pieCentreBottom"));
    AppText::apply(small, TextStyle::BodySmall);
    small->setAlignment(Qt::AlignCenter);
    // Both labels pass clicks through so a tap on the centre text still emits the pie's tapped
    // signal.
    for (QWidget* w : {static_cast<QWidget*>(big), static_cast<QWidget*>(small)})
        w->setAttribute(Qt::WA_TransparentForMouseEvents);
    centre->addStretch(1);
    centre->addWidget(big);
    centre->addWidget(small);
    centre->addStretch(1);
    connect(pie, &PieChartView::tapped, this, [this]() { tapPie(); });
    auto* pieRow = new QHBoxLayout();
    pieRow->addStretch(1);
    pieRow->addWidget(pie);
    pieRow->addStretch(1);
    card->column()->addLayout(pieRow);

    // With no slices a single hint replaces the legend; the loop below then adds no rows.
    if (f.slices.isEmpty()) {
        auto* none = AppText::label(t("stats_no_usage_yet"), TextStyle::BodyMedium, card, 0.72);
        none->setObjectName(QStringLiteral("legendEmpty"));
        none->setWordWrap(true);
        card->column()->addWidget(none);
    }
    // Row i, palette[i % size] and painter slice i line up, so tapLegend(i) highlights the segment
    // of the same colour. The modulo wraps when slices outnumber colours: 7 slices with a 6-colour
    // palette give slice 6 colour 0.
    for (int i = 0; i < f.slices.size(); ++i) {
        const StatsViewData::Slice& s = f.slices[i];
        auto* row = new TapArea(card);
        row->setObjectName(QStringLiteral("legend%1").arg(i));
        row->setProperty("sliceName", s.name);
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(Space::xs, Space::xs, Space::xs, Space::xs);
        layout->setSpacing(Space::sm);
        layout->addWidget(dot(palette[i % palette.size()], 10, row));
        auto* name = new ElidedLabel(s.name, row);
        AppText::apply(name, TextStyle::BodyMedium);
        name->setAttribute(Qt::WA_TransparentForMouseEvents);
        layout->addWidget(name, 1);
        auto* minutes = AppText::label(DurationFormat::formatMinutes(s.minutes), TextStyle::LabelLarge, row);
        minutes->setAttribute(Qt::WA_TransparentForMouseEvents);
        layout->addWidget(minutes);
        // Copied into locals so the lambda captures values rather than pointing into `f`, which
        // ends with this function.
        const QList<QJsonObject> remaining = s.remainingApps;
        const bool other = s.otherApps;
        // The "other apps" row opens a sheet listing the apps it groups instead of highlighting.
        // runDetached is needed because a slot cannot await the sheet.
        connect(row, &TapArea::clicked, this, [this, i, other, remaining]() {
            if (other)
                Async::runDetached(showOtherAppsBreakdown(remaining));
            else
                tapLegend(i);
        });
        card->column()->addWidget(row);
    }

    auto* bar = new SegmentBar(StatsViewData::lifeBarWeights(f), {kLifeColor, kSleepColor, kDeviceColor}, card);
    bar->setObjectName(QStringLiteral("lifeBar"));
    card->column()->addWidget(bar);

    // The three tiles sit in one TapArea and ignore the mouse, so a tap anywhere on the figures
    // row goes to tapLifeFigures.
    auto* figures = new TapArea(card);
    figures->setObjectName(QStringLiteral("lifeFigures"));
    auto* figuresRow = new QHBoxLayout(figures);
    figuresRow->setContentsMargins(Space::xs, Space::xs, Space::xs, Space::xs);
    figuresRow->setSpacing(Space::md);
    const auto figure
        = [figures, figuresRow](const QColor& color, const QString& label, qint64 minutes, const char* name) {
              auto* tile = new MetricTile(label, DurationFormat::formatMinutes(minutes), color, figures);
              tile->setObjectName(QString::fromLatin1(name));
              tile->setAttribute(Qt::WA_TransparentForMouseEvents);
              figuresRow->addWidget(tile, 1);
          };
    figure(kLifeColor, t("stats_life_label"), f.life, "figureLife");
    figure(kSleepColor, t("stats_sleep_label"), f.sleep, "figureSleep");
    figure(kDeviceColor, t("stats_device_label"), f.device, "figureDevice");
    connect(figures, &TapArea::clicked, this, [this]() { tapLifeFigures(); });
    card->column()->addWidget(figures);
    return card;
}

void StatsScreen::tapPie()
{
    // Only clears the highlight; when nothing is highlighted no setState runs and the view is not
    // rebuilt.
    if (m_state.highlightedSlice) setState([this]() { m_state.highlightedSlice.reset(); });
}

void StatsScreen::tapLegend(int index)
{
    // Tapping the highlighted row again clears it. For example, with slice 2 highlighted, tapping
    // 2 gives none and tapping 3 gives 3.
    setState([this, index]() {
        if (m_state.highlightedSlice == index)
            m_state.highlightedSlice.reset();
        else
            m_state.highlightedSlice = index;
    });
}

void StatsScreen::tapLifeFigures()
{
    // Sleep is edited per day only, so the weekly range shows an explanation instead of the
    // editor.
    if (m_state.range == StatsRange::Weekly) {
        showAppSnack(this, t("stats_life_weekly_info"));
        return;
    }
    // No bundle has arrived yet, so there is no sleep figure to start the editor from.
    if (!m_state.latestBundle) return;
    // Rebuilds content from the latest bundle with the current clock, to get the sleep minutes the
    // life card is showing.
    const StatsViewData::Content c = StatsViewData::buildContent(
        *m_state.latestBundle, m_state.range, m_state.deviceScope, Clock::instance().nowMs());
    const StatsViewData::LifeFigures f
        = StatsViewData::lifeFigures(c.lifeDeviceMinutes, c.sleepMinutes, c.rows, c.lifeFallbackMinutes, m_state.range);
    Async::runDetached(showSleepEditor(f.sleep));
}

QCoro::Task<> StatsScreen::showSleepEditor(qint64 currentMinutes)
{
    // Checked again because this method is public and can be called without going through
    // tapLifeFigures.
    if (m_state.range != StatsRange::Daily) co_return;
    // The sheet is awaited and the screen may be destroyed meanwhile; `self` becomes null in that
    // case.
    QPointer<StatsScreen> self(this);
    SliderSheetSpec spec;
    spec.title = t("stats_sleep_today_title");
    // 240 to 720 minutes in 16 divisions gives 30-minute steps: (720 − 240) / 16 = 30.
    spec.min = 240;
    spec.max = 720;
    spec.divisions = 16;
    spec.initial = double(currentMinutes);
    // Shown and saved as whole minutes; lround turns 457.5 into 458.
    spec.valueLabel = [](double minutes) { return DurationFormat::formatMinutes(std::lround(minutes)); };
    spec.cancelLabel = t("cancel");
    spec.confirmLabel = t("save");
    const std::optional<double> picked = co_await showSliderSheet(this, spec);
    // A dismissed sheet yields no value; nothing is saved.
    if (!picked || !self) co_return;
    co_await self->updateDailySleepMinutes(std::lround(*picked));
}

QCoro::Task<> StatsScreen::updateDailySleepMinutes(qint64 minutes)
{
    // The preference store is awaited, so the screen may be gone when it resolves.
    QPointer<StatsScreen> self(this);
    PreferenceStore* store = co_await AppPreferences::instance();
    // The minutes are stored together with the current day key.
    store->set(Prefs::sleepDailyDate, StatsBundleService::statsCurrentDayKey());
    store->set(Prefs::sleepDailyMinutes, minutes);
    // The cached bundle is patched and written back so it carries the new sleep minutes;
    // replaceCache returns a future for the patched bundle.
    std::optional<StatsBundle> cached = StatsBundleService::cachedBundle();
    std::optional<StatsBundleFuture> patched;
    if (cached) {
        cached->insert(QStringLiteral("sleep_daily_minutes"), minutes);
        patched = StatsBundleService::replaceCache(*cached);
    }
    // The preference writes and cache patch above still happen even if the screen has gone.
    if (!self) co_return;
    // The cache may hold another scope's bundle (a refresh from home, say): the screen shows its own.
    const QString scopeKey
        = StatsBundleService::statsDeviceScopeCacheKey(self->m_state.deviceScope, self->deviceIdForScope());
    // The patched future is followed only if the cache belongs to the scope this screen shows.
    // Otherwise a copy of the shown bundle is patched and wrapped in a completed future. With
    // neither, statsFuture is left unchanged.
    if (patched && JsonRead::textForm(cached->value(QStringLiteral("_cache_scope_key"))) == scopeKey) {
        self->m_state.statsFuture = *patched;
    } else if (self->m_state.latestBundle) {
        StatsBundle shown = *self->m_state.latestBundle;
        shown.insert(QStringLiteral("sleep_daily_minutes"), minutes);
        self->m_state.statsFuture = StatsBundleFuture::completed(shown);
    }
    // Only the body is rebuilt, and directly rather than through setState, since the app bar does
    // not depend on sleep.
    self->render(Part::Body);
}

QCoro::Task<> StatsScreen::showOtherAppsBreakdown(QList<QJsonObject> rows)
{
    auto* body = new QWidget();
    body->setObjectName(QStringLiteral("otherAppsSheet"));
    auto* column = sheetColumn(body);
    auto* title = AppText::label(t("stats_other_apps"), TextStyle::SheetHeading, body);
    title->setWordWrap(true);
    column->addWidget(title);
    auto* subtitle = AppText::label(t("stats_other_apps_sheet_subtitle"), TextStyle::BodyMedium, body, 0.72);
    subtitle->setWordWrap(true);
    column->addWidget(subtitle);
    for (const QJsonObject& row : rows) {
        const QJsonValue name = row.value(QStringLiteral("name"));
        // A missing or null name falls back to the generic app label. Any other JSON value goes
        // through textForm, so a numeric name still shows.
        const QString shown = name.isUndefined() || name.isNull() ? t("stats_app_label") : JsonRead::textForm(name);
        column->addWidget(nameAndFigure(
            shown, DurationFormat::formatMinutes(JsonRead::statsInt(row.value(QStringLiteral("minutes")))), body));
    }
    BottomSheet::Options options;
    options.scrollControlled = true;
    co_await BottomSheet::show(this, body, options);
}

// ---- Week card ------------------------------------------------------------------------------------------

QWidget* StatsScreen::buildWeekCard(const StatsViewData::Content& c)
{
    // Returns nullptr rather than an empty card when there are no week entries.
    if (c.weekEntries.isEmpty()) return nullptr;
    auto* card = new AppCard(nullptr, Space::lg, 16);
    card->setObjectName(QStringLiteral("weekCard"));
    card->column()->setSpacing(Space::md);
    card->column()->addWidget(AppText::label(t("stats_week"), TextStyle::TitleMedium, card, 1.0, QFont::Bold));
    // The stored day index is passed to selectedChipIndex together with the entry count before it
    // is compared with each chip's dayIndex.
    const int selected = StatsViewData::selectedChipIndex(m_state.selectedDayIndex, int(c.weekEntries.size()));
    // One timestamp for all chips, so every chip in this build is computed against the same
    // instant.
    const qint64 now = Clock::instance().nowMs();
    QList<DayChipButton*> chips;
    for (const QJsonObject& entry : c.weekEntries) {
        const StatsViewData::DayChip chip = StatsViewData::dayChip(entry, c.weekGoalMinutes, now);
        // Chips are created without a parent; WeekChipRow receives them as a list.
        auto* button = new DayChipButton(
            chip.label, chip.minutesText, chip.progress, chip.dayIndex == selected, chip.tappable(), nullptr);
        button->setObjectName(QStringLiteral("dayChip%1").arg(chip.dayIndex));
        // Selection uses the chip's dayIndex, not its position in weekEntries; selectDay stores
        // that same value.
        const int index = chip.dayIndex;
        connect(button, &DayChipButton::clicked, this, [this, index]() { selectDay(index); });
        chips << button;
    }
    auto* row = new WeekChipRow(chips, card);
    row->setObjectName(QStringLiteral("weekChips"));
    card->column()->addWidget(row);
    return card;
}

void StatsScreen::selectDay(int dayIndex)
{
    // A full rebuild, so the chip highlight moves to the new day.
    setState([this, dayIndex]() { m_state.selectedDayIndex = dayIndex; });
}

// ---- Keyboard and mouse ---------------------------------------------------------------------------------

QWidget* StatsScreen::buildInputCard(const StatsViewData::Content& c)
{
    using namespace StatsViewData;
    auto* card = new AppCard(nullptr, Space::lg, 16);
    card->setObjectName(QStringLiteral("inputCard"));
    card->setColors(AppSurfacePalette::subtleFill(), AppSurfacePalette::subtleBorder());
    card->column()->setSpacing(Space::md);
    auto* header = new QHBoxLayout();
    header->setSpacing(Space::sm);
    header->addWidget(new IconView(QStringLiteral("keyboard"), 20, card));
    auto* title = AppText::label(
        statsInputText(c.rangeInEffect == StatsRange::Daily ? QStringLiteral("stats_input_today_title")
                                                            : QStringLiteral("stats_input_week_title")),
        TextStyle::TitleMedium, card, 1.0, QFont::Bold);
    title->setWordWrap(true);
    header->addWidget(title, 1);
    card->column()->addLayout(header);

    auto* tiles = new QHBoxLayout();
    tiles->setSpacing(Space::sm);
    const QJsonObject& input = c.inputSummary;
    // Each call adds one equally stretched box to `tiles`, with an icon, a bold value and a
    // caption.
    const auto tile = [card, tiles](const QString& icon, const QString& value, const QString& label, const char* name) {
        auto* box = new AppCard(card, Space::md, 12);
        box->setObjectName(QString::fromLatin1(name));
        box->setColors(AppSurfacePalette::subtleFillStrong(), AppSurfacePalette::subtleBorder());
        box->column()->setSpacing(Space::xs);
        box->column()->addWidget(new IconView(icon, 18, box));
        auto* valueLabel = new ElidedLabel(value, box);
        valueLabel->setObjectName(QStringLiteral("value"));
        AppText::apply(valueLabel, TextStyle::TitleMedium, QFont::Bold);
        box->column()->addWidget(valueLabel);
        auto* labelLabel = new ElidedLabel(label, box);
        labelLabel->setObjectName(QStringLiteral("label"));
        AppText::apply(labelLabel, TextStyle::BodySmall);
        box->column()->addWidget(labelLabel);
        tiles->addWidget(box, 1);
    };
    // Each count is read through safeInt and shown by formatCompactCount. The travel tile instead
    // formats mouse_distance_px with formatMouseDistance.
    tile(QStringLiteral("keyboard"), formatCompactCount(safeInt(input.value(QStringLiteral("keyboard_press_count")))),
        statsInputText(QStringLiteral("stats_input_keyboard_taps")), "tileKeyboard");
    tile(QStringLiteral("mouse"), formatCompactCount(safeInt(input.value(QStringLiteral("mouse_click_count")))),
        statsInputText(QStringLiteral("stats_input_mouse_clicks")), "tileClicks");
    tile(QStringLiteral("open_with"), formatCompactCount(safeInt(input.value(QStringLiteral("mouse_move_count")))),
        statsInputText(QStringLiteral("stats_input_mouse_moves")), "tileMoves");
    tile(QStringLiteral("straighten"), formatMouseDistance(safeInt(input.value(QStringLiteral("mouse_distance_px")))),
        statsInputText(QStringLiteral("stats_input_mouse_travel")), "tileTravel");
    card->column()->addLayout(tiles);

    // Per-app lines come from the content rows filtered by inputActivityRows; with none, the card
    // ends after the tiles.
    const QList<QJsonObject> rows = inputActivityRows(c.rows);
    for (int i = 0; i < rows.size(); ++i) {
        auto* row = new QWidget(card);
        row->setObjectName(QStringLiteral("inputRow%1").arg(i));
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(Space::md);
        const QJsonValue name = rows[i].value(QStringLiteral("name"));
        auto* nameLabel = new ElidedLabel(
            name.isUndefined() || name.isNull() ? t("stats_app_label") : JsonRead::textForm(name), row);
        AppText::apply(nameLabel, TextStyle::LabelLarge);
        // The name and figure columns share width 2 : 3; the figures wrap rather than elide.
        layout->addWidget(nameLabel, 2);
        auto* figures = AppText::label(inputActivityRowText(rows[i]), TextStyle::BodySmall, row, 0.72);
        figures->setWordWrap(true);
        layout->addWidget(figures, 3);
        card->column()->addWidget(row);
    }
    return card;
}

// ---- Notifications --------------------------------------------------------------------------------------

QWidget* StatsScreen::buildNotificationsCard(const StatsViewData::Content& c)
{
    // The title follows the range actually in effect in the content, not the requested range in
    // the state.
    const bool weekly = c.rangeInEffect == StatsRange::Weekly;
    auto* card = new StatsMetricCard(weekly ? t("notifications_this_week") : t("notifications_today"),
        QString::number(StatsViewData::notificationCardValue(c.notificationCount)), QStringLiteral("notifications"));
    card->setObjectName(QStringLiteral("notificationsCard"));
    // Copied by value so the lambda keeps them after this build's content is gone.
    const QJsonArray apps = c.notificationApps;
    const QString line = c.notificationLine;
    connect(card, &StatsMetricCard::clicked, this,
        [this, apps, line]() { Async::runDetached(handleDistractionsTap(apps, line)); });
    return card;
}

QCoro::Task<> StatsScreen::handleDistractionsTap(QJsonArray rows, QString title)
{
    // With no per-app rows there is nothing to list, so only the explanatory snack is shown.
    if (rows.isEmpty()) {
        showAppSnack(this, t("stats_distractions_info"));
        co_return;
    }
    auto* body = new QWidget();
    body->setObjectName(QStringLiteral("distractionsSheet"));
    auto* column = sheetColumn(body);
    auto* heading = AppText::label(title, TextStyle::SheetHeading, body);
    heading->setWordWrap(true);
    column->addWidget(heading);
    auto* info = AppText::label(t("stats_distractions_info"), TextStyle::BodySmall, body, 0.72);
    info->setWordWrap(true);
    column->addWidget(info);
    for (const QJsonValue& value : rows) {
        // A non-object entry becomes an empty object, so its name falls back to the generic label
        // and its count is read from an undefined value.
        const QJsonObject row = value.toObject();
        const QJsonValue name = row.value(QStringLiteral("name"));
        const QString shown = name.isUndefined() || name.isNull() ? t("stats_app_label") : JsonRead::textForm(name);
        column->addWidget(
            nameAndFigure(shown, QString::number(JsonRead::statsInt(row.value(QStringLiteral("count")))), body));
    }
    BottomSheet::Options options;
    options.scrollControlled = true;
    co_await BottomSheet::show(this, body, options);
}

} // namespace ostrel
