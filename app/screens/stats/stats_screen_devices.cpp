// Linked devices: the snapshot behind the scope button, the "My devices" sheet with pairing by QR code
// or link key, and the two coach marks of the statistics screen.
#include "screens/stats/stats_screen.h"

#include "core/app_preferences.h"
#include "core/async.h"
#include "core/haptics.h"
#include "core/preference_store.h"
#include "l10n/app_i18n.h"
#include "screens/stats/stats_widgets.h"
#include "services/ostrel_api.h"
#include "theme/app_theme.h"
#include "widgets/app_icons.h"
#include "widgets/app_style.h"
#include "widgets/kit_blocks.h"
#include "widgets/kit_controls.h"
#include "widgets/list_row.h"
#include "widgets/modal_sheet.h"
#include "widgets/page_scaffold.h"
#include "widgets/snack_host.h"
#include "widgets/visual_effects.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace ostrel {

namespace {

// Interval between pairing-status requests while a QR code is shown. The timer is one-shot, so
// armPoll re-arms it on every tick.
constexpr qint64 kPollMs = 2000;
// With the attempt limit below, the screen waits for the scope button at most four more times, 700
// ms apart. That is about 2.8 s after the first try before it gives up.
constexpr qint64 kConnectRetryMs = 700;
constexpr int kConnectAttempts = 4;
// Side of the square pairing QR code in pixels, fixed so the code is never scaled by the layout.
constexpr int kQrSide = 190;

// What a tap on a device row asks the screen to show once the sheet has closed.
const QString kChooseThisDevice = QStringLiteral("this_device");

// The state of one open "My devices" sheet; it lives with the sheet's content and dies with it.
class DeviceLinkSheet : public QObject {
public:
    // Parented to the body, so this state is deleted together with the sheet content. The device
    // fetch starts at once, so the first rebuild from attach usually shows the loading bar. The
    // key field is created only once and kept across rebuilds, so text typed into it survives
    // them. Its height allows one to three text lines plus padding: with a 20-pixel line spacing,
    // the largest height is 40 pixels more than the smallest.
    DeviceLinkSheet(StatsScreen* screen, QWidget* body) : QObject(body), m_screen(screen), m_body(body)
    {
        m_devices = LinkedDevicesSnapshot::start(m_api.linkedAccountDevices());
        m_column = new QVBoxLayout(body);
        m_column->setContentsMargins(Space::xl, Space::xs, Space::xl, Space::xl);
        m_column->setSpacing(Space::md);
        m_keyField = new TextArea();
        m_keyField->setObjectName(QStringLiteral("linkKeyField"));
        m_keyField->setPlaceholderText(t("stats_link_key_label"));
        m_keyField->setTabChangesFocus(true);
        const int line = m_keyField->fontMetrics().lineSpacing();
        m_keyField->setMinimumHeight(line + 2 * Space::md);
        m_keyField->setMaximumHeight(3 * line + 2 * Space::md);
        m_keyField->setParent(body);
        // `this` becomes a QPointer here, so the coroutine notices if the sheet is deleted while
        // it waits for the reply.
        Async::runDetached(followDevices(this, m_devices));
    }
    // Cancelling keeps a pending tick from running after the state is gone. Each tick also checks
    // its own guard.
    ~DeviceLinkSheet() override { m_pollTimer.cancel(); }

    // Must be called once, right after construction, with the sheet that shows the body; the first
    // rebuild happens here. Once the sheet reports it has closed, m_open is false and every later
    // rebuild, snack and coroutine continuation returns early.
    void attach(BottomSheet* sheet)
    {
        m_sheet = sheet;
        QObject::connect(sheet, &ModalOverlay::closed, this, [this]() {
            m_open = false;
            m_pollTimer.cancel();
        });
        rebuild();
    }

    bool isOpen() const { return m_open; }
    void rebuild();

    // Each coroutine takes a QPointer rather than `this` and checks it again after every co_await,
    // because the sheet can close and be deleted while a request is in flight.
    static QCoro::Task<> followDevices(QPointer<DeviceLinkSheet> self, LinkedDevicesSnapshot devices);
    static QCoro::Task<> showQr(QPointer<DeviceLinkSheet> self);
    static QCoro::Task<> poll(QPointer<DeviceLinkSheet> self);
    static QCoro::Task<> linkKey(QPointer<DeviceLinkSheet> self);

private:
    // Replaces the snapshot, so a followDevices still waiting on the old one finds it no longer
    // current and skips its rebuild. The rebuild here shows the loading bar at once.
    void refetchDevices()
    {
        m_devices = LinkedDevicesSnapshot::start(m_api.linkedAccountDevices());
        Async::runDetached(followDevices(this, m_devices));
        rebuild();
    }
    // Messages are dropped once the sheet has closed or the screen is gone.
    void snack(const QString& text)
    {
        if (m_open && m_screen) showAppSnack(m_screen, text);
    }
    // The tick re-arms the timer before it starts a request, so ticks keep coming every 2 s while
    // the sheet is open. A tick whose previous request is still running is skipped by poll's
    // m_polling check. Polling stops once the sheet closes or the timer is cancelled.
    void armPoll()
    {
        QPointer<DeviceLinkSheet> self(this);
        m_pollTimer.start(kPollMs, [self]() {
            if (!self || !self->m_open) return;
            self->armPoll();
            Async::runDetached(poll(self));
        });
    }
    // Empty until a pairing request has succeeded. rebuild and poll treat a blank token as no
    // pairing.
    QString pairingToken() const
    {
        return m_pairing ? m_pairing->value(QStringLiteral("pairing_token")).toVariant().toString() : QString();
    }

    QPointer<StatsScreen> m_screen;
    QWidget* m_body;
    // Null until attach; rebuild only asks the sheet to relayout when it is set.
    QPointer<BottomSheet> m_sheet;
    QVBoxLayout* m_column;
    TextArea* m_keyField;
    OstrelApi m_api;
    LinkedDevicesSnapshot m_devices;
    // Reply of the last successful pairing request. It stays set after approval or expiry, so the
    // QR code and its status remain visible.
    std::optional<QJsonObject> m_pairing;
    // Status line under the QR code; while empty, the waiting text is shown.
    QString m_status;
    // Shared by showQr and linkKey, so only one of the two requests runs at a time. It also drives
    // the busy look of both buttons.
    bool m_busy = false;
    // Guards against a second status request while one is still in flight.
    bool m_polling = false;
    bool m_keyOpen = false;
    bool m_open = true;
    OneShotTimer m_pollTimer;
};

QCoro::Task<> DeviceLinkSheet::followDevices(QPointer<DeviceLinkSheet> self, LinkedDevicesSnapshot devices)
{
    try {
        co_await devices.result();
    } catch (...) {
        // The list reads "No linked devices yet.".
    }
    // Rebuilds only if the sheet is still open and this snapshot is still the current one, so a
    // reply that a refetch has replaced draws nothing.
    if (self && self->m_open && self->m_devices == devices) self->rebuild();
}

void DeviceLinkSheet::rebuild()
{
    if (!m_open) return;
    // Reparenting takes the field out of the column's layout, so the loop below never reaches it
    // and never deletes it.
    m_keyField->setParent(nullptr);
    // The column holds widgets and layouts nested only one level deep (header, QR row, copy row),
    // which is what the inner loop unwinds. Widgets are hidden before deleteLater so they vanish
    // at once instead of on the next event-loop turn.
    while (QLayoutItem* item = m_column->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        if (QLayout* l = item->layout()) {
            while (QLayoutItem* inner = l->takeAt(0)) {
                if (QWidget* w = inner->widget()) {
                    w->hide();
                    w->deleteLater();
                }
                delete inner;
            }
        }
        delete item;
    }

    auto* header = new QHBoxLayout();
    header->setSpacing(Space::sm);
    header->addWidget(new IconView(QStringLiteral("devices"), 24, m_body));
    auto* title = AppText::label(t("stats_devices_title"), TextStyle::SheetHeading, m_body);
    title->setWordWrap(true);
    header->addWidget(title, 1);
    m_column->addLayout(header);
    auto* subtitle = AppText::label(t("stats_devices_subtitle"), TextStyle::BodyMedium, m_body, 0.72);
    subtitle->setWordWrap(true);
    m_column->addWidget(subtitle);

    // While the fetch runs, a thin bar at a fixed 30 % stands in for the list.
    if (m_devices.isPending()) {
        auto* progress = new ThinProgressBar(m_body, 2);
        progress->setObjectName(QStringLiteral("devicesLoading"));
        progress->setValue(0.3);
        m_column->addWidget(progress);
    } else {
        const QList<QJsonObject> items = StatsViewData::linkedDeviceItems(m_devices.reply());
        if (items.isEmpty()) {
            auto* none = AppText::label(t("stats_devices_none"), TextStyle::BodyMedium, m_body, 0.72);
            none->setObjectName(QStringLiteral("devicesNone"));
            none->setWordWrap(true);
            m_column->addWidget(none);
        }
        // At most four devices are listed; any further items are not shown.
        for (int i = 0; i < std::min<qsizetype>(items.size(), 4); ++i) {
            const QJsonObject& device = items[i];
            const bool current = device.value(QStringLiteral("current_device")) == QJsonValue(true);
            const QString platform = StatsViewData::linkedDevicePlatform(device);
            auto* row = new ListRow(current ? t("stats_current_device") : t("stats_linked_device"),
                StatsViewData::labelForLinkedDevicePlatform(platform), ListRow::Trailing::Chevron, m_body);
            row->setObjectName(QStringLiteral("deviceRow%1").arg(i));
            row->setLeadingIcon(StatsViewData::iconForLinkedDevicePlatform(platform));
            row->setProperty("iconName", StatsViewData::iconForLinkedDevicePlatform(platform));
            // The row's choice becomes the sheet's result. The current device maps to the marker
            // string and any other device to its id, which openDeviceLinkSheet then uses to pick
            // the stats to load.
            const QString choice = current ? kChooseThisDevice : StatsViewData::linkedDeviceId(device);
            QWidget* body = m_body;
            QObject::connect(row, &ListRow::clicked, row, [body, choice]() { ModalOverlay::closeFrom(body, choice); });
            m_column->addWidget(row);
        }
    }

    auto* showQrButton = new BusyButton(t("stats_show_pairing_qr"), QStringLiteral("qr_code"), m_body);
    showQrButton->setObjectName(QStringLiteral("showQr"));
    // While a request runs, the button shows as busy; showQr also returns early if clicked again.
    showQrButton->setBusy(m_busy);
    QObject::connect(showQrButton, &QPushButton::clicked, this, [this]() { Async::runDetached(showQr(this)); });
    m_column->addWidget(showQrButton);

    const QString token = pairingToken();
    // The QR block appears only once a pairing request has returned a non-blank token.
    if (!token.trimmed().isEmpty()) {
        auto* qrRow = new QHBoxLayout();
        qrRow->addStretch(1);
        auto* qr = new QrCodeView(token, m_body);
        qr->setObjectName(QStringLiteral("pairingQr"));
        qr->setFixedSize(kQrSide, kQrSide);
        qr->setAutoFillBackground(true);
        // A white fill behind the code keeps it dark-on-light even in a dark theme.
        QPalette white = qr->palette();
        white.setColor(QPalette::Window, Qt::white);
        qr->setPalette(white);
        qrRow->addWidget(qr);
        qrRow->addStretch(1);
        m_column->addLayout(qrRow);
        auto* status = AppText::label(m_status.isEmpty() ? t("stats_pairing_waiting") : m_status, TextStyle::TitleSmall,
            m_body, 1.0, QFont::Bold);
        status->setObjectName(QStringLiteral("pairingStatus"));
        status->setAlignment(Qt::AlignCenter);
        status->setWordWrap(true);
        m_column->addWidget(status);
        auto* copyRow = new QHBoxLayout();
        copyRow->addStretch(1);
        auto* copy = new BusyButton(t("copy"), QStringLiteral("content_copy"), m_body);
        copy->setObjectName(QStringLiteral("copyToken"));
        // The token is captured by value, so Copy copies the token that was shown when this button
        // was built.
        QObject::connect(copy, &QPushButton::clicked, this, [this, token]() {
            StatsScreenActions::current().copyToClipboard(token);
            snack(t("copied"));
        });
        copyRow->addWidget(copy);
        copyRow->addStretch(1);
        m_column->addLayout(copyRow);
    }

    auto* keyToggle = new QToolButton(m_body);
    keyToggle->setObjectName(QStringLiteral("pasteKeyToggle"));
    keyToggle->setText(t("stats_paste_link_code"));
    keyToggle->setIcon(AppIcons::icon(QStringLiteral("keyboard"), ThemeInks::primary()));
    keyToggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    keyToggle->setAutoRaise(true);
    keyToggle->setCursor(Qt::PointingHandCursor);
    AppText::apply(keyToggle, TextStyle::LabelLarge);
    ThemeInks::paint(keyToggle, QPalette::ButtonText, ThemeInks::primary());
    // The key area opens and closes by flipping the flag and rebuilding the whole column.
    QObject::connect(keyToggle, &QToolButton::clicked, this, [this]() {
        m_keyOpen = !m_keyOpen;
        rebuild();
    });
    m_column->addWidget(keyToggle, 0, Qt::AlignLeading);

    // The same field instance is re-added each time, so typed text stays after toggling or after
    // any rebuild.
    if (m_keyOpen) {
        m_keyField->setParent(m_body);
        m_keyField->show();
        m_column->addWidget(m_keyField);
        auto* link = new BusyButton(t("stats_link_this_device"), QStringLiteral("link"), m_body);
        link->setObjectName(QStringLiteral("linkThisDevice"));
        link->setBusy(m_busy);
        QObject::connect(link, &QPushButton::clicked, this, [this]() { Async::runDetached(linkKey(this)); });
        m_column->addWidget(link);
    } else {
        // When closed, the field stays a hidden child of the body and keeps its text for the next
        // time the area opens.
        m_keyField->setParent(m_body);
        m_keyField->hide();
    }
    // Added to a shown sheet, the new widgets would otherwise appear only on the next turn of the loop.
    for (QWidget* w : m_body->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        if (w != m_keyField && !w->testAttribute(Qt::WA_WState_ExplicitShowHide)) w->show();
    // Lets the sheet adjust its height to the new content.
    if (m_sheet) m_sheet->relayout();
}

QCoro::Task<> DeviceLinkSheet::showQr(QPointer<DeviceLinkSheet> self)
{
    // A second click while a pairing or link request runs does nothing.
    if (!self || self->m_busy) co_return;
    self->m_busy = true;
    self->rebuild();
    // The API object is copied to the frame so the request does not depend on the sheet surviving
    // the await.
    const OstrelApi api = self->m_api;
    std::optional<QJsonObject> reply;
    try {
        reply = co_await api.createUserDevicePairingRequest();
    } catch (...) {
        reply.reset();
    }
    if (!self || !self->m_open) co_return;
    if (reply) {
        // Any earlier polling is cancelled before the new token replaces the old one. Polling then
        // restarts with the waiting status.
        self->m_pollTimer.cancel();
        self->m_pairing = *reply;
        self->m_status = t("stats_pairing_waiting");
        self->armPoll();
    } else {
        self->snack(t("stats_device_link_create_failed"));
    }
    self->m_busy = false;
    self->rebuild();
}

QCoro::Task<> DeviceLinkSheet::poll(QPointer<DeviceLinkSheet> self)
{
    // Skipped if a status request is still running or no token exists yet.
    if (!self || self->m_polling) co_return;
    const QString token = self->pairingToken();
    if (token.trimmed().isEmpty()) co_return;
    self->m_polling = true;
    // The body's "polling" property mirrors the in-flight flag.
    self->m_body->setProperty("polling", true);
    const OstrelApi api = self->m_api;
    std::optional<QJsonObject> reply;
    try {
        reply = co_await api.userDevicePairingRequestStatus(token);
    } catch (...) {
        // Asked again at the next tick.
    }
    if (!self) co_return;
    // Reset before the m_open check, so the flag is cleared even if the sheet closed during the
    // request.
    self->m_polling = false;
    self->m_body->setProperty("polling", false);
    if (!reply || !self->m_open) co_return;
    switch (StatsViewData::pairingStatus(*reply)) {
    // Approval stops polling, refetches the device list and switches the screen to all devices
    // before showing the approved status.
    case StatsViewData::PairingStatus::Approved: {
        self->m_pollTimer.cancel();
        self->refetchDevices();
        if (self->m_screen) self->m_screen->switchToAllDevices();
        self->m_status = t("stats_pairing_approved");
        self->snack(t("stats_device_linked"));
        self->rebuild();
        break;
    }
    // An expired or stopped request stops polling. The QR code stays visible with the expiry text.
    case StatsViewData::PairingStatus::Stopped:
        self->m_pollTimer.cancel();
        self->m_status = t("stats_pairing_expired");
        self->rebuild();
        break;
    // Still waiting: nothing changes, and the next tick asks again.
    case StatsViewData::PairingStatus::Waiting:
        break;
    }
}

QCoro::Task<> DeviceLinkSheet::linkKey(QPointer<DeviceLinkSheet> self)
{
    if (!self || self->m_busy) co_return;
    // A blank key returns without marking the sheet busy or sending anything.
    const QString key = self->m_keyField->toPlainText().trimmed();
    if (key.isEmpty()) co_return;
    self->m_busy = true;
    self->rebuild();
    const OstrelApi api = self->m_api;
    bool linked = false;
    try {
        co_await api.redeemUserDeviceLinkToken(key);
        linked = true;
    } catch (...) {
        linked = false;
    }
    if (!self || !self->m_open) co_return;
    if (linked) {
        // On success the key is cleared, the device list refetched and the screen switched to all
        // devices, as after a QR approval.
        self->m_keyField->clear();
        self->refetchDevices();
        if (self->m_screen) self->m_screen->switchToAllDevices();
        self->snack(t("stats_device_linked"));
    } else {
        self->snack(t("stats_device_link_failed"));
    }
    self->m_busy = false;
    self->rebuild();
}

// A layer over the body that dims it and reports taps outside its children.
class ScrimLayer : public QWidget {
public:
    // `opacity` is the scrim's alpha as a fraction: 0.36 gives qRound(91.8) = 92 out of 255, and
    // 0.42 gives 107. The tap callback fires for releases outside the highlight.
    ScrimLayer(qreal opacity, std::function<void()> onTap, QWidget* parent)
        : QWidget(parent),
          m_opacity(opacity),
          m_onTap(std::move(onTap))
    {}
    // Frame drawn around the target, in this layer's coordinates. A release inside it goes to
    // onHighlightTap instead of the plain tap callback.
    std::optional<QRectF> highlight;
    std::function<void()> onHighlightTap;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillRect(rect(), QColor(0, 0, 0, qRound(255 * m_opacity)));
        if (!highlight) return;
        const QColor primary = AppTheme::current().colorScheme.primary;
        QPainterPath frame;
        frame.addRoundedRect(*highlight, 16, 16);
        // A soft glow of the frame's colour, then the 2-pixel border.
        for (int i = 3; i >= 1; --i) {
            p.setPen(QPen(AppTheme::withAlpha(primary, 0.12), 2 + i * 3));
            p.drawPath(frame);
        }
        p.setPen(QPen(primary, 2));
        p.drawPath(frame);
    }
    // Presses are swallowed so nothing beneath reacts, and the action happens on release. Cards
    // set WA_NoMousePropagation, so their clicks do not reach this layer.
    void mousePressEvent(QMouseEvent* event) override { event->accept(); }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        event->accept();
        if (highlight && highlight->contains(event->position()) && onHighlightTap) {
            onHighlightTap();
            return;
        }
        if (m_onTap) m_onTap();
    }

private:
    qreal m_opacity;
    std::function<void()> m_onTap;
};

} // namespace

// ---- Snapshot -------------------------------------------------------------------------------------------

LinkedDevicesSnapshot StatsScreen::linkedDevicesSnapshot()
{
    // Started lazily on first use and then shared, so repeated calls reuse one request until
    // refreshLinkedDevicesSnapshot replaces it.
    if (m_state.linkedDevicesFuture.isNull())
        m_state.linkedDevicesFuture = LinkedDevicesSnapshot::start(OstrelApi().linkedAccountDevices());
    return m_state.linkedDevicesFuture;
}

void StatsScreen::switchToAllDevices()
{
    // The cache is dropped first, so the load started below fetches fresh data that includes the
    // newly linked device.
    StatsBundleService::dropCache();
    refreshLinkedDevicesSnapshot();
    setState([this]() {
        m_state.deviceScope = StatsDeviceScope::AllDevices;
        m_state.selectedDeviceId.reset();
        m_state.statsFuture
            = StatsBundleService::loadStatsBundleShared(OstrelApi(), std::nullopt, StatsDeviceScope::AllDevices);
    });
    // Runs after setState so it follows the future that was just stored.
    followStatsFuture();
}

void StatsScreen::refreshLinkedDevicesSnapshot()
{
    m_state.linkedDevicesFuture = LinkedDevicesSnapshot::start(OstrelApi().linkedAccountDevices());
    // The scope button follows the reply when it arrives.
    Async::runDetached([](QPointer<StatsScreen> screen, LinkedDevicesSnapshot snapshot) -> QCoro::Task<> {
        try {
            co_await snapshot.result();
        } catch (...) {}
        // A failed fetch still re-renders. Only the newest snapshot triggers a render, so a
        // replaced request cannot redraw with stale data.
        if (screen && screen->m_state.linkedDevicesFuture == snapshot) screen->render(Part::Body);
    }(this, m_state.linkedDevicesFuture));
}

// ---- The sheet ------------------------------------------------------------------------------------------

QCoro::Task<> StatsScreen::openDeviceLinkSheet()
{
    // The flag keeps a second tap from opening a second sheet while one is up.
    if (m_state.deviceSheetOpen) co_return;
    QPointer<StatsScreen> self(this);
    Haptics::emitTapHaptic();
    setState([this]() { m_state.deviceSheetOpen = true; });
    auto* body = new QWidget();
    body->setObjectName(QStringLiteral("deviceLinkSheet"));
    // The state object is parented to the body, so it lives exactly as long as the sheet content.
    auto* state = new DeviceLinkSheet(this, body);
    BottomSheet::Options options;
    options.scrollControlled = true;
    BottomSheet* sheet = BottomSheet::open(this, body, options);
    state->attach(sheet);
    // The result is the choice string passed by a device row, or nothing when the sheet is
    // dismissed another way.
    const QVariant chosen = co_await sheet->result();
    if (!self) co_return;
    self->setState([&]() { self->m_state.deviceSheetOpen = false; });
    const QString choice = chosen.toString();
    // The marker selects this device's scope and any other non-empty value is a device id. An
    // empty result, such as a dismissal, changes nothing.
    if (choice == kChooseThisDevice)
        self->setDeviceScope(StatsDeviceScope::ThisDevice);
    else if (!choice.isEmpty())
        self->loadStatsForLinkedDevice(choice);
}

// ---- Coach marks ----------------------------------------------------------------------------------------

QCoro::Task<> StatsScreen::maybeShowLifeVsDeviceTutorial()
{
    QPointer<StatsScreen> self(this);
    PreferenceStore* store = co_await AppPreferences::instance();
    const bool seen = store->value(Prefs::lifeVsDeviceTutorialSeen);
    // The flag is read from preferences, so the mark appears only until it has been dismissed
    // once.
    if (!seen && self) self->setState([&]() { self->m_state.showLifeVsDeviceTutorial = true; });
}

QCoro::Task<> StatsScreen::dismissLifeVsDeviceTutorial()
{
    if (!m_state.showLifeVsDeviceTutorial) co_return;
    QPointer<StatsScreen> self(this);
    // Hidden at once, before the preference store is awaited. The seen flag is then stored and the
    // device-connect mark is offered, so the two marks appear one after the other and never
    // together.
    setState([this]() { m_state.showLifeVsDeviceTutorial = false; });
    PreferenceStore* store = co_await AppPreferences::instance();
    store->set(Prefs::lifeVsDeviceTutorialSeen, true);
    if (self) co_await self->maybeShowDeviceConnectTutorial();
}

QCoro::Task<> StatsScreen::maybeShowDeviceConnectTutorial()
{
    QPointer<StatsScreen> self(this);
    // Nothing happens while either mark is already shown, so only one coach mark is up at a time.
    if (m_state.showLifeVsDeviceTutorial || m_state.showDeviceConnectTutorial) co_return;
    PreferenceStore* store = co_await AppPreferences::instance();
    if (!self || store->value(Prefs::lifeVsDeviceConnectTutorialSeen)) co_return;
    const LinkedDevicesSnapshot snapshot = self->linkedDevicesSnapshot();
    QJsonObject reply;
    try {
        // A failed device fetch ends the attempt silently; the mark is not shown.
        reply = co_await snapshot.result();
    } catch (...) {
        co_return;
    }
    // Everything is checked again after the awaits, because a mark or the seen flag may have
    // changed meanwhile.
    if (!self || self->m_state.showLifeVsDeviceTutorial || self->m_state.showDeviceConnectTutorial) co_return;
    if (store->value(Prefs::lifeVsDeviceConnectTutorialSeen)) co_return;
    // The mark is only for accounts with no other linked device.
    if (StatsViewData::firstOtherLinkedDevice(StatsViewData::linkedDeviceItems(reply))) co_return;
    // Once the scope button has usable geometry, the mark is shown and the retry count reset.
    if (self->deviceConnectTutorialTargetRect()) {
        self->setState([&]() {
            self->m_state.deviceConnectTutorialAttempts = 0;
            self->m_state.showDeviceConnectTutorial = true;
        });
        co_return;
    }
    // If the button is not laid out yet, the check runs again up to four more times. Attempts 0 to
    // 3 each schedule a retry, and the fifth miss stops.
    if (self->m_state.deviceConnectTutorialAttempts >= kConnectAttempts) co_return;
    ++self->m_state.deviceConnectTutorialAttempts;
    self->m_connectRetryTimer.start(kConnectRetryMs, [self]() {
        if (self) Async::runDetached(self->maybeShowDeviceConnectTutorial());
    });
}

QCoro::Task<> StatsScreen::dismissDeviceConnectTutorial()
{
    if (!m_state.showDeviceConnectTutorial) co_return;
    // Hidden at once; the seen flag is stored once the preference store is ready, so the mark does
    // not come back.
    setState([this]() { m_state.showDeviceConnectTutorial = false; });
    PreferenceStore* store = co_await AppPreferences::instance();
    store->set(Prefs::lifeVsDeviceConnectTutorialSeen, true);
}

QCoro::Task<> StatsScreen::openDeviceConnectFromTutorial()
{
    QPointer<StatsScreen> self(this);
    // Dismissed first, so the seen flag is stored and the overlay is gone before the sheet opens.
    co_await dismissDeviceConnectTutorial();
    if (self) co_await self->openDeviceLinkSheet();
}

std::optional<QRectF> StatsScreen::deviceConnectTutorialTargetRect() const
{
    QWidget* button = m_scopeButton;
    // No target while the scope button is missing, hidden within the window or of zero size; the
    // overlay is then not built.
    if (!button || !button->isVisibleTo(window()) || button->width() <= 0 || button->height() <= 0) return std::nullopt;
    // The origin is in body coordinates for the highlight, falling back to global coordinates
    // while the body has no size yet.
    const QPoint origin
        = m_body->size().isEmpty() ? button->mapToGlobal(QPoint(0, 0)) : button->mapTo(m_body, QPoint(0, 0));
    return QRectF(origin, QSizeF(button->size()));
}

QWidget* StatsScreen::buildLifeVsDeviceOverlay()
{
    QPointer<StatsScreen> self(this);
    // A tap anywhere on the scrim outside the card dismisses the mark, just like Done.
    auto* layer = new ScrimLayer(
        0.36,
        [self]() {
            if (self) Async::runDetached(self->dismissLifeVsDeviceTutorial());
        },
        m_body);
    layer->setObjectName(QStringLiteral("lifeVsDeviceCoachMark"));
    auto* column = new QVBoxLayout(layer);
    column->setContentsMargins(Space::lg, Space::lg, Space::lg, Space::xl);
    // The leading stretch pushes the card to the bottom of the layer.
    column->addStretch(1);
    auto* card = new AppCard(layer, Space::lg, 16);
    card->setColors(
        AppTheme::current().colorScheme.surface, AppTheme::withAlpha(AppTheme::current().colorScheme.onSurface, 0.12));
    card->setMaximumWidth(560);
    card->setAttribute(Qt::WA_NoMousePropagation);
    auto* row = new QHBoxLayout();
    row->setSpacing(Space::md);
    row->addWidget(new IconView(QStringLiteral("touch_app"), 24, card), 0, Qt::AlignTop);
    auto* tip = AppText::label(t("life_vs_device_tutorial_tip"), TextStyle::BodyMedium, card);
    tip->setWordWrap(true);
    row->addWidget(tip, 1);
    card->column()->addLayout(row);
    card->column()->addSpacing(Space::sm);
    auto* done = new TextButton(t("done"), card);
    done->setObjectName(QStringLiteral("coachMarkDone"));
    connect(done, &TextButton::clicked, this, [this]() { Async::runDetached(dismissLifeVsDeviceTutorial()); });
    card->column()->addWidget(done, 0, Qt::AlignTrailing);
    // Centred between stretches rather than by alignment: the column then asks the card's height for the
    // width it really gets, and a tip that wraps to more lines keeps them all.
    auto* line = new QHBoxLayout();
    line->addStretch(0);
    line->addWidget(card, 1);
    line->addStretch(0);
    column->addLayout(line);
    return layer;
}

QWidget* StatsScreen::buildDeviceConnectOverlay()
{
    const std::optional<QRectF> target = deviceConnectTutorialTargetRect();
    // Returns null when the target or the coach-mark geometry is missing, so callers must handle
    // having no overlay.
    if (!target) return nullptr;
    const std::optional<StatsViewData::CoachMarkGeometry> g
        = StatsViewData::deviceConnectCoachMark(*target, QSizeF(m_body->size()), 0);
    if (!g) return nullptr;
    QPointer<StatsScreen> self(this);
    auto* layer = new ScrimLayer(
        0.42,
        [self]() {
            if (self) Async::runDetached(self->dismissDeviceConnectTutorial());
        },
        m_body);
    layer->setObjectName(QStringLiteral("deviceConnectCoachMark"));
    layer->highlight = g->highlight;
    // A tap on the framed scope button opens the device sheet, and a tap elsewhere on the scrim
    // dismisses the mark.
    layer->onHighlightTap = [self]() {
        if (self) Async::runDetached(self->openDeviceConnectFromTutorial());
    };
    auto* card = new AppCard(layer, Space::lg, 16);
    card->setObjectName(QStringLiteral("deviceConnectCard"));
    card->setAttribute(Qt::WA_NoMousePropagation);
    card->setColors(
        AppTheme::current().colorScheme.surface, AppTheme::withAlpha(AppTheme::current().colorScheme.onSurface, 0.12));
    card->column()->setSpacing(Space::sm);
    // The localised title serves both as the card heading and as the label of the connect button.
    const QString title = StatsViewData::deviceConnectTutorialTitle(AppI18n::languageCode().value());
    auto* head = new QHBoxLayout();
    head->setSpacing(Space::sm);
    head->addWidget(new IconView(QStringLiteral("smartphone"), 22, card));
    auto* titleLabel = AppText::label(title, TextStyle::TitleMedium, card, 1.0, QFont::Bold);
    titleLabel->setObjectName(QStringLiteral("deviceConnectTitle"));
    titleLabel->setWordWrap(true);
    head->addWidget(titleLabel, 1);
    card->column()->addLayout(head);
    auto* line = AppText::label(t("stats_devices_subtitle"), TextStyle::BodyMedium, card, 0.8);
    line->setWordWrap(true);
    card->column()->addWidget(line);
    auto* buttons = new QHBoxLayout();
    buttons->setSpacing(Space::sm);
    auto* notNow = new TextButton(t("not_now"), card);
    notNow->setObjectName(QStringLiteral("coachMarkNotNow"));
    connect(notNow, &TextButton::clicked, this, [this]() { Async::runDetached(dismissDeviceConnectTutorial()); });
    auto* connectButton = new FilledButton(title, {}, card);
    connectButton->setObjectName(QStringLiteral("coachMarkConnect"));
    connect(
        connectButton, &QPushButton::clicked, this, [this]() { Async::runDetached(openDeviceConnectFromTutorial()); });
    buttons->addStretch(1);
    buttons->addWidget(notNow);
    buttons->addWidget(connectButton);
    card->column()->addLayout(buttons);
    // The card is placed by hand at the computed position, not by a layout. Its height is taken
    // from heightForWidth so wrapped text fits, with sizeHint as the fallback when the card
    // reports no height-for-width.
    const int width = int(g->cardWidth);
    card->setFixedWidth(width);
    const int height = card->heightForWidth(width) > 0 ? card->heightForWidth(width) : card->sizeHint().height();
    card->setGeometry(int(g->cardLeft), int(g->cardTop), width, height);
    return layer;
}

} // namespace ostrel
