/*
 * Turns a statistics bundle into a 1080-wide PNG share card, with a caption to share beside it and
 * a dated file name. ShareMetrics::fromBundle reads the bundle's maps with strict kind checks and
 * clamps each figure. If that throws, renderStatsCard uses ShareMetrics::fallback instead.
 * nextTemplateVariant then picks one of four painters, renderTemplateImage paints onto a 1080×1080
 * square (centred vertically in a 1920-tall story), and renderTemplatePng encodes the result. The
 * only state shared between calls is a process-wide counter per format, so which template an
 * eligible card gets depends on how many cards of that format took the alternating branch before
 * it. All text goes through layoutText and drawText, which lay out each paragraph and paint it in
 * white at the style's opacity.
 */
#include "screens/stats/share_card_service.h"

#include "config/app_config.h"
#include "config/store_addresses.h"
#include "core/app_log.h"
#include "core/clock.h"
#include "core/json_read.h"
#include "l10n/app_i18n.h"

#include <QBuffer>
#include <QFont>
#include <QFontMetricsF>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QTextLayout>
#include <algorithm>
#include <cmath>

namespace ostrel {

namespace {

// Minutes in one day: the upper clamp for every daily figure that resolveTodayFocusMinutes reads.
constexpr qint64 kDayMinutes = 1440;

// Per-format counts of cards that took the alternating branch of nextTemplateVariant. An even
// count picks the first template of that format's pair.
struct Rotation {
    qint64 post = 0;
    qint64 story = 0;
};

// Function-local static: it is created on first use and shared by every call in the process.
// resetRotationForTests overwrites it with zeros.
Rotation& rotation()
{
    static Rotation r;
    return r;
}

// A bundle entry that must be a map: absent (or null) reads as empty, another kind is an error.
QJsonObject mapEntry(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull()) return {};
    // The AppError propagates out of fromBundle, and renderStatsCard catches it and switches to
    // fallback().
    if (!value.isObject()) throw AppError(QStringLiteral("Share metrics: ") + key + QStringLiteral(" is not a map"));
    return value.toObject();
}

// A number entry: absent (or null) reads as the fallback, another kind is an error.
double numberEntry(const QJsonObject& object, const QString& key, double fallback)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull()) return fallback;
    // A number stored as text, such as "30", is rejected here rather than parsed.
    if (!value.isDouble()) throw AppError(QStringLiteral("Share metrics: ") + key + QStringLiteral(" is not a number"));
    return value.toDouble();
}

// Average minutes per day of a summary map: total_minutes divided by days. Days defaults to 30
// when absent and is floored at 1, so zero or negative days never divide by zero. For example,
// total 2100 over 30 days gives 70, and total 45 with days 0 gives 45.
qint64 perDay(const QJsonObject& summary)
{
    const double total = numberEntry(summary, QStringLiteral("total_minutes"), 0);
    const double days = numberEntry(summary, QStringLiteral("days"), 30);
    // A zero or negative total yields 0, so the average is never negative.
    if (total <= 0) return 0;
    // Halves away from zero.
    return std::llround(total / std::max(days, 1.0));
}

// ---- Painting -----------------------------------------------------------------------------------------------

struct CardTextStyle {
    // Size is in pixels and is rounded when the font is built. When lineHeight is set, it is a
    // factor of size: 0.9 at size 320 gives 288-pixel line boxes. When it is empty, the font's own
    // line spacing is used. Opacity is applied to the pen, not the font.
    qreal size = 20;
    int weight = QFont::Normal;
    qreal opacity = 1.0;
    qreal letterSpacing = 0;
    std::optional<qreal> lineHeight;
    bool italic = false;
};

// Builds the QFont a style describes. Letter spacing is absolute pixels and is set only when
// non-zero, so the default spacing otherwise stays untouched.
QFont fontFor(const CardTextStyle& style)
{
    QFont font;
    font.setPixelSize(qRound(style.size));
    font.setWeight(QFont::Weight(style.weight));
    font.setItalic(style.italic);
    if (style.letterSpacing != 0) font.setLetterSpacing(QFont::AbsoluteSpacing, style.letterSpacing);
    return font;
}

// A QTextLine is a handle into its QTextLayout, so this entry is valid only while the owning
// layout in LaidOutText::layouts lives.
struct LaidOutLine {
    QTextLine line;
    qreal top = 0;
};

// A text laid out left to right from the top-left corner, in lines at the style's height; wrapped at
// `maxWidth` when given, and at line breaks.
struct LaidOutText {
    // Owned here because every QTextLine in `lines` refers into one of these layouts. Freeing them
    // before drawing would leave the lines dangling.
    std::vector<std::unique_ptr<QTextLayout>> layouts;
    std::vector<LaidOutLine> lines;
    QSizeF size;
};

// Splits the text on '\n' into paragraphs, each with its own QTextLayout. Every line they produce
// is stacked one line box below the previous, whatever paragraph it came from. The total size is
// the widest natural line by the summed line-box heights.
std::unique_ptr<LaidOutText> layoutText(const QString& text, const CardTextStyle& style, std::optional<qreal> maxWidth)
{
    auto out = std::make_unique<LaidOutText>();
    const QFont font = fontFor(style);
    const QFontMetricsF metrics(font);
    // Height of the glyphs themselves, used to centre them inside a line box that may be taller or
    // shorter.
    const qreal natural = metrics.ascent() + metrics.descent();
    // Worked case: size 320 with factor 0.9 gives 288. If ascent plus descent is 300, each line is
    // placed (288 − 300) / 2 = 6 pixels above its box top.
    const qreal lineHeight = style.lineHeight ? style.size * *style.lineHeight : metrics.lineSpacing();
    qreal y = 0;
    qreal width = 0;
    const QStringList paragraphs = text.split(QLatin1Char('\n'));
    for (const QString& paragraph : paragraphs) {
        auto layout = std::make_unique<QTextLayout>(paragraph, font);
        QTextOption option;
        option.setWrapMode(maxWidth ? QTextOption::WordWrap : QTextOption::NoWrap);
        option.setTextDirection(Qt::LeftToRight);
        layout->setTextOption(option);
        layout->beginLayout();
        while (true) {
            QTextLine line = layout->createLine();
            if (!line.isValid()) break;
            // Without maxWidth the line gets a width of 1e6 pixels, so unwrapped text effectively
            // never breaks. Reported widths still come from naturalTextWidth.
            line.setLineWidth(maxWidth.value_or(1e6));
            // The line box of the given height, its glyphs centred in it as a text engine with a height factor does.
            line.setPosition(QPointF(0, y + (lineHeight - natural) / 2));
            out->lines.push_back({line, y});
            // Width tracks the widest line's natural width, not maxWidth, which is what lets
            // measure() be used for centring.
            width = std::max(width, line.naturalTextWidth());
            y += lineHeight;
        }
        layout->endLayout();
        out->layouts.push_back(std::move(layout));
    }
    // Height is the number of lines times the line-box height.
    out->size = QSizeF(width, y);
    return out;
}

// Lays out, then paints every line at `offset` in white at the style's opacity. It returns the
// laid-out size so callers can place text after it, as paintWeekly does with its unit.
QSizeF drawText(QPainter& painter, const QString& text, const QPointF& offset, const CardTextStyle& style,
    std::optional<qreal> maxWidth = std::nullopt)
{
    const std::unique_ptr<LaidOutText> laid = layoutText(text, style, maxWidth);
    // save/restore keep the pen change from leaking into the template's later drawing.
    painter.save();
    QColor color(Qt::white);
    color.setAlphaF(style.opacity);
    painter.setPen(color);
    for (const LaidOutLine& l : laid->lines) l.line.draw(&painter, offset);
    painter.restore();
    return laid->size;
}

// Size of unwrapped text; the layout is built and thrown away.
QSizeF measure(const QString& text, const CardTextStyle& style)
{
    return layoutText(text, style, std::nullopt)->size;
}

QColor white(qreal opacity)
{
    QColor c(Qt::white);
    c.setAlphaF(opacity);
    return c;
}

// Wordmark, tag chip and footer, shared by the four templates.
void drawWordmark(QPainter& p, bool spaced)
{
    // Wordmark at (90, 90), 56 px bold, 40% white. The spaced variant adds 0.4 px of letter
    // spacing.
    drawText(p, t("share_card_brand_wordmark"), {90, 90}, {56, QFont::Bold, 0.4, spaced ? 0.4 : 0, {}, false});
}

// The chip is right-aligned to x = 990. Its left edge sits the text width plus 50 px back from
// there, and the text starts 25 px inside, leaving 25 px each side. A 200-px label gives left 740
// and text at 765.
void drawTagChip(QPainter& p, const QString& text, bool soft)
{
    const CardTextStyle style{22, soft ? int(QFont::Medium) : int(QFont::Normal), 0.3, 3.2, {}, false};
    const QSizeF size = measure(text, style);
    const qreal left = 990 - size.width() - 50;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(white(soft ? 0.10 : 0.12), 1));
    p.drawRoundedRect(QRectF(QPointF(left, 86), QPointF(990, 86 + size.height() + 22)), 2, 2);
    p.restore();
    drawText(p, text, {left + 25, 96}, style);
}

void drawFooter(QPainter& p, const QString& text, const QPointF& at, qreal opacity, qreal spacing)
{
    drawText(p, text, at, {20, QFont::Normal, opacity, spacing, {}, false});
}

// Weekly template: a faint 54-px grid, then the weekly reclaimed figure in whole hours when it
// reaches 60 minutes, otherwise in minutes. For example, 150 shows "2" with the hours unit, and 45
// shows "45" with the minutes unit.
void paintWeekly(QPainter& p, const ShareMetrics& m)
{
    p.fillRect(QRectF(0, 0, 1080, 1080), QColor(0xFF050505));
    p.setPen(QPen(white(0.04), 1));
    for (int v = 0; v <= 1080; v += 54) {
        p.drawLine(QLineF(0, v, 1080, v));
        p.drawLine(QLineF(v, 0, v, 1080));
    }
    drawWordmark(p, true);
    drawTagChip(p, t("share_card_this_week"), true);
    drawText(
        p, QStringLiteral("HOURS RECLAIMED FROM MY COMPUTER"), {90, 360}, {24, QFont::Medium, 0.3, 4.3, {}, false});
    const bool hours = m.reclaimedWeeklyMinutes >= 60;
    // Integer division truncates, so 150 minutes shows 2 while the summary line below still reads
    // "2h 30m".
    const QString figure = QString::number(hours ? m.reclaimedWeeklyMinutes / 60 : m.reclaimedWeeklyMinutes);
    const QSizeF figureSize = drawText(p, figure, {90, 410}, {320, QFont::Bold, 1.0, 0, 0.9, false});
    // The unit starts 26 px to the right of the figure's drawn width, so it follows the number
    // whatever its digit count.
    drawText(p, hours ? t("share_card_unit_hours") : t("share_card_unit_minutes"), {90 + figureSize.width() + 26, 560},
        {128, QFont::Bold, 0.35, 0, {}, false});
    drawText(p,
        AppI18n::tf(QStringLiteral("share_card_reclaimed_summary"),
            {{QStringLiteral("value"), ShareMetrics::formatDuration(m.reclaimedWeeklyMinutes)}}),
        {90, 760}, {42, QFont::Bold, 0.5, 0, 1.35, false});
    drawFooter(p, ShareCardService::footerAddress(), {90, 985}, 0.25, 2.6);
    p.fillRect(QRectF(QPointF(870, 996), QPointF(990, 1004)), QColor(0xFFE03030));
}

// Streak template: the streak count at 400 px, a singular label and quote for exactly one day, and
// an italic quote below a thin rule.
void paintStreak(QPainter& p, const ShareMetrics& m)
{
    p.fillRect(QRectF(0, 0, 1080, 1080), QColor(0xFF080808));
    drawText(p, t("share_card_streak_background"), {470, 760}, {300, QFont::ExtraBold, 0.04, 0, {}, false});
    drawWordmark(p, false);
    drawTagChip(p, t("share_card_streak_badge"), false);
    const qint64 days = m.controlStreakDays;
    drawText(p, QString::number(days), {90, 320}, {400, QFont::ExtraBold, 1.0, 0, 0.85, false});
    drawText(p, days == 1 ? QStringLiteral("DAY STREAK") : t("share_card_day_streak"), {90, 620},
        {28, QFont::Normal, 0.4, 4.3, {}, false});
    p.fillRect(QRectF(QPointF(90, 760), QPointF(990, 762)), white(0.08));
    const QString quote = days == 1
        ? QStringLiteral("I've used my computer with intention for 1 day straight.")
        : QStringLiteral("I've used my computer with intention for %1 days straight.").arg(days);
    // A maxWidth of 900 turns on word wrap, so the quote breaks within the 90–990 margins.
    drawText(p, QLatin1Char('"') + quote + QLatin1Char('"'), {90, 800}, {48, QFont::Normal, 0.55, 0, 1.4, true}, 900);
    drawFooter(p, ShareCardService::footerAddress(), {90, 980}, 0.2, 2.6);
}

// Focus template: two concentric rings about the centre, with today's focus label centred
// horizontally at 260 px.
void paintFocus(QPainter& p, const ShareMetrics& m)
{
    p.fillRect(QRectF(0, 0, 1080, 1080), Qt::black);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(white(0.06), 2.5));
    p.drawEllipse(QPointF(540, 540), 400, 400);
    p.setPen(QPen(white(0.04), 2));
    p.drawEllipse(QPointF(540, 540), 300, 300);
    p.restore();
    drawWordmark(p, true);
    drawTagChip(p, t("share_card_today_focus_tag"), true);
    drawText(p, t("share_card_focus_heading"), {325, 360}, {24, QFont::Medium, 0.3, 4.3, {}, false});
    const CardTextStyle figure{260, QFont::Bold, 1.0, 0, 0.9, false};
    const QString label = m.todayFocusLabel.toUpper();
    // Centred by measured width: a 500-px-wide label starts at (1080 − 500) / 2 = 290.
    drawText(p, label, {(1080 - measure(label, figure).width()) / 2, 430}, figure);
    drawText(p, t("share_card_focus_line"), {250, 720}, {28, QFont::Normal, 0.3, 3.2, {}, false});
    drawText(p, QStringLiteral("\"My computer stayed quiet.\nMy work stayed on track.\""), {255, 790},
        {44, QFont::Normal, 0.45, 0, 1.45, true}, 570);
    drawFooter(p, ShareCardService::footerAddress(), {355, 995}, 0.2, 2.6);
}

// Badge template: scan lines every 6 px, two vertical rules, and the rebellion percentage clamped
// again to 1..99. This way a hand-built ShareMetrics still never shows 0% or 100%.
void paintBadge(QPainter& p, const ShareMetrics& m)
{
    p.fillRect(QRectF(0, 0, 1080, 1080), QColor(0xFF080808));
    for (int y = 0; y <= 1080; y += 6) p.fillRect(QRectF(0, y, 1080, 1), white(0.02));
    p.fillRect(QRectF(780, 0, 3, 1080), white(0.06));
    p.fillRect(QRectF(860, 0, 1, 1080), white(0.04));
    drawWordmark(p, false);
    drawTagChip(p, t("share_card_rebellion_badge"), false);
    drawText(p, QString::number(std::clamp<qint64>(m.rebellionPercent, 1, 99)) + QLatin1Char('%'), {90, 320},
        {320, QFont::ExtraBold, 1.0, 0, 0.9, false});
    drawText(p, t("share_card_rebellion_line"), {90, 610}, {24, QFont::Normal, 0.35, 4.0, {}, false});
    drawText(p, QStringLiteral("MY COMPUTER\nDOESN'T OWN ME."), {90, 760}, {72, QFont::Bold, 0.7, 0, 1.05, false});
    drawFooter(p, QStringLiteral("* ") + ShareCardService::footerAddress(), {90, 982}, 0.2, 1.2);
}

} // namespace

// ---- Metrics ------------------------------------------------------------------------------------------------

QString ShareMetrics::formatDuration(qint64 minutes)
{
    // Negative input counts as 0. For example, 125 gives "2h 5m", 120 gives "2h", 59 gives "59m",
    // and −5 gives "0m".
    const qint64 m = std::max<qint64>(0, minutes);
    const qint64 h = m / 60;
    const qint64 r = m % 60;
    if (h == 0) return QString::number(r) + QLatin1Char('m');
    if (r == 0) return QString::number(h) + QLatin1Char('h');
    return QString::number(h) + QStringLiteral("h ") + QString::number(r) + QLatin1Char('m');
}

// Precedence: a positive weekly reclaim wins over today's focus. With neither positive, the plain
// sentence remains.
QString ShareMetrics::shareCaption(qint64 reclaimedMinutes, qint64 focusMinutes)
{
    if (reclaimedMinutes > 0)
        return QStringLiteral("I reclaimed ") + formatDuration(reclaimedMinutes)
            + QStringLiteral(" this week with Ostrel on my computer.");
    if (focusMinutes > 0)
        return QStringLiteral("I used my computer with intention today with Ostrel: ") + formatDuration(focusMinutes)
            + QStringLiteral(" of focus.");
    return QStringLiteral("I used my computer with intention today with Ostrel.");
}

// Each input is clamped to 0..1440 first. The daily total wins when positive, otherwise the
// assistive figure is used, and a positive device total caps the result. For example, total 0,
// assistive 300, device 200 gives 200; total 90 with device 0 gives 90.
qint64 ShareMetrics::resolveTodayFocusMinutes(const StatsBundle& bundle, const QJsonObject& dailyStats)
{
    const qint64 total
        = std::clamp<qint64>(JsonRead::statsInt(dailyStats.value(QStringLiteral("total_minutes"))), 0, kDayMinutes);
    const qint64 assistive = std::clamp<qint64>(
        JsonRead::statsInt(bundle.value(QStringLiteral("assistive_today_focus_minutes"))), 0, kDayMinutes);
    const qint64 device
        = std::clamp<qint64>(JsonRead::statsInt(bundle.value(QStringLiteral("device_daily_minutes"))), 0, kDayMinutes);
    const qint64 chosen = total > 0 ? total : assistive;
    if (chosen <= 0) return 0;
    return device > 0 ? std::min(chosen, device) : chosen;
}

ShareMetrics ShareMetrics::fromBundle(const StatsBundle& bundle)
{
    // All four maps are read first, so an entry of the wrong kind throws before any figure is
    // computed.
    const QJsonObject stats = mapEntry(bundle, QStringLiteral("stats"));
    const QJsonObject baseline = mapEntry(bundle, QStringLiteral("baseline"));
    const QJsonObject current = mapEntry(bundle, QStringLiteral("current_usage"));
    const QJsonObject daily = mapEntry(bundle, QStringLiteral("daily_stats"));

    ShareMetrics m;
    m.todayFocusMinutes = resolveTodayFocusMinutes(bundle, daily);
    m.controlStreakDays
        = std::clamp<qint64>(qint64(numberEntry(bundle, QStringLiteral("control_streak_days"), 0)), 0, 365);
    m.baselineDailyMinutes = perDay(baseline);
    // Today's per-day use comes from current_usage when it holds at least one minute. Otherwise it
    // comes from stats' daily_average_minutes, truncated to whole minutes.
    const qint64 currentDaily = numberEntry(current, QStringLiteral("total_minutes"), 0) >= 1
        ? perDay(current)
        : qint64(numberEntry(stats, QStringLiteral("daily_average_minutes"), 0));
    m.rebellionPercent = std::clamp<qint64>(qint64(numberEntry(stats, QStringLiteral("rebellion_percent"), 1)), 1, 99);
    // Baseline 180 per day and current 150 per day give (180 − 150) × 7 = 210 minutes a week. When
    // current use exceeds the baseline, the result clamps to 0.
    m.reclaimedWeeklyMinutes = std::max<qint64>(0, (m.baselineDailyMinutes - currentDaily) * 7);
    m.todayFocusLabel = formatDuration(m.todayFocusMinutes);
    // The store listing link goes on a second line of the caption. The fallback caption has none.
    m.caption = shareCaption(m.reclaimedWeeklyMinutes, m.todayFocusMinutes) + QStringLiteral("\nDownload Ostrel: ")
        + AppConfig::androidPlayStoreListingUrl();
    return m;
}

// Every figure stays at its default: zeros and rebellion 1. nextTemplateVariant therefore picks
// Streak for a post and Badge for a story.
ShareMetrics ShareMetrics::fallback()
{
    ShareMetrics m;
    m.todayFocusLabel = AppI18n::t(QStringLiteral("duration_zero_short"));
    m.caption = AppI18n::t(QStringLiteral("share_card_default_caption"));
    return m;
}

// ---- Service ------------------------------------------------------------------------------------------------

QString ShareCardService::formatName(ShareCardFormat format)
{
    // Any format other than Story is named "post".
    return format == ShareCardFormat::Story ? QStringLiteral("story") : QStringLiteral("post");
}

QString ShareCardService::footerAddress()
{
    QString address = StoreAddresses::website();
    for (const QString& prefix : {QStringLiteral("https://"), QStringLiteral("http://"), QStringLiteral("www.")})
        if (address.startsWith(prefix)) address = address.mid(prefix.size());
    while (address.endsWith(QLatin1Char('/'))) address.chop(1);
    return address.toUpper();
}

QString ShareCardService::fileNameFor(ShareCardFormat format, qint64 nowMs)
{
    // Local calendar date of nowMs. Month and day are zero-padded to two digits, so March 7
    // becomes "0307".
    const QDate date = CalendarTime::localDateTime(nowMs).date();
    return QStringLiteral("ostrel-") + formatName(format) + QLatin1Char('-') + QString::number(date.year())
        + QStringLiteral("%1%2").arg(date.month(), 2, 10, QLatin1Char('0')).arg(date.day(), 2, 10, QLatin1Char('0'))
        + QStringLiteral(".png");
}

// Post: without a baseline or a reclaimed week, only Streak fits and the counter stays put.
// Otherwise the count is read, then incremented, so eligible posts go Weekly, Streak, Weekly, and
// so on. Stories do the same with Focus and Badge, gated on positive focus minutes.
ShareTemplate ShareCardService::nextTemplateVariant(ShareCardFormat format, const ShareMetrics& m)
{
    if (format == ShareCardFormat::Post) {
        if (m.baselineDailyMinutes < 1 || m.reclaimedWeeklyMinutes < 1) return ShareTemplate::Streak;
        const qint64 read = rotation().post++;
        return read % 2 == 0 ? ShareTemplate::Weekly : ShareTemplate::Streak;
    }
    if (m.todayFocusMinutes <= 0) return ShareTemplate::Badge;
    const qint64 read = rotation().story++;
    return read % 2 == 0 ? ShareTemplate::Focus : ShareTemplate::Badge;
}

QImage ShareCardService::renderTemplateImage(ShareCardFormat format, const ShareMetrics& m, ShareTemplate variant)
{
    // A story is 1080×1920; a post is a 1080 square.
    const int height = format == ShareCardFormat::Story ? kStoryHeight : kSquare;
    QImage image(kWidth, height, QImage::Format_RGB32);
    // When the image cannot be allocated, the null image comes back unpainted, and
    // renderTemplatePng turns it into empty bytes.
    if (image.isNull()) return image;
    image.fill(Qt::black);
    QPainter p(&image);
    p.setRenderHint(QPainter::TextAntialiasing);
    // Shifting by (1920 − 1080) / 2 = 420 centres the painted square vertically. The bands above
    // and below keep the black fill.
    if (format == ShareCardFormat::Story) p.translate(0, (kStoryHeight - kSquare) / 2);
    // The clip is in translated coordinates, so no template can paint outside its 1080 square.
    p.setClipRect(QRect(0, 0, kWidth, kSquare));
    switch (variant) {
    case ShareTemplate::Weekly:
        paintWeekly(p, m);
        break;
    case ShareTemplate::Streak:
        paintStreak(p, m);
        break;
    case ShareTemplate::Focus:
        paintFocus(p, m);
        break;
    case ShareTemplate::Badge:
        paintBadge(p, m);
        break;
    }
    // Ends painting before the image is returned, so no painter is still active on it.
    p.end();
    return image;
}

// Any exception or failed write becomes empty bytes, which renderStatsCard reports as an error.
QByteArray ShareCardService::renderTemplatePng(ShareCardFormat format, const ShareMetrics& m, ShareTemplate variant)
{
    try {
        const QImage image = renderTemplateImage(format, m, variant);
        if (image.isNull()) return {};
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "png");
        // Light compression: the card is written once and a faster encode keeps the preview quick.
        writer.setQuality(70);
        if (!writer.write(image)) return {};
        return bytes;
    } catch (...) {
        return {};
    }
}

// Metrics come first, with the fallback if the bundle is malformed. Then come the template choice
// (which may advance the rotation), the PNG, the caption, the file name and the pixel size.
QCoro::Task<ShareCardExport> ShareCardService::renderStatsCard(StatsBundle bundle, ShareCardFormat format)
{
    ShareMetrics metrics;
    try {
        metrics = ShareMetrics::fromBundle(bundle);
    } catch (...) {
        metrics = ShareMetrics::fallback();
    }
    const ShareTemplate variant = nextTemplateVariant(format, metrics);
    ShareCardExport out;
    out.pngBytes = renderTemplatePng(format, metrics, variant);
    // An empty encode is the only failure surfaced to the caller; a malformed bundle never raises
    // here.
    if (out.pngBytes.isEmpty()) throw AppError(QStringLiteral("Could not encode share card"));
    out.caption = metrics.caption;
    // The file name uses wall-clock time, and the height repeats the format rule in
    // renderTemplateImage.
    out.fileName = fileNameFor(format, Clock::instance().nowMs());
    out.width = kWidth;
    out.height = format == ShareCardFormat::Story ? kStoryHeight : kSquare;
    co_return out;
}

// After this, the next eligible card of each format gets the first template of its pair.
void ShareCardService::resetRotationForTests()
{
    rotation() = Rotation();
}

} // namespace ostrel
