/*
 * Tests SnackHost, which shows short messages over a root widget one at a time with a queue behind
 * them, reached through showAppSnack, which looks for the host above a given widget. Time comes
 * from a TestClock that the tests move by hand; it drives both the display period and the
 * process-wide duplicate suppression. init() moves the clock a minute ahead, so a message from an
 * earlier test is never still inside the suppression window. Each test gets a fresh shown root
 * holding a host and a page nested two levels down. cleanup() deletes the root and, with it, the
 * host and the page.
 */
#include "support/test_clock.h"
#include "widgets/modal_sheet.h"
#include "widgets/snack_host.h"

#include <QLabel>
#include <QtTest>
#include <memory>

using namespace ostrel;

namespace {

// Counts the queued messages plus the one shown, if any. A rise in this count across a
// showAppSnack call means the host accepted the message instead of suppressing it.
int pendingSnacks(const SnackHost* host)
{
    return int(host->queuedMessages().size()) + (host->currentMessage().isEmpty() ? 0 : 1);
}

} // namespace

class TestSnackHost : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Snack de-duplication is process-wide; one clock that each test moves well past the window.
        m_clock = std::make_unique<TestClock>();
    }

    void cleanupTestCase() { m_clock.reset(); }

    void init()
    {
        // 60 000 ms is far beyond the suppression window seen in the dedupe rows (about 4 s), so
        // no earlier message can suppress this test's first one.
        m_clock->advance(60'000);
        m_root = std::make_unique<QWidget>();
        m_root->resize(400, 300);
        m_host = new SnackHost(m_root.get());
        // The page sits under an intermediate widget, so finding the host means going up more than
        // one level to the root that holds it.
        m_page = new QWidget(new QWidget(m_root.get()));
        m_root->show();
        // Waiting for exposure lets the geometry and visibility checks run against a window that
        // is really shown.
        QVERIFY(QTest::qWaitForWindowExposed(m_root.get()));
    }

    void cleanup()
    {
        // Deleting the root also deletes the host and the page as its children, so the raw
        // pointers are cleared instead of being left pointing at freed widgets.
        m_root.reset();
        m_host = nullptr;
        m_page = nullptr;
    }

    // Steps are "<ms>|<message>|<key>" from the test's start, "-" meaning no key; the result lists the
    // messages the host accepted, in order.
    void dedupe_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QStringList>("accepted");

        QTest::newRow("same message twice") << QStringList{"0|Saved|-", "1000|Saved|-"} << QStringList{"Saved"};
        QTest::newRow("different keys") << QStringList{"0|Saved|a", "0|Saved|b"} << QStringList{"Saved", "Saved"};
        // With an explicit key, the key alone decides: a different message under the same key 100
        // ms later is still suppressed.
        QTest::newRow("same key, other message") << QStringList{"0|One|k", "100|Two|k"} << QStringList{"One"};
        // 3999 ms after the accepted call, the same message is still suppressed.
        QTest::newRow("just inside the window") << QStringList{"0|Saved|-", "3999|Saved|-"} << QStringList{"Saved"};
        // The call at 3000 ms is suppressed and does not restart the window. The call at 4000 ms,
        // 4000 ms after the accepted one, is therefore accepted.
        QTest::newRow("suppressed call does not extend")
            << QStringList{"0|Saved|-", "3000|Saved|-", "4000|Saved|-"} << QStringList{"Saved", "Saved"};
        // Only the last accepted key is compared. B replaces A, so A at 200 ms is accepted even
        // though it falls inside A's own window.
        QTest::newRow("only the last key counts")
            << QStringList{"0|A|-", "100|B|-", "200|A|-"} << QStringList{"A", "B", "A"};
    }

    void dedupe()
    {
        QFETCH(QStringList, steps);
        QFETCH(QStringList, accepted);
        QStringList got;
        qint64 elapsed = 0;
        for (const QString& step : steps) {
            const QStringList parts = step.split(QLatin1Char('|'));
            // Step times are absolute from the start, so the clock moves by the difference from
            // the previous step. For "0|…" then "3999|…" it moves by 0 and then by 3999.
            m_clock->advance(parts[0].toLongLong() - elapsed);
            elapsed = parts[0].toLongLong();
            const int before = pendingSnacks(m_host);
            // "-" becomes a null QString, the same as calling without a key.
            showAppSnack(m_page, parts[1], parts[2] == QLatin1String("-") ? QString() : parts[2]);
            if (pendingSnacks(m_host) > before) got << parts[1];
        }
        QCOMPARE(got, accepted);
    }

    void queuesAndShowsEachForFourSeconds()
    {
        showAppSnack(m_page, QStringLiteral("One"));
        showAppSnack(m_page, QStringLiteral("Two"));
        QVERIFY(m_host->isVisible());
        QCOMPARE(m_host->currentMessage(), QStringLiteral("One"));
        QCOMPARE(m_host->queuedMessages(), QStringList{QStringLiteral("Two")});

        // One millisecond short of kDisplayMs still shows "One". The last millisecond swaps in the
        // queued "Two", so the switch happens exactly at kDisplayMs.
        m_clock->advance(SnackHost::kDisplayMs - 1);
        QCOMPARE(m_host->currentMessage(), QStringLiteral("One"));
        m_clock->advance(1);
        QCOMPARE(m_host->currentMessage(), QStringLiteral("Two"));
        QVERIFY(m_host->queuedMessages().isEmpty());
        m_clock->advance(SnackHost::kDisplayMs);
        // After the second message's full period, with the queue empty, the host hides and clears
        // its current message.
        QVERIFY(!m_host->isVisible());
        QVERIFY(m_host->currentMessage().isEmpty());
    }

    void showsPlainTextAtTheBottom()
    {
        // Markup is shown literally. Plain text format keeps the tags and the link from being
        // rendered or followed.
        const QString markup = QStringLiteral("<b>Hello</b> <a href=\"x\">there</a>");
        showAppSnack(m_page, markup);
        auto* label = m_host->findChild<QLabel*>();
        QVERIFY(label);
        QCOMPARE(label->textFormat(), Qt::PlainText);
        QCOMPARE(label->text(), markup);

        // The host sits 16 px in from the root's left and right sides and 16 px above its bottom.
        // For the 400×300 root that gives left 16, width 368 and bottom() 283.
        auto checkAtBottom = [this]() {
            const QRect g = m_host->geometry();
            QCOMPARE(g.left(), 16);
            QCOMPARE(g.width(), m_root->width() - 32);
            QCOMPARE(g.bottom() + 1, m_root->height() - 16);
            QVERIFY(g.height() > 0);
        };
        checkAtBottom();
        // After the resize the host must move and widen again, to width 608 and bottom() 463. It
        // follows the root's size instead of keeping its first geometry.
        m_root->resize(640, 480);
        checkAtBottom();
    }

    void lookupNeedsAHostAbove()
    {
        QWidget stray;
        // A widget with no host above it: the call shows nothing, and find returns nullptr.
        showAppSnack(&stray, QStringLiteral("Lost"));
        QCOMPARE(SnackHost::find(&stray), nullptr);
        // Nothing was remembered for the call without a host.
        showAppSnack(m_page, QStringLiteral("Lost"));
        QCOMPARE(m_host->currentMessage(), QStringLiteral("Lost"));

        // find resolves from a nested descendant, from the host's own parent, and from the host
        // itself.
        QCOMPARE(SnackHost::find(m_page), m_host);
        QCOMPARE(SnackHost::find(m_root.get()), m_host);
        QCOMPARE(SnackHost::find(m_host), m_host);
        // A dialog window of the root finds the root's host too.
        auto* dialog = new QWidget(m_root.get(), Qt::Dialog);
        // The dialog is a separate top-level window, so the lookup has to follow the parent chain
        // past that window instead of stopping at widget->window().
        QCOMPARE(SnackHost::find(new QWidget(dialog)), m_host);
    }

private:
    // Lives from initTestCase to cleanupTestCase rather than per test, because the duplicate
    // suppression it times is process-wide. m_host and m_page below are owned by m_root.
    std::unique_ptr<TestClock> m_clock;
    std::unique_ptr<QWidget> m_root;
    SnackHost* m_host = nullptr;
    QWidget* m_page = nullptr;

    // A message shown before a sheet opens stays readable: above the scrim, over the sheet's panel rather
    // than under it, and back in its own place once the sheet has closed.
    void staysAboveAnOpenSheet()
    {
        QWidget window;
        window.resize(600, 500);
        auto* app = new QWidget(&window);
        app->setGeometry(window.rect());
        auto* snacks = new SnackHost(app);
        auto* page = new QWidget(app);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        showAppSnack(page, QStringLiteral("Ticket 52 created."));
        QCOMPARE(snacks->parentWidget(), app);
        const int restingBottom = snacks->geometry().bottom();

        auto* content = new QWidget();
        content->setMinimumHeight(200);
        BottomSheet* sheet = BottomSheet::open(page, content);
        QCoreApplication::processEvents();
        QCOMPARE(snacks->parentWidget(), &window);
        QVERIFY(snacks->isVisible());
        const QObjectList layers = window.children();
        QVERIFY(layers.indexOf(snacks) > layers.indexOf(sheet));
        const QRect panel(sheet->panel()->mapTo(&window, QPoint(0, 0)), sheet->panel()->size());
        QVERIFY2(snacks->geometry().bottom() < panel.top(),
            qPrintable(QStringLiteral("%1 / %2").arg(snacks->geometry().bottom()).arg(panel.top())));

        sheet->close();
        QCoreApplication::processEvents();
        QCOMPARE(snacks->parentWidget(), app);
        QVERIFY(snacks->isVisible());
        QCOMPARE(snacks->geometry().bottom(), restingBottom);
        QCOMPARE(snacks->currentMessage(), QStringLiteral("Ticket 52 created."));
    }
};

QTEST_MAIN(TestSnackHost)
#include "tst_snack_host.moc"
