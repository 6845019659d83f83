/*
 * Builds the parent's connected-access dashboard and the child-side enrollment sheet, plus free
 * functions that turn scanned or pasted text into an enrollment code and back. Backend calls go
 * through ConnectedAccessActions::current(), a shared table of function members whose defaults
 * wrap the OstrelApi calls; each task copies it before awaiting. refresh() gathers sign-in state,
 * stored preferences and the children snapshot into locals, writes them to m_state at once and
 * calls render(), which fills the lazily built content page. Sheets and the pushed detail screen
 * end with refresh(), keeping seats and child cards current.
 */
#include "screens/connected_access/connected_access_screen.h"

#include "core/app_preferences.h"
#include "core/async.h"
#include "core/haptics.h"
#include "core/json_read.h"
#include "l10n/app_i18n.h"
#include "screens/connected_access/backend_error_text.h"
#include "screens/connected_access/connected_access_child_detail_screen.h"
#include "screens/connected_access/connected_access_sections.h"
#include "services/backend/device_auth.h"
#include "services/launcher/connected_access_store.h"
#include "theme/app_theme_controller.h"
#include "widgets/app_icons.h"
#include "widgets/app_style.h"
#include "widgets/kit_controls.h"
#include "widgets/modal_sheet.h"
#include "widgets/navigator.h"
#include "widgets/page_scaffold.h"
#include "widgets/snack_host.h"
#include "widgets/visual_effects.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDateTime>
#include <QHBoxLayout>
#include <QJsonDocument>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QStackedWidget>
#include <QUrl>
#include <QVBoxLayout>

namespace ostrel {

namespace {

// Longer scanned or pasted texts are rejected before any JSON or URL parsing; the limit applies
// after trimming.
constexpr qsizetype kMaxPayloadChars = 512;
const QMargins kDashboardPadding{Space::lg, Space::lg, Space::lg, Space::xl};

// The page's main actions are filled, the others outlined, all of one height.
QPushButton* button(const QString& objectName, bool outlined, QWidget* parent)
{
    // Filled buttons keep FilledButton's own styling; only outlined ones get the property, cursor,
    // minimum height and text style set here.
    QPushButton* b = outlined ? new QPushButton(parent) : new FilledButton(QString(), QString(), parent);
    b->setObjectName(objectName);
    if (outlined) {
        b->setProperty("outlined", true);
        b->setCursor(Qt::PointingHandCursor);
        b->setMinimumHeight(Space::steps(12));
        AppText::apply(b, TextStyle::LabelLarge);
    }
    return b;
}

void setButtonIcon(QPushButton* b, const QString& icon)
{
    // A filled button places the icon itself as a trailing icon; an outlined one gets a QIcon
    // tinted with the primary ink and told whether the layout runs right to left.
    if (auto* filled = qobject_cast<FilledButton*>(b)) {
        filled->setTrailingIcon(icon);
        return;
    }
    b->setIcon(AppIcons::icon(icon, ThemeInks::primary(), b->layoutDirection() == Qt::RightToLeft));
}

// The value of the last "code" parameter of a query, "+" read as a space.
std::optional<QString> codeParameter(const QUrl& url)
{
    std::optional<QString> found;
    // Reads the still-encoded query so an escaped '&' or '=' inside a value cannot split a pair;
    // decoding happens per key and value.
    const QStringList pairs = url.query(QUrl::FullyEncoded).split(QLatin1Char('&'), Qt::SkipEmptyParts);
    for (const QString& pair : pairs) {
        const qsizetype eq = pair.indexOf(QLatin1Char('='));
        const QString rawKey = eq < 0 ? pair : pair.left(eq);
        // A pair without '=' has an empty value, so "?code" yields an empty code that the caller's
        // normalisation then rejects.
        const QString rawValue = eq < 0 ? QString() : pair.mid(eq + 1);
        const auto decode = [](QString text) {
            text.replace(QLatin1Char('+'), QLatin1Char(' '));
            return QUrl::fromPercentEncoding(text.toUtf8());
        };
        // Later matches overwrite earlier ones: "?code=AB12&code=CD34" gives "CD34".
        if (decode(rawKey) == QLatin1String("code")) found = decode(rawValue);
    }
    return found;
}

// These wrappers give the OstrelApi calls the plain-function shape that ConnectedAccessActions
// stores; defaults() installs them.
QCoro::Task<QJsonObject> childrenOf(OstrelApi api)
{
    co_return co_await api.connectedAccessChildren();
}

QCoro::Task<QJsonObject> createCodeWith(OstrelApi api)
{
    co_return co_await api.createConnectedAccessEnrollmentCode();
}

QCoro::Task<QJsonObject> enrollWith(OstrelApi api, QString childName, QString code)
{
    co_return co_await api.enrollConnectedAccessChild(childName, code);
}

QCoro::Task<QJsonObject> childDetailWith(OstrelApi api, QString childId)
{
    co_return co_await api.connectedAccessChildDetail(childId);
}

QCoro::Task<QJsonObject> updatePolicyWith(OstrelApi api, QString childId, QJsonObject policy)
{
    co_return co_await api.updateConnectedAccessChildPolicy(childId, policy);
}

} // namespace

// --- codes

std::optional<QString> normalizeConnectedAccessCodeCandidate(const std::optional<QString>& text)
{
    if (!text) return std::nullopt;
    // Uppercase letters, digits and hyphens only, 4 to 64 of them, checked after trimming and
    // upper-casing: " ab-12 " becomes "AB-12", while "abc" (three characters) or "AB 12" fail.
    static const QRegularExpression valid(QStringLiteral("^[A-Z0-9-]{4,64}$"));
    const QString code = text->trimmed().toUpper();
    if (!valid.match(code).hasMatch()) return std::nullopt;
    return code;
}

std::optional<QString> connectedAccessCodeFromQrPayload(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty() || trimmed.size() > kMaxPayloadChars) return std::nullopt;
    QJsonParseError error{};
    const QJsonDocument json = QJsonDocument::fromJson(trimmed.toUtf8(), &error);
    if (error.error == QJsonParseError::NoError && json.isObject()) {
        const QJsonObject object = json.object();
        // The type is compared case-insensitively.
        if (JsonRead::textForm(object.value(QStringLiteral("type"))).toLower()
            == QLatin1String("ostrel_connected_access")) {
            const QJsonValue code = object.value(QStringLiteral("code"));
            // A matching JSON object without a code ends here; it does not fall back to reading
            // the text as a bare code.
            if (code.isUndefined() || code.isNull()) return std::nullopt;
            return normalizeConnectedAccessCodeCandidate(JsonRead::textForm(code));
        }
    }
    const QUrl url(trimmed, QUrl::StrictMode);
    if (url.isValid() && url.scheme().toLower() == QLatin1String("ostrel")
        && url.host().toLower() == QLatin1String("connected-access")) {
        // A matching link without a code parameter falls through to the bare-text reading, which
        // its ':' and '/' then fail.
        if (const std::optional<QString> code = codeParameter(url)) return normalizeConnectedAccessCodeCandidate(code);
    }
    // Any other text, including JSON of another type, is tried as a code as it stands.
    return normalizeConnectedAccessCodeCandidate(trimmed);
}

QString connectedAccessQrPayloadForCode(const QString& code)
{
    // Uses the normalised code when valid, else the trimmed input unchanged, so an invalid code
    // still produces a link.
    const QString value = normalizeConnectedAccessCodeCandidate(code).value_or(code.trimmed());
    // Query-component encoding: unreserved characters as they are, a space as "+", the rest as %XX.
    QByteArray encoded = QUrl::toPercentEncoding(value, QByteArrayLiteral("!*'() "));
    encoded.replace(' ', '+');
    return QStringLiteral("ostrel://connected-access?code=") + QString::fromLatin1(encoded) + QStringLiteral("&v=1");
}

QString formatConnectedAccessDate(qint64 epochMs)
{
    // Zero or negative times mean no date and show as a dash.
    if (epochMs < 1) return QStringLiteral("-");
    // Local calendar date with month and day padded to two digits, so month 3 and day 7 print as
    // 03 and 07.
    const QDate d = QDateTime::fromMSecsSinceEpoch(epochMs, Qt::LocalTime).date();
    return QStringLiteral("%1-%2-%3")
        .arg(d.year())
        .arg(d.month(), 2, 10, QLatin1Char('0'))
        .arg(d.day(), 2, 10, QLatin1Char('0'));
}

// --- actions

ConnectedAccessActions& ConnectedAccessActions::current()
{
    // Built once on first use and returned by reference, so assigning its members changes what
    // every later caller copies; tasks already running keep their own copy.
    static ConnectedAccessActions actions = defaults();
    return actions;
}

ConnectedAccessActions ConnectedAccessActions::defaults()
{
    ConnectedAccessActions a;
    // Each member defers to the sign-in store or the API wrappers above at call time.
    a.isSignedIn = []() { return UserAuthStore::isSignedIn(); };
    a.currentEmail = []() { return UserAuthStore::currentEmail(); };
    a.requireSignedInUser = []() { return ostrel::requireSignedInUser(); };
    a.children = childrenOf;
    a.createEnrollmentCode = createCodeWith;
    a.enroll = enrollWith;
    a.childDetail = childDetailWith;
    a.updateChildPolicy = updatePolicyWith;
    return a;
}

// --- screen

ConnectedAccessScreen::ConnectedAccessScreen(const QString& source, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("connectedAccessScreen"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_scaffold = new PageScaffold(t("connected_access_title"), this);
    outer->addWidget(m_scaffold);
    m_refresh = new AppBarIconAction(QStringLiteral("refresh"), QString());
    m_refresh->setObjectName(QStringLiteral("refresh"));
    m_scaffold->addAction(m_refresh);
    // A second click while a refresh runs is ignored; the flag is set and rendered first so the
    // refresh action shows busy at once.
    connect(m_refresh, &AppBarIconAction::clicked, this, [this]() {
        if (m_state.refreshing) return;
        m_state.refreshing = true;
        render();
        Async::runDetached(refresh());
    });
    m_stack = new QStackedWidget();
    // Page 0 is the skeleton shown while loading; buildContent adds the real content as page 1 on
    // the first render after loading.
    m_stack->addWidget(PageScaffold::scrollBody(new ConnectedAccessDashboardSkeleton(), kDashboardPadding, 760));
    m_scaffold->setBody(m_stack);
    // Any press in the body silences the app-wide tap pulse briefly, so a button's own pulse is the only one.
    qApp->installEventFilter(this);

    AppI18n::languageCode().listen(this, [this]() {
        // Dropping the children key forces renderChildren to rebuild the cards, so they pick up
        // the new language or theme.
        m_shownChildren.reset();
        render();
    });
    AppThemeController::themeMode().listen(this, [this]() {
        m_shownChildren.reset();
        render();
    });

    const OstrelApi api = m_api;
    // Sent detached; the screen neither waits for nor checks the tracking call.
    Async::runDetached(api.trackProductEvent(QStringLiteral("connected_access_opened"), source));
    QPointer<ConnectedAccessScreen> self(this);
    // The coroutine takes the guarded pointer as a parameter instead of capturing this, so it
    // stops if the screen is deleted before it runs.
    const auto start = [](QPointer<ConnectedAccessScreen> screen) -> QCoro::Task<> {
        if (screen) co_await screen->refresh();
    };
    Async::runDetached(start(self));
}

ConnectedAccessScreen::~ConnectedAccessScreen()
{
    // Without this the application would keep sending every event to a deleted filter.
    qApp->removeEventFilter(this);
}

bool ConnectedAccessScreen::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonPress && watched->isWidgetType()) {
        auto* widget = static_cast<QWidget*>(watched);
        // Only presses on the stack or its descendants count, so presses in the app bar leave tap
        // haptics alone; the event then goes on to the base filter.
        if (widget == m_stack || m_stack->isAncestorOf(widget)) Haptics::suppressTapHapticsFor(kTapSilenceMs);
    }
    return QWidget::eventFilter(watched, event);
}

bool ConnectedAccessScreen::canAddChild() const
{
    // No snapshot means no adding; with one, a seat must remain, e.g. 1 of 1 used gives false and
    // 0 of 1 gives true.
    return m_state.snapshot && m_state.snapshot->seatsUsed < m_state.snapshot->seatLimit;
}

void ConnectedAccessScreen::buildContent()
{
    // Called once; a set m_content is what tells render the page exists. Widgets start with empty
    // texts that render fills, so a language change needs only another render.
    m_content = new QWidget();
    auto* column = new QVBoxLayout(m_content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(Space::md);

    auto* account = new ConnectedAccessShellCard(m_content);
    account->setObjectName(QStringLiteral("accountCard"));
    m_heading = AppText::wrapped(QString(), TextStyle::TitleLarge, account, 1.0, QFont::Bold);
    account->column()->addWidget(m_heading);
    m_subtitle = AppText::wrapped(QString(), TextStyle::BodyMedium, account, 0.72);
    account->column()->addWidget(m_subtitle);
    m_account = AppText::wrapped(QString(), TextStyle::BodyMedium, account);
    m_account->setObjectName(QStringLiteral("accountLine"));
    account->column()->addWidget(m_account);
    auto* seatsRow = new QHBoxLayout();
    m_seats = new ConnectedAccessMetricPill(QString(), QString(), account);
    m_seats->setObjectName(QStringLiteral("seats"));
    seatsRow->addWidget(m_seats);
    seatsRow->addStretch(1);
    account->column()->addLayout(seatsRow);
    account->column()->addSpacing(Space::xs);
    // addChild and signIn are filled, enterCode outlined; render shows either addChild or the
    // other two, depending on sign-in.
    m_add = button(QStringLiteral("addChild"), false, account);
    connect(m_add, &QPushButton::clicked, this, [this]() {
        Haptics::emitTapHaptic(true);
        Async::runDetached(showEnrollmentCode());
    });
    account->column()->addWidget(m_add);
    m_signIn = button(QStringLiteral("signIn"), false, account);
    connect(m_signIn, &QPushButton::clicked, this, [this]() {
        Haptics::emitTapHaptic(true);
        const auto signIn = [](QPointer<ConnectedAccessScreen> screen) -> QCoro::Task<> {
            if (screen) co_await screen->ensureSignedIn();
        };
        Async::runDetached(signIn(QPointer<ConnectedAccessScreen>(this)));
    });
    account->column()->addWidget(m_signIn);
    m_enterCode = button(QStringLiteral("enterCode"), true, account);
    connect(m_enterCode, &QPushButton::clicked, this, [this]() {
        Haptics::emitTapHaptic(true);
        Async::runDetached(showChildEnrollmentSheet());
    });
    account->column()->addWidget(m_enterCode);
    column->addWidget(account);

    m_managedCard = new ConnectedAccessShellCard(m_content);
    m_managedCard->setObjectName(QStringLiteral("managedCard"));
    auto* managedRow = new QHBoxLayout();
    managedRow->setSpacing(Space::md);
    managedRow->addWidget(new IconView(QStringLiteral("shield"), 28, m_managedCard), 0, Qt::AlignTop);
    auto* managedText = new QVBoxLayout();
    managedText->setSpacing(Space::xs);
    m_managedTitle = AppText::wrapped(QString(), TextStyle::TitleMedium, m_managedCard, 1.0, QFont::Bold);
    m_managedTitle->setObjectName(QStringLiteral("managedTitle"));
    managedText->addWidget(m_managedTitle);
    m_managedSubtitle = AppText::wrapped(QString(), TextStyle::BodyMedium, m_managedCard, 0.72);
    managedText->addWidget(m_managedSubtitle);
    managedRow->addLayout(managedText, 1);
    m_managedCard->column()->addLayout(managedRow);
    column->addWidget(m_managedCard);

    auto* how = new ConnectedAccessShellCard(m_content);
    m_howTitle = AppText::wrapped(QString(), TextStyle::TitleMedium, how, 1.0, QFont::Bold);
    how->column()->addWidget(m_howTitle);
    m_howBody = AppText::wrapped(QString(), TextStyle::BodyMedium, how, 0.8);
    how->column()->addWidget(m_howBody);
    column->addWidget(how);

    m_error = AppText::wrapped(QString(), TextStyle::BodyMedium, m_content);
    m_error->setObjectName(QStringLiteral("error"));
    column->addWidget(m_error);

    m_childrenHeading = AppText::wrapped(QString(), TextStyle::TitleMedium, m_content, 1.0, QFont::Bold);
    column->addWidget(m_childrenHeading);
    m_signedOutText = AppText::wrapped(QString(), TextStyle::BodyMedium, m_content, 0.72);
    m_signedOutText->setObjectName(QStringLiteral("signedOutText"));
    column->addWidget(m_signedOutText);
    // Child cards go into this sub-layout so renderChildren can empty and refill it without
    // touching the rest of the column.
    m_childColumn = new QVBoxLayout();
    m_childColumn->setSpacing(Space::sm);
    column->addLayout(m_childColumn);
    m_noChildren = new ConnectedAccessShellCard(m_content);
    m_noChildren->setObjectName(QStringLiteral("noChildren"));
    m_noChildrenText = AppText::wrapped(QString(), TextStyle::BodyMedium, m_noChildren, 0.8);
    m_noChildren->column()->addWidget(m_noChildrenText);
    column->addWidget(m_noChildren);
    m_seatNote = AppText::wrapped(QString(), TextStyle::BodySmall, m_content, 0.72);
    m_seatNote->setObjectName(QStringLiteral("seatNote"));
    column->addWidget(m_seatNote);
    column->addStretch(1);

    m_stack->addWidget(PageScaffold::scrollBody(m_content, kDashboardPadding, 760));
}

void ConnectedAccessScreen::render()
{
    const ConnectedAccessScreenState& s = m_state;
    m_scaffold->setTitle(t("connected_access_title"));
    m_refresh->setBusy(s.refreshing);
    // While loading only the skeleton shows; returning here keeps render from touching content
    // widgets that buildContent has not made yet.
    if (s.loading) {
        m_stack->setCurrentIndex(0);
        return;
    }
    if (!m_content) buildContent();
    m_stack->setCurrentIndex(1);

    m_heading->setText(t("connected_access_parent_dashboard"));
    m_subtitle->setText(t("connected_access_dashboard_subtitle"));
    // Signed in without a known email falls back to a generic signed-in line.
    m_account->setText(
        s.signedIn ? s.email.value_or(t("connected_access_signed_in")) : t("connected_access_sign_in_manage_children"));
    m_seats->setText(t("connected_access_metric_seats"));
    // Without a snapshot the pill shows 0/1, the same as an empty reply's defaults.
    m_seats->setValue(s.snapshot ? QStringLiteral("%1/%2").arg(s.snapshot->seatsUsed).arg(s.snapshot->seatLimit)
                                 : QStringLiteral("0/1"));
    m_add->setVisible(s.signedIn);
    m_add->setEnabled(canAddChild());
    m_add->setText(t("connected_access_add_child_device"));
    setButtonIcon(m_add, QStringLiteral("person_add"));
    m_signIn->setVisible(!s.signedIn);
    m_signIn->setEnabled(!s.signingIn);
    m_signIn->setText(s.signingIn ? t("connecting") : t("connected_access_sign_in_manage_children_cta"));
    m_enterCode->setVisible(!s.signedIn);
    m_enterCode->setText(t("connected_access_enter_parent_code_this_device"));
    setButtonIcon(m_enterCode, QStringLiteral("qr_code"));

    m_managedCard->setVisible(s.managed);
    const QString name = s.managedChildName.value_or(QString()).trimmed();
    m_managedTitle->setText(name.isEmpty()
            ? t("connected_access_managed_title_this_device")
            : tf("connected_access_managed_title_named", {{QStringLiteral("name"), name}}));
    m_managedSubtitle->setText(t("connected_access_managed_subtitle"));
    m_howTitle->setText(t("connected_access_how_it_works"));
    m_howBody->setText(t("connected_access_how_it_works_body"));

    const QString error = s.error.value_or(QString());
    m_error->setVisible(!error.trimmed().isEmpty());
    m_error->setText(error);
    // Applied on every render so the colour follows theme changes.
    useErrorColor(m_error);

    m_childrenHeading->setText(t("connected_access_child_devices"));
    m_signedOutText->setVisible(!s.signedIn);
    m_signedOutText->setText(t("connected_access_sign_in_first_manage_children"));
    const bool hasChildren = s.signedIn && s.snapshot && !s.snapshot->children.isEmpty();
    // The empty-state card also shows when signed in with no snapshot, e.g. after a failed
    // children request.
    m_noChildren->setVisible(s.signedIn && !hasChildren);
    m_noChildrenText->setText(t("connected_access_no_child_devices_linked"));
    renderChildren();

    // The note explains a disabled add button: with a snapshot all seats are used, otherwise the
    // request failed and the error above applies.
    const bool note = s.signedIn && !canAddChild() && (s.snapshot || !error.isEmpty());
    m_seatNote->setVisible(note);
    m_seatNote->setText(s.snapshot ? t("connected_access_all_seats_in_use") : t("connected_access_server_retry_above"));
}

void ConnectedAccessScreen::renderChildren()
{
    const bool show = m_state.signedIn && m_state.snapshot;
    // The cards are made again only when the children or the texts changed.
    QString key;
    // The key joins the fields a card shows, one line per child; when the list is not shown it
    // stays empty.
    if (show) {
        for (const ConnectedAccessChildSummary& c : std::as_const(m_state.snapshot->children))
            key += c.childId + QLatin1Char('|') + c.childName + QLatin1Char('|') + c.childDeviceId + QLatin1Char('|')
                + QString::number(c.online) + QString::number(c.readiness.fullyEnforceable) + QLatin1Char('|')
                + QString::number(c.stats.focusMinutesToday) + QLatin1Char('|')
                + QString::number(c.stats.blockedAttemptsToday) + QLatin1Char('\n');
    }
    // After a reset the stored key holds nothing, so even an empty key differs and the column is
    // rebuilt.
    if (m_shownChildren == key) return;
    m_shownChildren = key;
    while (QLayoutItem* item = m_childColumn->takeAt(0)) {
        // Each card is deleted along with its layout item; items without a widget yield a null
        // pointer, which delete ignores.
        delete item->widget();
        delete item;
    }
    if (!show) return;
    for (const ConnectedAccessChildSummary& child : std::as_const(m_state.snapshot->children)) {
        auto* card = new ConnectedAccessChildCard(child, m_content);
        card->setObjectName(QStringLiteral("child_") + child.childId);
        // The summary is captured by value, so a click opens the child as it was when the card was
        // built.
        connect(card, &ConnectedAccessChildCard::clicked, this, [this, child]() {
            Haptics::emitTapHaptic(true);
            Async::runDetached(openChildDetail(child));
        });
        m_childColumn->addWidget(card);
    }
}

QCoro::Task<> ConnectedAccessScreen::refresh()
{
    QPointer<ConnectedAccessScreen> self(this);
    // Copied before the first await, so a later change to the actions table cannot affect this
    // run.
    const ConnectedAccessActions actions = ConnectedAccessActions::current();
    const OstrelApi api = m_api;
    // Results collect in locals; m_state is written only after the last await, and only if the
    // screen still exists.
    const bool signedIn = co_await actions.isSignedIn();
    std::optional<QString> email;
    if (signedIn) email = co_await actions.currentEmail();
    const bool managed = co_await AppPreferences::value(Prefs::connectedAccessManaged);
    const std::optional<QString> managedName = co_await AppPreferences::get(Prefs::connectedAccessManagedChildName);
    std::optional<ConnectedAccessChildrenSnapshot> snapshot;
    std::optional<QString> error;
    if (signedIn) {
        try {
            // A failed request or a reply that fails to decode leaves the snapshot empty and turns
            // the exception into display text.
            const QJsonObject reply = co_await actions.children(api);
            snapshot = ConnectedAccessChildrenSnapshot::fromMap(reply);
        } catch (...) {
            error = friendlyConnectedAccessError(std::current_exception());
        }
    }
    if (!self) co_return;
    m_state.signedIn = signedIn;
    m_state.email = email;
    m_state.managed = managed;
    m_state.managedChildName = managedName;
    m_state.snapshot = snapshot;
    m_state.error = error;
    // Clearing both flags here ends the skeleton on first load and the busy refresh action on
    // later ones.
    m_state.loading = false;
    m_state.refreshing = false;
    render();
    emit refreshed();
}

QCoro::Task<bool> ConnectedAccessScreen::ensureSignedIn()
{
    // A sign-in already in progress makes this call return false at once.
    if (m_state.signingIn) co_return false;
    QPointer<ConnectedAccessScreen> self(this);
    const ConnectedAccessActions actions = ConnectedAccessActions::current();
    m_state.signingIn = true;
    render();
    bool linked = false;
    std::exception_ptr failure;
    try {
        // A false result or an exception is not final: the user may still be signed in, which the
        // check below decides.
        linked = co_await actions.requireSignedInUser();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) co_return false;
    bool signedIn = linked && !failure;
    if (!signedIn) {
        const bool anyway = co_await actions.isSignedIn();
        if (!self) co_return false;
        signedIn = anyway;
    }
    // signingIn stays set until the refresh finishes, so the sign-in button stays disabled until
    // the page shows the new state.
    if (signedIn) {
        co_await refresh();
        if (self) {
            m_state.signingIn = false;
            render();
        }
        co_return true;
    }
    bool unavailable = false;
    try {
        // Rethrowing the stored exception classifies it; no exception, or any other kind, gives
        // the generic failure text.
        if (failure) std::rethrow_exception(failure);
    } catch (const SignInUnavailableException&) {
        unavailable = true;
    } catch (...) {}
    showAppSnack(this, unavailable ? t("connected_access_sign_in_unavailable") : t("connected_access_sign_in_failed"));
    m_state.signingIn = false;
    render();
    co_return false;
}

QWidget* ConnectedAccessScreen::enrollmentCodeSheet(const ConnectedAccessEnrollmentCode& code)
{
    auto* body = new QWidget();
    body->setObjectName(QStringLiteral("enrollmentCodeSheet"));
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(Space::xl, Space::xs, Space::xl, Space::xl);
    column->setSpacing(Space::md);
    column->addWidget(AppText::wrapped(t("connected_access_add_child_device"), TextStyle::SheetHeading, body));
    column->addWidget(AppText::wrapped(t("connected_access_add_child_instructions"), TextStyle::BodyMedium, body, 0.8));
    column->addWidget(AppText::wrapped(t("connected_access_code_validity"), TextStyle::BodySmall, body, 0.72));

    auto* card = new ConnectedAccessShellCard(body);
    card->column()->setSpacing(Space::md);
    // The QR carries the link form of the code; the plain code is shown below it for typing by
    // hand.
    auto* qr = new QrCodeView(connectedAccessQrPayloadForCode(code.code), card);
    qr->setObjectName(QStringLiteral("qr"));
    qr->setErrorCorrection(QrErrorCorrection::L);
    qr->setFramed(true);
    qr->setFixedSize(Space::steps(52), Space::steps(52));
    card->column()->addWidget(qr, 0, Qt::AlignHCenter);
    auto* scan = AppText::wrapped(t("connected_access_scan_child_qr_instruction"), TextStyle::BodySmall, card, 0.72);
    scan->setAlignment(Qt::AlignCenter);
    card->column()->addWidget(scan);
    auto* codeLabel = AppText::label(code.code, TextStyle::HeadlineSmall, card, 1.0, QFont::Bold);
    codeLabel->setObjectName(QStringLiteral("code"));
    QFont spaced = codeLabel->font();
    spaced.setLetterSpacing(QFont::AbsoluteSpacing, 2);
    codeLabel->setFont(spaced);
    codeLabel->setAlignment(Qt::AlignCenter);
    codeLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    card->column()->addWidget(codeLabel);
    auto* expires = AppText::wrapped(
        tf("connected_access_expires_on", {{QStringLiteral("date"), formatConnectedAccessDate(code.expiresAtMs)}}),
        TextStyle::BodySmall, card, 0.72);
    expires->setObjectName(QStringLiteral("expires"));
    expires->setAlignment(Qt::AlignCenter);
    card->column()->addWidget(expires);
    column->addWidget(card);

    // The sheet keeps its actions below the part that scrolls.
    auto* actions = new QWidget(body);
    actions->setObjectName(QStringLiteral("sheetActions"));
    auto* buttons = new QHBoxLayout(actions);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(Space::sm);
    auto* copy = button(QStringLiteral("copyCode"), true, body);
    copy->setText(t("connected_access_copy_code"));
    setButtonIcon(copy, QStringLiteral("content_copy"));
    const QString text = code.code;
    QPointer<ConnectedAccessScreen> self(this);
    // The connection lives as long as the sheet body; the screen is reached through a guarded
    // pointer and used for the snack only if it still exists.
    connect(copy, &QPushButton::clicked, body, [self, text]() {
        QGuiApplication::clipboard()->setText(text);
        if (self) showAppSnack(self, t("connected_access_enrollment_code_copied"));
    });
    auto* done = button(QStringLiteral("done"), false, body);
    done->setText(t("done"));
    // Closes the sheet's overlay from inside the body, with no result.
    connect(done, &QPushButton::clicked, body, [body]() { ModalOverlay::closeFrom(body); });
    buttons->addWidget(copy, 1);
    buttons->addWidget(done, 1);
    column->addWidget(actions);
    return body;
}

QCoro::Task<> ConnectedAccessScreen::showEnrollmentCode()
{
    QPointer<ConnectedAccessScreen> self(this);
    const ConnectedAccessActions actions = ConnectedAccessActions::current();
    const OstrelApi api = m_api;
    std::exception_ptr failure;
    try {
        // A failed request, a decode error or a failure while showing the sheet all land in the
        // catch and become one snack.
        const QJsonObject reply = co_await actions.createEnrollmentCode(api);
        if (!self) co_return;
        const ConnectedAccessEnrollmentCode code = ConnectedAccessEnrollmentCode::fromMap(reply);
        BottomSheet::Options options;
        options.scrollControlled = true;
        // Waits until the sheet is closed, then refreshes so the seat count and any newly linked
        // child appear.
        co_await BottomSheet::show(this, enrollmentCodeSheet(code), options);
        if (!self) co_return;
        co_await refresh();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure && self) showAppSnack(this, friendlyConnectedAccessEnrollmentError(failure));
}

QCoro::Task<> ConnectedAccessScreen::showChildEnrollmentSheet()
{
    QPointer<ConnectedAccessScreen> self(this);
    auto* sheet = new ConnectedAccessEnrollmentSheet(m_api, m_state.managedChildName.value_or(QString()));
    BottomSheet::Options options;
    options.scrollControlled = true;
    const QVariant result = co_await BottomSheet::show(this, sheet, options);
    // An invalid result means the sheet closed without a success message, e.g. through cancel; no
    // refresh follows then.
    if (!self || !result.isValid()) co_return;
    showAppSnack(this, result.toString());
    co_await refresh();
}

QCoro::Task<> ConnectedAccessScreen::openChildDetail(ConnectedAccessChildSummary summary)
{
    QPointer<ConnectedAccessScreen> self(this);
    Navigator* navigator = Navigator::of(this);
    if (!navigator) co_return;
    // The push completes when the detail screen is left, so the list refreshes after any saved
    // edits.
    co_await navigator->push(new ConnectedAccessChildDetailScreen(m_api, summary));
    if (self) co_await refresh();
}

// --- enrollment sheet

ConnectedAccessEnrollmentSheet::ConnectedAccessEnrollmentSheet(
    OstrelApi api, const QString& initialChildName, QWidget* parent)
    : QWidget(parent),
      m_api(std::move(api))
{
    setObjectName(QStringLiteral("enrollmentSheet"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(Space::steps(5), Space::xs, Space::steps(5), Space::xl);
    column->setSpacing(Space::md);
    column->addWidget(AppText::wrapped(t("connected_access_link_this_device_as_child"), TextStyle::SheetHeading, this));
    column->addWidget(
        AppText::wrapped(t("connected_access_link_device_instructions"), TextStyle::BodyMedium, this, 0.8));

    auto* codeLabel = AppText::wrapped(t("connected_access_enrollment_code"), TextStyle::LabelLarge, this, 0.8);
    m_code = new TextField(this);
    m_code->setObjectName(QStringLiteral("codeField"));
    AppText::apply(m_code, TextStyle::BodyLarge);
    m_code->setPlaceholderText(t("connected_access_enrollment_code_hint"));
    // Asks the input method for uppercase without predictions; normalisation upper-cases in any
    // case.
    m_code->setInputMethodHints(Qt::ImhUppercaseOnly | Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
    codeLabel->setBuddy(m_code);
    m_paste = m_code->addAction(
        AppIcons::icon(QStringLiteral("content_paste"), ThemeInks::text()), QLineEdit::TrailingPosition);
    m_paste->setToolTip(t("paste"));
    connect(m_paste, &QAction::triggered, this, [this]() { pasteEnrollmentCode(); });
    // Each edit reparses the field, so m_linkedCode follows the text as typed.
    connect(m_code, &QLineEdit::textChanged, this, [this](const QString& text) { syncEnrollmentCodeFromText(text); });
    column->addWidget(codeLabel);
    column->addWidget(m_code);

    auto* linkedBox = new ConnectedAccessShellCard(this);
    linkedBox->setRadius(12);
    m_linkedText = AppText::wrapped(QString(), TextStyle::BodyMedium, linkedBox);
    m_linkedText->setObjectName(QStringLiteral("linkedCode"));
    linkedBox->column()->addWidget(m_linkedText);
    column->addWidget(linkedBox);

    auto* nameLabel = AppText::wrapped(t("connected_access_child_name"), TextStyle::LabelLarge, this, 0.8);
    m_name = new TextField(initialChildName, this);
    m_name->setObjectName(QStringLiteral("nameField"));
    AppText::apply(m_name, TextStyle::BodyLarge);
    m_name->setPlaceholderText(t("connected_access_child_name_hint"));
    nameLabel->setBuddy(m_name);
    // The code field's action is "next".
    connect(m_code, &QLineEdit::returnPressed, m_name, [this]() { m_name->setFocus(); });
    column->addWidget(nameLabel);
    column->addWidget(m_name);

    m_errorLabel = AppText::wrapped(QString(), TextStyle::BodyMedium, this, 1.0, QFont::Bold);
    m_errorLabel->setObjectName(QStringLiteral("enrollmentError"));
    column->addWidget(m_errorLabel);

    auto* buttons = new QHBoxLayout();
    buttons->setSpacing(Space::sm);
    m_link = button(QStringLiteral("linkDevice"), false, this);
    connect(m_link, &QPushButton::clicked, this, [this]() { Async::runDetached(submit()); });
    m_cancel = button(QStringLiteral("cancel"), true, this);
    m_cancel->setText(t("cancel"));
    connect(m_cancel, &QPushButton::clicked, this, [this]() { ModalOverlay::closeFrom(this); });
    buttons->addWidget(m_link, 1);
    buttons->addWidget(m_cancel, 1);
    column->addLayout(buttons);
    // Fills the linked-code line and the button texts for the initial state.
    render();
}

void ConnectedAccessEnrollmentSheet::render()
{
    m_linkedText->setText(m_linkedCode ? tf("connected_access_linked_code", {{QStringLiteral("code"), *m_linkedCode}})
                                       : t("connected_access_no_parent_qr_linked"));
    m_errorLabel->setVisible(!m_error.isEmpty());
    m_errorLabel->setText(m_error);
    useErrorColor(m_errorLabel);
    // While a link request runs, paste, link and cancel are all disabled, so the sheet cannot be
    // closed or resubmitted mid-request.
    m_paste->setEnabled(!m_submitting);
    m_link->setEnabled(!m_submitting);
    m_cancel->setEnabled(!m_submitting);
    m_link->setText(m_submitting ? t("connected_access_linking") : t("connected_access_link_device"));
}

void ConnectedAccessEnrollmentSheet::syncEnrollmentCodeFromText(const QString& text)
{
    // Unreadable text clears the linked code, e.g. typing "AB" (too short) shows that no code is
    // linked.
    m_linkedCode = connectedAccessCodeFromQrPayload(text);
    // An unrecognised text leaves an earlier error standing.
    if (m_linkedCode) m_error.clear();
    render();
}

void ConnectedAccessEnrollmentSheet::pasteEnrollmentCode()
{
    if (m_submitting) return;
    // Only clipboard text is read; an empty or blank clipboard gets its own message.
    const QString text = QGuiApplication::clipboard()->text().trimmed();
    if (text.isEmpty()) {
        m_error = t("connected_access_enrollment_clipboard_empty");
        render();
        return;
    }
    const std::optional<QString> code = connectedAccessCodeFromQrPayload(text);
    if (!code) {
        m_error = t("connected_access_enrollment_invalid_code");
        render();
        return;
    }
    // The field receives the normalised code, not the pasted payload, e.g. a pasted link shows as
    // just its code.
    setEnrollmentCode(*code);
}

void ConnectedAccessEnrollmentSheet::setEnrollmentCode(const QString& code)
{
    m_linkedCode = code.trimmed();
    m_error.clear();
    if (m_code->text() != *m_linkedCode) {
        // Blocks textChanged so syncEnrollmentCodeFromText does not run again for text set here;
        // the cursor then goes to the end.
        const QSignalBlocker block(m_code);
        m_code->setText(*m_linkedCode);
        m_code->setCursorPosition(static_cast<int>(m_linkedCode->size()));
    }
    render();
}

QCoro::Task<> ConnectedAccessEnrollmentSheet::submit()
{
    if (m_submitting) co_return;
    const QString raw = m_code->text().trimmed();
    // The code recognised while typing is preferred; reparsing the field is the fallback.
    const std::optional<QString> recognised = m_linkedCode ? m_linkedCode : connectedAccessCodeFromQrPayload(raw);
    const QString code = recognised.value_or(QString()).trimmed();
    if (code.isEmpty()) {
        // A blank field asks for a code first; text that is not a code is called invalid.
        m_error = raw.isEmpty() ? t("connected_access_enrollment_scan_upload_or_enter_first")
                                : t("connected_access_enrollment_invalid_code");
        render();
        co_return;
    }
    QPointer<ConnectedAccessEnrollmentSheet> self(this);
    // Set before the first await, so a second click returns at the guard above.
    m_submitting = true;
    m_error.clear();
    render();
    const ConnectedAccessActions actions = ConnectedAccessActions::current();
    const OstrelApi api = m_api;
    const QString name = m_name->text().trimmed();
    std::exception_ptr failure;
    try {
        const QJsonObject reply = co_await actions.enroll(api, name, code);
        // The enrol reply is stored as this device's managed policy; a failure of either step is
        // reported the same way.
        co_await ConnectedAccessStore::applyManagedPolicy(reply);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) co_return;
    if (!failure) {
        // Closing with a message hands it back as the sheet's result, which the screen shows as a
        // snack before refreshing.
        ModalOverlay::closeFrom(this, t("connected_access_device_linked_as_child"));
        co_return;
    }
    m_error = friendlyChildEnrollmentError(failure);
    // Only a failure resets the flag; on success the sheet is closed instead.
    m_submitting = false;
    render();
}

} // namespace ostrel
