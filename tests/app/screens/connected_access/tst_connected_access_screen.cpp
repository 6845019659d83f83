/*
 * Exercises the connected-access screen through a UI test harness: recognising and encoding
 * enrollment codes, turning backend failure texts into message keys, the signed-out and signed-in
 * dashboard, child cards, the code sheet a parent shows, and the sheet that links this device as a
 * child. Fixture swaps the screen's operations in ConnectedAccessActions::current() for scripted
 * coroutines that read its static fields, so a test sets those fields before open() pushes the
 * screen. init() resets and reinstalls the fixture, and cleanup() restores the default actions.
 * Linking tests instead answer through a loopback backend and inspect the requests it received.
 * Two completers let a test hold sign-in or the first load open so it can check the states in
 * between.
 */
#include "core/async.h"
#include "core/haptics.h"
#include "core/json_read.h"
#include "core/preference_store.h"
#include "l10n/app_i18n.h"
#include "screens/connected_access/backend_error_text.h"
#include "screens/connected_access/connected_access_screen.h"
#include "screens/connected_access/connected_access_sections.h"
#include "services/backend/device_auth.h"
#include "support/ui_screen_test.h"
#include "widgets/modal_sheet.h"
#include "widgets/navigator.h"
#include "widgets/page_scaffold.h"
#include "widgets/visual_effects.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <memory>

using namespace ostrel;

namespace {

// What the parent's operations answer: nobody can sign in here, so the signed-in dashboard is drawn
// from these fixtures. Plain statics: the scripted operations are coroutines without captures.
struct Fixture {
    // Read by the scripted isSignedIn only after loadGate, if set, has completed.
    static inline bool signedIn = false;
    static inline std::optional<QString> email;
    static inline QJsonObject children;
    static inline QString childrenFailure; // when set, the children load fails with this text
    // Incremented before the failure check, so failing loads count too; tests compare it with a
    // value taken earlier to prove a refresh happened.
    static inline int childrenLoads = 0;
    static inline QJsonObject code;
    static inline QString codeFailure;
    // Points at a completer on the stack of the test that set it; reset() clears it at the next
    // init(). When set, sign-in waits for it before failing.
    static inline Async::Completer<bool>* signInGate = nullptr;
    // When set, isSignedIn waits on it, which keeps the screen in its loading state; open() also
    // skips its wait-for-load while this is non-null.
    static inline Async::Completer<bool>* loadGate = nullptr;

    // The fields are statics that outlive each test function, so init() calls this before
    // install() to keep values set by one test out of the next.
    static void reset()
    {
        signedIn = false;
        email.reset();
        children = {};
        childrenFailure.clear();
        childrenLoads = 0;
        code = {};
        codeFailure.clear();
        signInGate = nullptr;
        loadGate = nullptr;
    }

    // Replaces five actions with lambdas that capture nothing and read the statics when called, so
    // a test may change fields after install() and before open().
    static void install()
    {
        auto& a = ConnectedAccessActions::current();
        a.isSignedIn = []() -> QCoro::Task<bool> {
            // Holding this await delays the screen's first answer about sign-in, which is what
            // shows the skeleton.
            if (loadGate) co_await loadGate->future();
            co_return signedIn;
        };
        // Returns a copy of email; after reset() that is an empty optional.
        a.currentEmail = []() -> QCoro::Task<std::optional<QString>> { co_return std::optional<QString>(email); };
        // Sign-in fails as it does on this platform, once the gate (if any) opens.
        a.requireSignedInUser = []() -> QCoro::Task<bool> {
            if (signInGate) co_await signInGate->future();
            // After the gate, defers to the real requireSignedInUser, which signedOutDashboard
            // expects to throw SignInUnavailableException on this platform.
            co_return co_await requireSignedInUser();
        };
        // The OstrelApi argument is ignored; only the fixture fields decide the result.
        a.children = [](OstrelApi) -> QCoro::Task<QJsonObject> {
            ++childrenLoads;
            // A throw inside the coroutine is stored in the task and rethrown where the screen
            // awaits it, as a failed request would be.
            if (!childrenFailure.isEmpty()) throw BackendRequestError(childrenFailure);
            // Copies: g++ 12 moves from a static named in co_return.
            co_return QJsonObject(children);
        };
        // Same pattern as children: a non-empty codeFailure throws, otherwise a copy of code is
        // returned.
        a.createEnrollmentCode = [](OstrelApi) -> QCoro::Task<QJsonObject> {
            if (!codeFailure.isEmpty()) throw BackendRequestError(codeFailure);
            co_return QJsonObject(code);
        };
    }
};

// Two seats used of three, so addChild stays enabled. c1 is online with a fully enforceable
// readiness; c2 has no "online" or "readiness" key, which childCards expects to show as Offline
// and Needs setup. The cards are looked up as child_c1 and child_c2.
const QByteArray kTwoChildren = R"({"seats_used": 2, "seat_limit": 3, "children": [
    {"child_id": "c1", "child_device_id": "win-4f1c", "child_name": "Mia", "online": true,
     "readiness": {"fully_enforceable": true},
     "stats": {"focus_minutes_today": 0, "blocked_attempts_today": 4}},
    {"child_id": "c2", "child_device_id": "win-77aa", "child_name": "Noor",
     "stats": {"focus_minutes_today": 35, "blocked_attempts_today": 0}}]})";

// The body a successful enroll returns; enrollment() expects managed to become true and this
// child_name to be stored, not the name typed in the sheet.
const QByteArray kPolicy = R"({"managed": true, "child_id": "c9", "child_name": "Sam’s laptop",
    "global_policy": {"hard_block_enabled": true}, "app_rules": [{"package_name": "win.process.games",
    "display_name": "Games", "blocked": true}], "updated_at_ms": 1772600000000})";

} // namespace

// Each private slot runs between init() and cleanup(), with a fresh harness in m_ui.
class TestConnectedAccessScreen : public ScreenTestCase {
    Q_OBJECT

    ConnectedAccessScreen* open(const QString& source = QStringLiteral("notification"))
    {
        // The source argument becomes the "surface" of the recorded opening event, as
        // openingIsRecorded checks with "notification".
        auto* screen = m_ui->push(new ConnectedAccessScreen(source));
        // Held loads are the test's to release; any other must end.
        if (!Fixture::loadGate
            && !QTest::qVerify(waitFor([screen]() { return !screen->state().loading; }), "open()", "the screen loaded",
                __FILE__, __LINE__))
            return nullptr;
        // With loadGate set, the screen is returned while still loading so the test can inspect
        // and then release it.
        return screen;
    }

    // Defaults to QPushButton because most lookups are buttons; findChild searches all descendants
    // by object name.
    template <typename T = QPushButton>
    T* find(QWidget* root, const char* name)
    {
        return root->findChild<T*>(QString::fromLatin1(name));
    }

    // Assumes the named child is a QLabel.
    QString text(QWidget* root, const char* name) { return find<QLabel>(root, name)->text(); }

    // Clicks enterCode, which signedOutDashboard shows is visible only while signed out, so
    // callers leave Fixture::signedIn false. On timeout it records a failure through qVerify and
    // returns nullptr.
    ConnectedAccessEnrollmentSheet* openEnrollmentSheet(ConnectedAccessScreen* screen)
    {
        uiClick(find(screen, "enterCode"));
        // The sheet opens asynchronously, so this polls until an overlay is on top of the window.
        const bool opened = waitFor([this]() { return topOverlay(m_ui->window()) != nullptr; });
        if (!QTest::qVerify(opened, "openEnrollmentSheet()", "the enrollment sheet open", __FILE__, __LINE__))
            return nullptr;
        return topOverlay(m_ui->window())->findChild<ConnectedAccessEnrollmentSheet*>();
    }

private slots:
    // Fixture first, then the clipboard, then the harness; clearing the clipboard keeps a paste
    // row from seeing the previous row's text.
    void init()
    {
        Fixture::reset();
        Fixture::install();
        QGuiApplication::clipboard()->clear();
        startScreenTest();
    }

    // Destroys the harness before restoring default actions and dropping the pulse sink, which
    // childCardTap points at one of its locals.
    void cleanup()
    {
        m_ui.reset();
        ConnectedAccessActions::current() = ConnectedAccessActions::defaults();
        Haptics::setPulseSink({});
        endScreenTest();
    }

    // ---- codes

    // A text typed, pasted or scanned → the code it links, or "none".
    void codeRecognition_data()
    {
        // Worked bounds from the rows: 3 characters is rejected, 4 and 64 are accepted, 65 is
        // rejected; letters are upper-cased, padding trimmed, and underscores or inner spaces
        // rejected.
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("code");
        QTest::newRow("JSON, type in capitals, padded lower-case code")
            << R"({"type": "OSTREL_CONNECTED_ACCESS", "code": "  ab12-cd34  "})"
            << "AB12-CD34";
        QTest::newRow("JSON of another type") << R"({"type": "pairing", "code": "AB12"})"
                                              << "none";
        QTest::newRow("JSON without a code") << R"({"type": "ostrel_connected_access"})"
                                             << "none";
        // A JSON object of the right type with an invalid code yields "none" rather than being
        // retried as raw text.
        QTest::newRow("JSON with a bad code does not fall through")
            << R"({"type": "ostrel_connected_access", "code": "no_way"})"
            << "none";
        // The address form is matched case-insensitively and the code parameter may come before or
        // after v.
        QTest::newRow("QR address of a lower-case code") << "ostrel://connected-access?code=ab12-cd34&v=1"
                                                         << "AB12-CD34";
        QTest::newRow("address in capitals") << "OSTREL://Connected-Access?v=1&code=xyz9"
                                             << "XYZ9";
        QTest::newRow("address without a code") << "ostrel://connected-access?v=1"
                                                << "none";
        QTest::newRow("address with a bad code") << "ostrel://connected-access?code=a_b1"
                                                 << "none";
        QTest::newRow("another address") << "https://example.com/?code=ABCD"
                                         << "none";
        QTest::newRow("raw, padded") << "  abcd \n"
                                     << "ABCD";
        QTest::newRow("3 characters") << "ABC"
                                      << "none";
        QTest::newRow("4 characters") << "AB-1"
                                      << "AB-1";
        QTest::newRow("64 letters") << QString(64, QLatin1Char('q')) << QString(64, QLatin1Char('Q'));
        QTest::newRow("65 letters") << QString(65, QLatin1Char('q')) << "none";
        QTest::newRow("underscore") << "AB_CD"
                                    << "none";
        QTest::newRow("inner space") << "AB CD"
                                     << "none";
        QTest::newRow("empty") << "   "
                               << "none";
        // Spaces pad the object to a fixed total: head.size() + (511 - head.size()) + 1 gives
        // exactly 512 characters, accepted; the next row gives 513, rejected.
        const QString head = QStringLiteral(R"({"type": "ostrel_connected_access", "code": "ABCD")");
        QTest::newRow("512 characters") << head + QString(511 - head.size(), QLatin1Char(' ')) + QLatin1Char('}')
                                        << "ABCD";
        QTest::newRow("513 characters") << head + QString(512 - head.size(), QLatin1Char(' ')) + QLatin1Char('}')
                                        << "none";
    }

    void codeRecognition()
    {
        QFETCH(QString, text);
        QFETCH(QString, code);
        // value_or maps a rejected text to "none" so rows can state rejection as a string.
        QCOMPARE(connectedAccessCodeFromQrPayload(text).value_or(QStringLiteral("none")), code);
    }

    // A valid code is upper-cased into the address; an invalid one is only trimmed and
    // query-encoded, space as plus and "x&y=z" as "x%26y%3Dz".
    void qrPayload_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("payload");
        QTest::newRow("valid lower-case code") << "ab12-cd34"
                                               << "ostrel://connected-access?code=AB12-CD34&v=1";
        QTest::newRow("not a code: trimmed, space as plus") << "  a b  "
                                                            << "ostrel://connected-access?code=a+b&v=1";
        QTest::newRow("not a code: reserved characters") << "x&y=z"
                                                         << "ostrel://connected-access?code=x%26y%3Dz&v=1";
    }

    void qrPayload()
    {
        QFETCH(QString, code);
        QFETCH(QString, payload);
        QCOMPARE(connectedAccessQrPayloadForCode(code), payload);
        // What the parent shows, the child reads back.
        if (normalizeConnectedAccessCodeCandidate(code))
            QCOMPARE(connectedAccessCodeFromQrPayload(payload), normalizeConnectedAccessCodeCandidate(code));
    }

    // Zero and negative times print "-"; a time one minute past local midnight still formats as
    // that calendar date.
    void dates()
    {
        QCOMPARE(formatConnectedAccessDate(0), QStringLiteral("-"));
        QCOMPARE(formatConnectedAccessDate(-9), QStringLiteral("-"));
        QCOMPARE(formatConnectedAccessDate(QDateTime(QDate(2026, 3, 5), QTime(0, 1)).toMSecsSinceEpoch()),
            QStringLiteral("2026-03-05"));
    }

    // A failure text → the message key of each mapping.
    void errorMappings_data()
    {
        // Each row names one of three mapping functions. In "enroll both", a text holding both 409
        // and 404 maps to the invalid-code key, so 404 wins; "unreachable elsewhere" lacks the
        // children path and gets the general unavailable key.
        QTest::addColumn<QString>("mapping");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("key");
        QTest::newRow("enroll 404") << "enroll"
                                    << "Failed to enroll child device (404): Code not found"
                                    << "connected_access_code_invalid_or_expired";
        QTest::newRow("enroll 409") << "enroll"
                                    << "Failed to enroll child device (409)"
                                    << "connected_access_parent_no_free_seats";
        QTest::newRow("enroll both") << "enroll"
                                     << "Failed to enroll child device (409): was (404)"
                                     << "connected_access_code_invalid_or_expired";
        QTest::newRow("enroll other") << "enroll"
                                      << "Could not connect to backend. Last error: SocketException"
                                      << "connected_access_enroll_failed_try_again";
        QTest::newRow("children unreachable") << "children"
                                              << "Could not connect to backend. Last error: SocketException: "
                                                 "Connection refused (/connected-access/children)"
                                              << "connected_access_server_unreachable_retry";
        QTest::newRow("unreachable elsewhere") << "children"
                                               << "Could not connect to backend. Last error: Connection refused"
                                               << "connected_access_unavailable_try_again";
        QTest::newRow("children 401") << "children"
                                      << "Failed to load connected access children (401)"
                                      << "connected_access_sign_in_again";
        QTest::newRow("children 500") << "children"
                                      << "Failed to load connected access children (500)"
                                      << "connected_access_unavailable_try_again";
        QTest::newRow("code, no seats")
            << "code"
            << "Failed to create enrollment code (409): No seats left for additional child devices"
            << "connected_access_no_seats_left";
        QTest::newRow("code 403") << "code"
                                  << "Failed to create enrollment code (403)"
                                  << "connected_access_sign_in_again_before_code";
        QTest::newRow("code unreachable") << "code"
                                          << "Could not connect to backend. Last error: SocketException"
                                          << "connected_access_server_unreachable_retry";
        QTest::newRow("code other") << "code"
                                    << "Bad state: firebase_auth_unsupported_platform"
                                    << "connected_access_code_create_failed";
    }

    void errorMappings()
    {
        QFETCH(QString, mapping);
        QFETCH(QString, text);
        QFETCH(QString, key);
        // The key functions take the formatted form, not the raw text; the test only requires that
        // the form still contains the original text.
        const QString form = BackendErrorText::of(std::make_exception_ptr(BackendRequestError(text)));
        QVERIFY(form.contains(text));
        const QString got = mapping == QLatin1String("enroll") ? BackendErrorText::childEnrollmentErrorKey(form)
            : mapping == QLatin1String("children")             ? BackendErrorText::connectedAccessErrorKey(form)
                                                               : BackendErrorText::enrollmentCodeErrorKey(form);
        QCOMPARE(got, key);
    }

    // ---- the dashboard

    void signedOutDashboard()
    {
        // This platform's own sign-in, unscripted.
        ConnectedAccessActions::current().requireSignedInUser = ConnectedAccessActions::defaults().requireSignedInUser;
        // Captures the platform's own sign-in message so the snack can be compared with it exactly
        // instead of hard-coding it.
        QString unavailable;
        try {
            // Runs the task to completion and lets its exception surface here.
            TestAsync::run(requireSignedInUser());
        } catch (const SignInUnavailableException& e) {
            unavailable = e.message();
        }
        QVERIFY(!unavailable.isEmpty());

        auto* screen = open();

        QVERIFY(screen);
        // Signed out, the seats pill reads 0/1 and no children load is made.
        QCOMPARE(find<ConnectedAccessMetricPill>(screen, "seats")->value(), QStringLiteral("0/1"));
        QVERIFY(find(screen, "signIn")->isVisible());
        QVERIFY(find(screen, "enterCode")->isVisible());
        QVERIFY(!find(screen, "addChild")->isVisible());
        QVERIFY(find<QLabel>(screen, "signedOutText")->isVisible());
        QVERIFY(!find<QWidget>(screen, "noChildren")->isVisible());
        QVERIFY(!find<QWidget>(screen, "managedCard")->isVisible());
        QVERIFY(!find<QWidget>(screen, "seatNote")->isVisible());
        QCOMPARE(Fixture::childrenLoads, 0);
        shot(QStringLiteral("connected_access_signed_out"), true);

        // A failed sign-in shows exactly one snack with the exception's message and leaves the
        // button enabled with its original label.
        uiClick(find(screen, "signIn"));
        QVERIFY(waitFor([this]() { return !m_ui->snackTexts().isEmpty(); }));
        QCOMPARE(m_ui->snackTexts(), QStringList{unavailable});
        QVERIFY(find(screen, "signIn")->isEnabled());
        QCOMPARE(find(screen, "signIn")->text(), QStringLiteral("Sign in to manage children"));
    }

    // The gate holds the sign-in so the in-between state can be checked: button relabelled,
    // disabled, and state().signingIn set.
    void signInShowsConnecting()
    {
        Async::Completer<bool> gate;
        Fixture::signInGate = &gate;
        auto* screen = open();
        QVERIFY(screen);
        uiClick(find(screen, "signIn"));
        // Lets the click handler run up to its wait on the gate.
        UiHarness::settle();
        QCOMPARE(find(screen, "signIn")->text(), QStringLiteral("Connecting..."));
        QVERIFY(!find(screen, "signIn")->isEnabled());
        QVERIFY(screen->state().signingIn);
        // Opening the gate lets the platform sign-in fail, after which signingIn clears and the
        // snack appears.
        gate.complete(true);
        QVERIFY(waitFor([screen]() { return !screen->state().signingIn; }));
        QCOMPARE(m_ui->snackTexts(), QStringList{"Google sign-in is not available on this platform yet."});
    }

    // Opening appends an event to a JSON array kept in preferences; only the last entry is checked
    // since others may come before it.
    void openingIsRecorded()
    {
        QVERIFY(open(QStringLiteral("notification")));
        const auto events = JsonRead::parseArray(store()->value(Prefs::pendingProductEventsJson));
        QVERIFY(events);
        QCOMPARE(events->last().toObject().value("event_name").toString(), QStringLiteral("connected_access_opened"));
        QCOMPARE(events->last().toObject().value("surface").toString(), QStringLiteral("notification"));
    }

    // A signed-in parent's children reply (or failure) → what the dashboard shows.
    void signedInDashboard_data()
    {
        // Worked cases: "seats full" (1/1) disables addChild and shows the full-seats note; on a
        // failure or a reply whose seats_used is a string, the pill falls back to 0/1, addChild is
        // disabled and the trouble note appears.
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QString>("seats");
        QTest::addColumn<bool>("canAdd");
        QTest::addColumn<int>("cards");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("note");
        QTest::newRow("two children, a seat free") << kTwoChildren << ""
                                                   << "2/3" << true << 2 << ""
                                                   << "";
        QTest::newRow("seats full") << QByteArray(
            R"({"seats_used": 1, "seat_limit": 1, "children": [{"child_id": "c"}]})")
                                    << ""
                                    << "1/1" << false << 1 << ""
                                    << "All available child seats are already in use.";
        QTest::newRow("no children") << QByteArray(R"({"seats_used": 0, "seat_limit": 2})") << ""
                                     << "0/2" << true << 0 << ""
                                     << "";
        // The failure text ends with the children path, which connectedAccessErrorKey needs to
        // choose the unreachable wording over the general one.
        QTest::newRow("server unreachable")
            << QByteArray() << "Could not connect to backend. Last error: Connection refused /connected-access/children"
            << "0/1" << false << 0
            << "Connected Access could not reach the server right now. Pull to refresh or try again in a moment."
            << "Connected Access is having trouble reaching the server right now. You can retry above.";
        QTest::newRow("reply that does not decode")
            << QByteArray(R"({"seats_used": "2"})") << ""
            << "0/1" << false << 0 << "Connected Access is unavailable right now. Please try again shortly."
            << "Connected Access is having trouble reaching the server right now. You can retry above.";
    }

    void signedInDashboard()
    {
        QFETCH(QByteArray, reply);
        QFETCH(QString, failure);
        QFETCH(QString, seats);
        QFETCH(bool, canAdd);
        QFETCH(int, cards);
        QFETCH(QString, error);
        QFETCH(QString, note);
        // Set before open() because the screen loads as soon as it is pushed.
        Fixture::signedIn = true;
        Fixture::email = QStringLiteral("parent@example.com");
        // Failure rows pass an empty reply; the load throws before children is read.
        Fixture::children = jsonObject(reply);
        Fixture::childrenFailure = failure;
        auto* screen = open();
        QVERIFY(screen);
        QCOMPARE(text(screen, "accountLine"), QStringLiteral("parent@example.com"));
        QCOMPARE(find<ConnectedAccessMetricPill>(screen, "seats")->value(), seats);
        // Signed in, addChild replaces signIn and enterCode and stays visible even when disabled.
        QVERIFY(find(screen, "addChild")->isVisible());
        QCOMPARE(find(screen, "addChild")->isEnabled(), canAdd);
        QVERIFY(!find(screen, "signIn")->isVisible());
        QVERIFY(!find(screen, "enterCode")->isVisible());
        QCOMPARE(screen->findChildren<ConnectedAccessChildCard*>().size(), cards);
        // The empty-state block shows exactly when no cards were built.
        QCOMPARE(find<QWidget>(screen, "noChildren")->isVisible(), cards == 0);
        QCOMPARE(find<QLabel>(screen, "error")->isVisible(), !error.isEmpty());
        if (!error.isEmpty()) QCOMPARE(text(screen, "error"), error);
        QCOMPARE(find<QLabel>(screen, "seatNote")->isVisible(), !note.isEmpty());
        if (!note.isEmpty()) QCOMPARE(text(screen, "seatNote"), note);
    }

    // Noor has no "online" key and shows Offline; Mia's zero focus minutes still render as "0m".
    void childCards()
    {
        Fixture::signedIn = true;
        Fixture::children = jsonObject(kTwoChildren);
        auto* screen = open();
        QVERIFY(screen);
        auto* mia = find<ConnectedAccessChildCard>(screen, "child_c1");
        auto* noor = find<ConnectedAccessChildCard>(screen, "child_c2");
        QCOMPARE(find<Pill>(mia, "onlinePill")->text(), QStringLiteral("Online"));
        QCOMPARE(find<Pill>(noor, "onlinePill")->text(), QStringLiteral("Offline"));
        QCOMPARE(find<ConnectedAccessMetricPill>(mia, "focusToday")->value(), QStringLiteral("0m"));
        QCOMPARE(find<ConnectedAccessMetricPill>(noor, "focusToday")->value(), QStringLiteral("35m"));
        QCOMPARE(find<ConnectedAccessMetricPill>(mia, "blockedToday")->value(), QStringLiteral("4"));
        QVERIFY(mia->findChild<ConnectedAccessReadinessChip*>()->isOk());
        QCOMPARE(mia->findChild<ConnectedAccessReadinessChip*>()->text(), QStringLiteral("Fully enforceable"));
        QVERIFY(!noor->findChild<ConnectedAccessReadinessChip*>()->isOk());
        QCOMPARE(noor->findChild<ConnectedAccessReadinessChip*>()->text(), QStringLiteral("Needs setup"));
        shot(QStringLiteral("connected_access_children"), true);
    }

    // Pressing a child card gives exactly one tap pulse: the press silences the app-wide pulse, the
    // card's own pulse is forced. The card opens the child's detail; coming back refreshes.
    void childCardTap()
    {
        Fixture::signedIn = true;
        Fixture::children = jsonObject(kTwoChildren);
        int pulses = 0;
        // Counts every pulse that reaches the sink.
        Haptics::setPulseSink([&pulses](Haptics::Impact) { ++pulses; });
        auto* screen = open();
        QVERIFY(screen);
        // A press on any part of the screen, even a label, starts the silence window.
        QTest::mouseClick(find<QWidget>(screen, "accountLine"), Qt::LeftButton);
        Haptics::emitTapHaptic();
        QCOMPARE(pulses, 0);
        // Advancing the fake clock by exactly kTapSilenceMs is enough for the next app-wide tap to
        // pulse.
        m_env->clock.advance(ConnectedAccessScreen::kTapSilenceMs);
        Haptics::emitTapHaptic();
        QCOMPARE(pulses, 1);
        // Moves well past any window left open before pressing the card.
        m_env->clock.advance(1'000);

        const int loads = Fixture::childrenLoads;
        // The count goes from 1 to 2 only: the card's forced pulse passes and the app-wide tap
        // after it falls in the press's silence.
        uiClick(find<ConnectedAccessChildCard>(screen, "child_c2"));
        Haptics::emitTapHaptic();
        QCOMPARE(pulses, 2);
        QVERIFY(waitFor([this, screen]() { return m_ui->navigator()->currentPage() != screen; }));
        // The detail page is titled with the tapped child's name.
        QCOMPARE(m_ui->navigator()->currentPage()->findChild<PageScaffold*>()->title(), QStringLiteral("Noor"));
        // Returning from the detail reloads children, shown by childrenLoads passing its value
        // from before the tap.
        m_ui->navigator()->pop();
        QVERIFY(waitFor([loads]() { return Fixture::childrenLoads > loads; }));
    }

    // The stored name is trimmed; a blank one falls back to a title about this device.
    void managedCard_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("title");
        QTest::newRow("named") << " Mia "
                               << "Mia is managed by a parent device";
        QTest::newRow("blank name") << "  "
                                    << "This device is managed by a parent device";
    }

    void managedCard()
    {
        QFETCH(QString, name);
        QFETCH(QString, title);
        // Set before open() because the managed card is drawn from these preferences on load, here
        // while signed out.
        store()->set(Prefs::connectedAccessManaged, true);
        store()->set(Prefs::connectedAccessManagedChildName, name);
        auto* screen = open();
        QVERIFY(screen);
        QVERIFY(find<QWidget>(screen, "managedCard")->isVisible());
        QCOMPARE(text(screen, "managedTitle"), title);
    }

    void enrollmentCodeSheet()
    {
        Fixture::signedIn = true;
        Fixture::children = jsonObject(kTwoChildren);
        // The code is lower-case: the sheet shows it as given, while the QR text carries the
        // upper-cased code.
        Fixture::code = QJsonObject{
            {"code", "ab12-cd34"}, {"expires_at_ms", QDateTime(QDate(2026, 3, 5), QTime(9, 30)).toMSecsSinceEpoch()}};
        auto* screen = open();
        QVERIFY(screen);
        const int loads = Fixture::childrenLoads;
        uiClick(find(screen, "addChild"));
        QVERIFY(waitFor([this]() { return topOverlay(m_ui->window()) != nullptr; }));
        ModalOverlay* sheet = topOverlay(m_ui->window());
        auto* qr = find<QrCodeView>(sheet, "qr");
        QCOMPARE(qr->text(), QStringLiteral("ostrel://connected-access?code=AB12-CD34&v=1"));
        // The QR uses low error correction at a fixed 208 by 208 size.
        QCOMPARE(qr->errorCorrection(), QrErrorCorrection::L);
        QCOMPARE(qr->size(), QSize(208, 208));
        QCOMPARE(text(sheet, "code"), QStringLiteral("ab12-cd34"));
        QCOMPARE(text(sheet, "expires"), QStringLiteral("Expires on 2026-03-05"));
        shot(QStringLiteral("connected_access_code_sheet"), true);

        // Copy puts the code as shown on the clipboard and confirms with a single snack.
        uiClick(find(sheet, "copyCode"));
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("ab12-cd34"));
        QCOMPARE(m_ui->snackTexts(), QStringList{"Enrollment code copied"});
        // Closing with done reloads children, checked against the count taken before addChild.
        uiClick(find(sheet, "done"));
        QVERIFY(waitFor([this]() { return topOverlay(m_ui->window()) == nullptr; }));
        QVERIFY(waitFor([loads]() { return Fixture::childrenLoads > loads; }));
    }

    // A failed code request opens no sheet; the snack is the text for the no-seats key seen in
    // errorMappings.
    void enrollmentCodeFailure()
    {
        Fixture::signedIn = true;
        Fixture::children = jsonObject(kTwoChildren);
        Fixture::codeFailure
            = QStringLiteral("Failed to create enrollment code (409): No seats left for additional child devices");
        auto* screen = open();
        QVERIFY(screen);
        uiClick(find(screen, "addChild"));
        QVERIFY(waitFor([this]() { return !m_ui->snackTexts().isEmpty(); }));
        QCOMPARE(m_ui->snackTexts(), QStringList{"No seats are left for another child device on this plan."});
        QVERIFY(!topOverlay(m_ui->window()));
    }

    // ---- linking this device as a child (against the loopback backend)

    // The child-name field → whether "child_name" is sent.
    void enrollment_data()
    {
        // The name is trimmed; a blank name leaves child_name out of the body.
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("named") << "  Sam laptop " << QByteArray(R"({"code": "AB12-CD34", "child_name": "Sam laptop"})");
        QTest::newRow("blank name") << "   " << QByteArray(R"({"code": "AB12-CD34"})");
    }

    void enrollment()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, body);
        // The route is registered before open() so the one POST gets kPolicy.
        backend().on("POST", "/connected-access/children/enroll", LoopbackBackend::Reply::json(200, kPolicy));
        auto* screen = open();
        QVERIFY(screen);
        auto* sheet = openEnrollmentSheet(screen);
        QVERIFY(sheet);
        QCOMPARE(text(sheet, "linkedCode"), QStringLiteral("No parent QR linked yet"));
        shot(QStringLiteral("connected_access_enrollment_empty"), true);
        // Typing a full QR address into the code field is recognised as typed, and the linked-code
        // label updates.
        sheet->codeField()->setFocus();
        QTest::keyClicks(sheet->codeField(), QStringLiteral("ostrel://connected-access?code=ab12-cd34&v=1"));
        QCOMPARE(text(sheet, "linkedCode"), QStringLiteral("Linked code: AB12-CD34"));
        // Cleared first so only the row's name reaches the body.
        sheet->nameField()->clear();
        QTest::keyClicks(sheet->nameField(), name);
        shot(QStringLiteral("connected_access_enrollment_linked"), true);
        uiClick(sheet->linkButton());
        // The sheet closes on its own once the enrollment succeeds.
        QVERIFY(waitFor([this]() { return topOverlay(m_ui->window()) == nullptr; }));

        // One POST with a bearer token, the windows platform header and no X-User-Authorization
        // header.
        const auto posts = backend().requests("POST", "/connected-access/children/enroll");
        QCOMPARE(posts.size(), 1);
        QCOMPARE(ApiTestEnv::bodyOf(posts.first()), jsonObject(body));
        QVERIFY(posts.first().header("Authorization").startsWith("Bearer token-"));
        QCOMPARE(posts.first().header("X-Device-Platform"), QByteArray("windows"));
        QVERIFY(!posts.first().hasHeader("X-User-Authorization"));
        // The reply is this device's policy, applied at once.
        QVERIFY(store()->value(Prefs::connectedAccessManaged));
        QCOMPARE(store()->value(Prefs::connectedAccessManagedChildName), QStringLiteral("Sam’s laptop"));
        QVERIFY(waitFor([this]() { return !m_ui->snackTexts().isEmpty(); }));
        QCOMPARE(m_ui->snackTexts(), QStringList{"This device is now linked as a child device."});
        // The screen switches to its managed state after the policy is applied.
        QVERIFY(waitFor([screen]() { return screen->state().managed; }));
        QCOMPARE(text(screen, "managedTitle"), QStringLiteral("Sam’s laptop is managed by a parent device"));
        shot(QStringLiteral("connected_access_managed"), true);
    }

    // The backend's answer to an enrollment → the message in the sheet; nothing is stored.
    void enrollmentErrors_data()
    {
        // Status 0 stands for an unreachable server, produced by pointing the base URL at a
        // refused port. A 409 whose detail names 404 maps to the invalid-code text, as in
        // errorMappings; a 200 whose app_rules is not an array still fails with the generic text.
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("message");
        QTest::newRow("404") << 404 << QByteArray(R"({"detail": "Code not found"})")
                             << "That code is invalid or expired. Ask the parent device for a new one.";
        QTest::newRow("409") << 409 << QByteArray("{}")
                             << "This parent account has no free child seats left right now.";
        QTest::newRow("409 naming 404") << 409 << QByteArray(R"x({"detail": "was (404)"})x")
                                        << "That code is invalid or expired. Ask the parent device for a new one.";
        QTest::newRow("500") << 500 << QByteArray("{}")
                             << "Could not enroll this device right now. Check the code and try again.";
        QTest::newRow("unreachable") << 0 << QByteArray()
                                     << "Could not enroll this device right now. Check the code and try again.";
        QTest::newRow("policy that does not apply")
            << 200 << QByteArray(R"({"managed": true, "app_rules": "x"})")
            << "Could not enroll this device right now. Check the code and try again.";
    }

    void enrollmentErrors()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, reply);
        QFETCH(QString, message);
        if (status == 0)
            m_env->setBaseUrls({LoopbackBackend::refusedBaseUrl()});
        else
            backend().on("POST", "/connected-access/children/enroll", LoopbackBackend::Reply::json(status, reply));
        auto* screen = open();
        QVERIFY(screen);
        auto* sheet = openEnrollmentSheet(screen);
        QVERIFY(sheet);
        // A bare lower-case code without the address prefix is accepted in the field.
        QTest::keyClicks(sheet->codeField(), QStringLiteral("zz99-yy88"));
        QTest::keyClicks(sheet->nameField(), QStringLiteral("Mia"));
        uiClick(sheet->linkButton());
        // Waits for the submission to finish before reading its message.
        QVERIFY(waitFor([sheet]() { return !sheet->isSubmitting(); }));
        QCOMPARE(sheet->errorText(), message);
        QVERIFY(find<QLabel>(sheet, "enrollmentError")->isVisible());
        // After a failure the typed fields stay, the sheet stays open, and no managed preference
        // is written.
        QCOMPARE(sheet->codeField()->text(), QStringLiteral("zz99-yy88"));
        QCOMPARE(sheet->nameField()->text(), QStringLiteral("Mia"));
        QVERIFY(topOverlay(m_ui->window()));
        QVERIFY(!store()->contains(Prefs::connectedAccessManaged.key()));
        if (status == 404) shot(QStringLiteral("connected_access_enrollment_error"), true);
        // Typing a code it recognises clears the message; an unrecognised one leaves it.
        QTest::keyClick(sheet->codeField(), Qt::Key_Backspace);
        QCOMPARE(sheet->errorText(), QString());
        // The underscore makes the field unrecognisable; submitting shows the format message, and
        // more typing that stays unrecognised keeps it.
        QTest::keyClicks(sheet->codeField(), QStringLiteral("_"));
        uiClick(sheet->linkButton());
        QCOMPARE(sheet->errorText(), QStringLiteral("That parent code does not look right."));
        QTest::keyClicks(sheet->codeField(), QStringLiteral("_"));
        QCOMPARE(sheet->errorText(), QStringLiteral("That parent code does not look right."));
    }

    // The clipboard's text → the linked code and the field, or the message.
    void paste_data()
    {
        // Whitespace-only clipboard text gets its own message, separate from text that is not a
        // code.
        QTest::addColumn<QString>("clipboard");
        QTest::addColumn<QString>("linked");
        QTest::addColumn<QString>("error");
        QTest::newRow("JSON") << R"( {"type": "Ostrel_Connected_Access", "code": " ab12-cd34 "} )"
                              << "AB12-CD34"
                              << "";
        QTest::newRow("QR address") << "ostrel://connected-access?code=q7r8-s9t0&v=1"
                                    << "Q7R8-S9T0"
                                    << "";
        QTest::newRow("empty") << "  "
                               << ""
                               << "No parent code found on the clipboard.";
        QTest::newRow("not a code") << "hello world"
                                    << ""
                                    << "That parent code does not look right.";
    }

    void paste()
    {
        QFETCH(QString, clipboard);
        QFETCH(QString, linked);
        QFETCH(QString, error);
        QGuiApplication::clipboard()->setText(clipboard);
        auto* screen = open();
        QVERIFY(screen);
        auto* sheet = openEnrollmentSheet(screen);
        QVERIFY(sheet);
        QCOMPARE(sheet->pasteAction()->toolTip(), QStringLiteral("Paste"));
        // On success the field holds the normalised code with the cursor at its end.
        sheet->pasteAction()->trigger();
        QCOMPARE(sheet->linkedCode().value_or(QString()), linked);
        QCOMPARE(sheet->errorText(), error);
        if (!linked.isEmpty()) {
            QCOMPARE(sheet->codeField()->text(), linked);
            QCOMPARE(sheet->codeField()->cursorPosition(), static_cast<int>(linked.size()));
        }
    }

    // An empty field and an unrecognised one give different messages; neither sends a request.
    void submitWithoutCode_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("error");
        QTest::newRow("nothing") << ""
                                 << "Scan, upload, or enter the parent code first.";
        QTest::newRow("not a code") << "no"
                                    << "That parent code does not look right.";
    }

    void submitWithoutCode()
    {
        QFETCH(QString, typed);
        QFETCH(QString, error);
        auto* screen = open();
        QVERIFY(screen);
        auto* sheet = openEnrollmentSheet(screen);
        QVERIFY(sheet);
        QTest::keyClicks(sheet->codeField(), typed);
        uiClick(sheet->linkButton());
        UiHarness::settle();
        QCOMPARE(sheet->errorText(), error);
        // Zero requests shows validation stopped the submission before the network.
        QCOMPARE(backend().count("POST", "/connected-access/children/enroll"), 0);
        uiClick(sheet->cancelButton());
        QVERIFY(waitFor([this]() { return topOverlay(m_ui->window()) == nullptr; }));
        // Cancelling after a validation message closes the sheet without any snack.
        QVERIFY(m_ui->snackTexts().isEmpty());
    }

    // ---- still screen, skeleton and the states in both themes

    void settledScreenPaintsNothing()
    {
        // After one frame and settling, paintedWhileStill lists widgets that still repaint with no
        // input; their names form the failure message.
        Fixture::signedIn = true;
        Fixture::children = jsonObject(kTwoChildren);
        auto* screen = open();
        QVERIFY(screen);
        m_ui->frame();
        UiHarness::settle();
        const QStringList painted = paintedWhileStill(screen);
        QVERIFY2(painted.isEmpty(), qPrintable(painted.join(", ")));
    }

    // Adds the dark column used by shots().
    void shots_data() { addThemeRows(); }

    void shots()
    {
        QFETCH(bool, dark);
        useTheme(dark);
        Async::Completer<bool> gate;
        // With the gate set, isSignedIn stays pending, the skeleton is visible, and open() returns
        // without waiting for the load.
        Fixture::loadGate = &gate;
        auto* loading = open();
        QVERIFY(loading);
        QVERIFY(loading->state().loading);
        QVERIFY(loading->findChild<ConnectedAccessDashboardSkeleton*>()->isVisible());
        shot(QStringLiteral("connected_access_skeleton"), dark);
        // Cleared before completing so the second open() in this test does not block on a gate
        // that no longer exists.
        Fixture::loadGate = nullptr;
        gate.complete(true);
        QVERIFY(waitFor([loading]() { return !loading->state().loading; }));
        shot(QStringLiteral("connected_access_signed_out"), dark);

        auto* sheet = openEnrollmentSheet(loading);

        QVERIFY(sheet);
        shot(QStringLiteral("connected_access_enrollment_empty"), dark);
        QTest::keyClicks(sheet->codeField(), QStringLiteral("ab12-cd34"));
        shot(QStringLiteral("connected_access_enrollment_linked"), dark);
        // Submitting an empty field captures the sheet's error state.
        sheet->codeField()->clear();
        uiClick(sheet->linkButton());
        shot(QStringLiteral("connected_access_enrollment_error"), dark);
        uiClick(sheet->cancelButton());
        QVERIFY(waitFor([this]() { return topOverlay(m_ui->window()) == nullptr; }));

        Fixture::signedIn = true;
        Fixture::email = QStringLiteral("parent@example.com");
        Fixture::children = jsonObject(kTwoChildren);
        // Expiry is five minutes (300000 ms) after the fake clock's current time.
        Fixture::code = QJsonObject{{"code", "AB12-CD34"}, {"expires_at_ms", m_env->clock.nowMs() + 300'000}};
        // With these set, the second screen shows the managed card alongside the signed-in
        // dashboard.
        store()->set(Prefs::connectedAccessManaged, true);
        store()->set(Prefs::connectedAccessManagedChildName, QStringLiteral("Sam’s laptop"));
        // Pops the first screen so the second is the only connected-access page on the navigator.
        m_ui->navigator()->pop();
        auto* screen = open();
        QVERIFY(screen);
        shot(QStringLiteral("connected_access_managed"), dark);
        uiClick(find(screen, "addChild"));
        QVERIFY(waitFor([this]() { return topOverlay(m_ui->window()) != nullptr; }));
        shot(QStringLiteral("connected_access_code_sheet"), dark);
        uiClick(find(topOverlay(m_ui->window()), "done"));
        QVERIFY(waitFor([this]() { return topOverlay(m_ui->window()) == nullptr; }));
    }
};

// Expands to the main() that runs every private slot of this test class.
QTEST_MAIN(TestConnectedAccessScreen)
#include "tst_connected_access_screen.moc"
