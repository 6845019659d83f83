#pragma once

#include "widgets/kit_controls.h"
#include <QCoro/QCoroTask>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <optional>

class QPlainTextEdit;
class QPushButton;
class QVBoxLayout;

namespace ostrel {
class AppBarIconAction;
class AppCard;
class AppLabel;
class BottomSheet;
class FlowLayout;
class ListRow;
class PageScaffold;

// What the feedback desk asks of the platform; tests script it.
struct FeedbackActions {
    // Lets the person choose several image files; completes with their paths (empty when cancelled).
    std::function<QCoro::Task<QStringList>(QWidget* screen)> pickImages;

    static FeedbackActions& current();
    static FeedbackActions defaults();
};

// What one ticket card says; the card only lays these texts out.
struct FeedbackTicketCardTexts {
    QString heading;
    QString message;
    QString created;
    QString status;
    QStringList conversation;
    bool finished = false;
    // Finished tickets only.
    QString rating;
    QString note;
    QString rateButton;
};

// The feedback desk: a message of at least ten words with a category and up to five screenshots,
// submitted as a ticket, and the list of past tickets with their conversation and resolution rating.
// Tickets are kept on this device first and merged with the backend's whenever it can be reached.
class FeedbackScreen : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxScreenshots = 5;
    static constexpr int kMaxTickets = 200;
    static constexpr int kMinWords = 10;
    // The offline queue keeps screenshots up to this size only.
    static constexpr qsizetype kQueuedScreenshotMaxBytes = 153'600;

    explicit FeedbackScreen(QWidget* parent = nullptr);
    ~FeedbackScreen() override;

    // ---- View data and ticket rules (no widgets) ----
    static const QStringList& categoryKeys();
    static QString categoryLabel(const QString& category);
    static QString statusLabel(const QString& status);
    static QString createdLabel(qint64 epochMs);
    static QString senderLabel(const QString& senderType);
    // An integer as is, another number truncated, integer text parsed, anything else the fallback.
    static qint64 asInt(const QJsonValue& value, qint64 fallback = 0);
    static QString normalizeCategoryKey(const QString& category);
    static QJsonArray normalizeMessages(const QJsonValue& list, qint64 createdAtMs, const QString& message);
    static QJsonObject normalizeTicket(const QJsonObject& ticket);
    static QString newLocalTicketId();
    static bool isServerTicketId(const QString& id);
    // Newest first by creation time, the first 200 kept.
    static void sortTickets(QList<QJsonObject>& tickets);
    // The backend's tickets (in its order), then the local tickets it does not know yet; ratings the
    // backend has not taken yet stay on its copies. `pendingResolutions`: ticket id to rating record.
    static QList<QJsonObject> mergeTickets(
        const QList<QJsonObject>& local, const QList<QJsonObject>& server, const QJsonObject& pendingResolutions = {});
    static FeedbackTicketCardTexts ticketCardTexts(const QJsonObject& ticket);
    // Words are what white space separates; an empty text counts as one.
    static int wordCount(const QString& text);
    // The part of a path after its last "/" or "\".
    static QString fileNameOfPath(const QString& path);

    // ---- State ----
    QString category() const { return m_category; }
    void setCategory(const QString& category);
    bool isSubmitting() const { return m_submitting; }
    bool isSyncing() const { return m_syncing; }
    const QList<QJsonObject>& tickets() const { return m_tickets; }
    const QStringList& attachmentNames() const { return m_attachmentNames; }
    QPlainTextEdit* messageEditor() const { return m_editor; }
    // The card of a ticket (by id), while it is listed.
    AppCard* ticketCard(const QString& ticketId) const;
    // Cards built since the screen opened: shows that an unchanged ticket keeps its card.
    int cardsBuilt() const { return m_cardsBuilt; }

    // ---- Operations ----
    QCoro::Task<> bootstrap();
    QCoro::Task<> loadTicketsFromPrefs();
    QCoro::Task<> syncTicketsFromServer(bool showErrors = true);
    QCoro::Task<> submit();
    QCoro::Task<> pickScreenshots();
    void removeScreenshotAt(int index);
    QCoro::Task<> openResolutionFeedbackSheet(QJsonObject ticket);
    QCoro::Task<> saveResolutionFeedback(QJsonObject ticket, QString note, int rating);
    QCoro::Task<> persistTickets();

signals:
    // After every rebuild of the form or the list.
    void rendered();
    // When the start-up load and quiet merge have finished.
    void bootstrapped();

private:
    void buildForm(QVBoxLayout* column);
    void renderForm();
    void renderTickets();
    void retranslate();
    QWidget* buildTicketCard(const QJsonObject& ticket);
    QCoro::Task<> saveFromSheet(QPointer<BottomSheet> sheet, QJsonObject ticket, QString note, int rating);

    PageScaffold* m_scaffold;
    AppBarIconAction* m_refresh;
    QWidget* m_content;
    AppLabel* m_prompt;
    AppLabel* m_promptBox;
    ListRow* m_categoryRow;
    TextArea* m_editor;
    QPushButton* m_addScreenshots;
    AppLabel* m_screenshotsText;
    QWidget* m_chips;
    FlowLayout* m_chipFlow;
    QPushButton* m_submit;
    AppLabel* m_pastHeading;
    AppLabel* m_noTickets;
    QVBoxLayout* m_ticketColumn;

    QString m_category = QStringLiteral("app_issue");
    bool m_submitting = false;
    bool m_syncing = false;
    QList<QByteArray> m_attachments;
    QStringList m_attachmentNames;
    QList<QJsonObject> m_tickets;
    // Cards by ticket id with the ticket text they show: a card is rebuilt only when its ticket changed.
    struct CardEntry {
        QString json;
        QPointer<QWidget> card;
    };
    QHash<QString, CardEntry> m_cards;
    int m_cardsBuilt = 0;
};

} // namespace ostrel
