#pragma once

#include "screens/connected_access/connected_access_models.h"
#include "services/ostrel_api.h"
#include "widgets/kit_controls.h"

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

class QAction;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;

namespace ostrel {
class AppBarIconAction;
class AppLabel;
class ConnectedAccessMetricPill;
class ConnectedAccessShellCard;
class PageScaffold;

// ---- Enrollment codes (no widgets) ----

// A parent's code as typed or scanned: trimmed and upper-cased, 4 to 64 letters, digits and hyphens.
std::optional<QString> normalizeConnectedAccessCodeCandidate(const std::optional<QString>& text);
// The code in a text that is the QR's JSON object, its "ostrel://connected-access" address or the code
// itself; none for anything else and for texts over 512 characters.
std::optional<QString> connectedAccessCodeFromQrPayload(const QString& text);
// The QR text of a code: "ostrel://connected-access?code=" + the code, query-encoded, + "&v=1".
QString connectedAccessQrPayloadForCode(const QString& code);
// "yyyy-MM-dd" in local time (the year unpadded), "-" below 1.
QString formatConnectedAccessDate(qint64 epochMs);

// What the connected-access screens ask of the account and the backend. The parent operations need
// a signed-in user, which this platform never has; tests answer them from fixtures.
struct ConnectedAccessActions {
    std::function<QCoro::Task<bool>()> isSignedIn;
    std::function<QCoro::Task<std::optional<QString>>()> currentEmail;
    // True, or a failure (SignInUnavailableException here).
    std::function<QCoro::Task<bool>()> requireSignedInUser;
    std::function<QCoro::Task<QJsonObject>(OstrelApi api)> children;
    std::function<QCoro::Task<QJsonObject>(OstrelApi api)> createEnrollmentCode;
    std::function<QCoro::Task<QJsonObject>(OstrelApi api, QString childName, QString code)> enroll;
    std::function<QCoro::Task<QJsonObject>(OstrelApi api, QString childId)> childDetail;
    std::function<QCoro::Task<QJsonObject>(OstrelApi api, QString childId, QJsonObject policy)> updateChildPolicy;

    static ConnectedAccessActions& current();
    static ConnectedAccessActions defaults();
};

struct ConnectedAccessScreenState {
    bool loading = true;
    bool refreshing = false;
    bool signingIn = false;
    bool signedIn = false;
    std::optional<QString> email;
    bool managed = false;
    std::optional<QString> managedChildName;
    std::optional<ConnectedAccessChildrenSnapshot> snapshot;
    std::optional<QString> error;
};

// The one connected-access screen: the parent's dashboard of linked children (sign-in, seats, codes
// to add a child, each child's readiness and figures) and, while signed out, linking this computer
// as a child device with a parent's code.
class ConnectedAccessScreen : public QWidget {
    Q_OBJECT
public:
    static constexpr qint64 kTapSilenceMs = 240;

    explicit ConnectedAccessScreen(const QString& source, QWidget* parent = nullptr);
    ~ConnectedAccessScreen() override;

    const ConnectedAccessScreenState& state() const { return m_state; }
    const OstrelApi& api() const { return m_api; }
    // Whether the add-child button may be used: a snapshot with a free seat.
    bool canAddChild() const;

    QCoro::Task<> refresh();
    QCoro::Task<bool> ensureSignedIn();
    QCoro::Task<> showEnrollmentCode();
    QCoro::Task<> showChildEnrollmentSheet();
    QCoro::Task<> openChildDetail(ConnectedAccessChildSummary summary);

signals:
    void refreshed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildContent();
    void render();
    void renderChildren();
    QWidget* enrollmentCodeSheet(const ConnectedAccessEnrollmentCode& code);

    OstrelApi m_api;
    ConnectedAccessScreenState m_state;
    PageScaffold* m_scaffold;
    AppBarIconAction* m_refresh;
    QStackedWidget* m_stack;
    QWidget* m_content = nullptr;
    AppLabel* m_heading = nullptr;
    AppLabel* m_subtitle = nullptr;
    AppLabel* m_account = nullptr;
    ConnectedAccessMetricPill* m_seats = nullptr;
    QPushButton* m_add = nullptr;
    QPushButton* m_signIn = nullptr;
    QPushButton* m_enterCode = nullptr;
    ConnectedAccessShellCard* m_managedCard = nullptr;
    AppLabel* m_managedTitle = nullptr;
    AppLabel* m_managedSubtitle = nullptr;
    AppLabel* m_howTitle = nullptr;
    AppLabel* m_howBody = nullptr;
    AppLabel* m_error = nullptr;
    AppLabel* m_childrenHeading = nullptr;
    AppLabel* m_signedOutText = nullptr;
    ConnectedAccessShellCard* m_noChildren = nullptr;
    AppLabel* m_noChildrenText = nullptr;
    QVBoxLayout* m_childColumn = nullptr;
    AppLabel* m_seatNote = nullptr;
    // The snapshot the child cards show; they are made again only when it changes.
    std::optional<QString> m_shownChildren;
};

// The sheet that links this computer as a child device: a parent's code typed, pasted or taken from
// its QR text, and an optional name. Closes with the success message, or with nothing.
class ConnectedAccessEnrollmentSheet : public QWidget {
    Q_OBJECT
public:
    ConnectedAccessEnrollmentSheet(OstrelApi api, const QString& initialChildName, QWidget* parent = nullptr);

    QLineEdit* codeField() const { return m_code; }
    QLineEdit* nameField() const { return m_name; }
    QAction* pasteAction() const { return m_paste; }
    QPushButton* linkButton() const { return m_link; }
    QPushButton* cancelButton() const { return m_cancel; }
    std::optional<QString> linkedCode() const { return m_linkedCode; }
    QString errorText() const { return m_error; }
    bool isSubmitting() const { return m_submitting; }

    void syncEnrollmentCodeFromText(const QString& text);
    void pasteEnrollmentCode();
    void setEnrollmentCode(const QString& code);
    QCoro::Task<> submit();

private:
    void render();

    OstrelApi m_api;
    TextField* m_code;
    TextField* m_name;
    QAction* m_paste;
    AppLabel* m_linkedText;
    AppLabel* m_errorLabel;
    QPushButton* m_link;
    QPushButton* m_cancel;
    std::optional<QString> m_linkedCode;
    QString m_error;
    bool m_submitting = false;
};

} // namespace ostrel
