#pragma once

#include "services/features/stats_bundle.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>

class QImage;

namespace ostrel {

enum class ShareCardFormat { Post, Story };

// One rendered card, owned by whoever asked for it.
struct ShareCardExport {
    QByteArray pngBytes;
    QString caption; // shared beside the card, not drawn on it
    QString fileName;
    int width = 1080;
    int height = 1080;
};

// The figures a card is drawn from.
struct ShareMetrics {
    qint64 reclaimedWeeklyMinutes = 0;
    qint64 todayFocusMinutes = 0; // 0..1440
    qint64 controlStreakDays = 0; // 0..365
    qint64 rebellionPercent = 1; // 1..99
    qint64 baselineDailyMinutes = 0;
    QString todayFocusLabel;
    QString caption;

    // Raises when an entry has the wrong kind; renderStatsCard then uses fallback().
    static ShareMetrics fromBundle(const StatsBundle& bundle);
    static ShareMetrics fallback();
    // "0m", "59m", "1h", "2h 5m": literal letters in every language.
    static QString formatDuration(qint64 minutes);
    static QString shareCaption(qint64 reclaimedMinutes, qint64 focusMinutes);
    static qint64 resolveTodayFocusMinutes(const StatsBundle& bundle, const QJsonObject& dailyStats);
};

enum class ShareTemplate { Weekly, Streak, Focus, Badge };

// Square "post" and tall "story" cards painted off-screen from a statistics bundle and encoded as PNG.
// Eligible cards of one format alternate between its two templates within a run of the program.
class ShareCardService {
public:
    ShareCardService() = delete;

    static constexpr int kWidth = 1080;
    static constexpr int kSquare = 1080;
    static constexpr int kStoryHeight = 1920;

    // Raises "Could not encode share card" when no PNG comes out.
    static QCoro::Task<ShareCardExport> renderStatsCard(StatsBundle bundle, ShareCardFormat format);

    // The template of the next card of a format; advances that format's counter when it alternates.
    static ShareTemplate nextTemplateVariant(ShareCardFormat format, const ShareMetrics& metrics);
    // The card as an image and as PNG bytes (empty on any failure).
    static QImage renderTemplateImage(ShareCardFormat format, const ShareMetrics& metrics, ShareTemplate variant);
    static QByteArray renderTemplatePng(ShareCardFormat format, const ShareMetrics& metrics, ShareTemplate variant);
    // "ostrel-post-20250307.png" for the local date of `nowMs`.
    static QString fileNameFor(ShareCardFormat format, qint64 nowMs);
    static QString formatName(ShareCardFormat format);
    // The web address drawn in the footers, in capitals.
    static QString footerAddress();

    static void resetRotationForTests();
};

} // namespace ostrel
