/*
 * Tests Navigator, a page stack, by what can be observed from outside: the current page, the
 * depth, the value an awaited push completes with, and the calls a route observer makes on
 * subscribed RouteAware objects. Each test builds its own Navigator. The observer returned by
 * appRouteObserver() is shared across tests, so tests unsubscribe the recorders they keep on the
 * stack before returning.
 */
#include "support/async_test.h"
#include "widgets/navigator.h"

#include <QLabel>
#include <QPointer>
#include <QTest>
#include <memory>

using namespace ostrel;

namespace {
// Turns each RouteAware callback into a word, so a whole sequence of notifications can be compared
// at once. In the expected lists, "covered" and "uncovered" appear when a route goes under another
// one and when it comes back on top.
struct Recorder : RouteAware {
    QStringList events;
    void didPush() override { events << "push"; }
    void didPop() override { events << "pop"; }
    void didPushNext() override { events << "covered"; }
    void didPopNext() override { events << "uncovered"; }
};
} // namespace

class TestNavigator : public QObject {
    Q_OBJECT
private slots:
    void pushAndPopWithResults()
    {
        Navigator nav;
        auto* first = new QLabel("first");
        auto* second = new QLabel("second");
        (void)nav.push(first);
        QVariant result;
        // The coroutine co_awaits the push's task and stores the value it completes with in `out`.
        // `out` refers to `result`, which outlives the task held in `task`.
        auto awaiting = [](QCoro::Task<QVariant> t, QVariant& out) -> QCoro::Task<> { out = co_await std::move(t); };
        auto task = awaiting(nav.push(second), result);
        QCOMPARE(nav.currentPage(), second);
        QCOMPARE(Navigator::of(second), &nav);
        // A pop with a value completes the awaited push of `second`, so `result` already reads
        // "picked" on the next line without running an event loop.
        QVERIFY(nav.pop(QStringLiteral("picked")));
        QCOMPARE(result.toString(), QStringLiteral("picked"));
        QCOMPARE(nav.currentPage(), first);
        QVERIFY(!nav.pop()); // the first page stays
        QCOMPARE(nav.depth(), 1);
    }

    void observerReportsCoveredAndUncovered()
    {
        Navigator nav;
        auto* home = new QLabel("home");
        (void)nav.push(home);
        Recorder homeScreen;
        // The expected list starts with "push" although home was pushed before this call, so
        // subscribing to a route that is already on the stack reports a push at once.
        appRouteObserver().subscribe(&homeScreen, nav.routeOf(home));
        (void)nav.push(new QLabel("settings"));
        nav.pop();
        (void)nav.push(new QLabel("stats"));
        // popUntilFirst removes "stats" and uncovers home a second time, which gives the fifth
        // event.
        nav.popUntilFirst();
        QCOMPARE(homeScreen.events, (QStringList{"push", "covered", "uncovered", "covered", "uncovered"}));
        appRouteObserver().unsubscribe(&homeScreen);
        (void)nav.push(new QLabel("again"));
        // After unsubscribing, the further push adds no "covered", so the list stays at five
        // entries.
        QCOMPARE(homeScreen.events.size(), 5);
    }

    // A screen destroyed while subscribed is never told anything again (no call through a dangling pointer).
    void destroyedSubscriberLeavesTheObserver()
    {
        Navigator nav;
        auto* home = new QLabel("home");
        (void)nav.push(home);
        // Held by unique_ptr so reset() can destroy it while it is still subscribed, without
        // calling unsubscribe.
        auto gone = std::make_unique<Recorder>();
        appRouteObserver().subscribe(gone.get(), nav.routeOf(home));
        Recorder stays;
        appRouteObserver().subscribe(&stays, nav.routeOf(home));
        gone.reset();
        (void)nav.push(new QLabel("settings")); // under ASan a dangling call would abort here
        // Only the surviving recorder reports: "push" from subscribing and "covered" from the
        // settings push.
        QCOMPARE(stays.events, (QStringList{"push", "covered"}));
        appRouteObserver().unsubscribe(&stays);
    }

    void replacementCompletesTheOldRoute()
    {
        Navigator nav;
        QPointer<QLabel> gate = new QLabel("gate");
        QVariant oldResult = QStringLiteral("unset");
        auto awaiting = [](QCoro::Task<QVariant> t, QVariant& out) -> QCoro::Task<> { out = co_await std::move(t); };
        // The gate page is pushed with an awaiter, so the test can see what its route completes
        // with when it is replaced.
        auto task = awaiting(nav.push(gate), oldResult);
        auto* home = new QLabel("home");
        (void)nav.pushReplacement(home);
        QCOMPARE(nav.depth(), 1);
        QCOMPARE(nav.currentPage(), home);
        // pushReplacement completes the replaced route with a null QVariant, which overwrites the
        // "unset" placeholder.
        QVERIFY(oldResult.isNull());
        // The replaced page is deleted later, not at once. Sending the posted DeferredDelete
        // events here lets the QPointer observe its destruction.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(gate.isNull());
    }
};

QTEST_MAIN(TestNavigator)
#include "tst_navigator.moc"
