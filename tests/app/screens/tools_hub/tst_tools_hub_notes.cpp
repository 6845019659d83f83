/*
 * Qt Test cases drive the tools hub's notes sheet through a HubFixture: each test opens the hub
 * screen, taps the notes tile to raise the sheet, then edits a working list with the editor, the
 * add button and each card's pin and delete buttons. The helpers read back the list as displayed
 * by walking the note_N cards, so assertions compare the display order (pinned first) with the
 * JSON under Prefs::toolsHubNotesJson, which only the save button writes. init builds a fresh
 * fixture for every test and cleanup destroys it, so stored prefs and screens never carry over
 * between tests.
 */
#include "app/screens/tools_hub/hub_fixture.h"

#include "core/json_read.h"
#include "screens/tools_hub/tools_hub_notes_sheet.h"
#include "widgets/kit_blocks.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>

using namespace ostrel;
using namespace ostrel::ToolsHub;

namespace {

// Builds the stored form of a note list, one object with text and pinned per note in list order,
// so a seeded value and an expected value made from the same list compare equal as strings.
QString notesJson(const QList<HubNote>& notes)
{
    QJsonArray list;
    for (const HubNote& n : notes) list.append(QJsonObject{{"text", n.text}, {"pinned", n.pinned}});
    return JsonRead::compact(list);
}

} // namespace

class TestToolsHubNotes : public QObject {
    Q_OBJECT

    std::unique_ptr<HubFixture> m_hub;
    ToolsHubScreen* m_screen = nullptr;

    // Returns null when no overlay came up, so callers can QVERIFY the result before using it.
    ToolsNotesSheet* openSheet()
    {
        uiClick(m_screen->tile("notes"));
        m_hub->waitForSheet();
        return m_hub->overlay() ? m_hub->overlay()->findChild<ToolsNotesSheet*>() : nullptr;
    }

    // The notes as the sheet lists them, "*" marking the pinned ones.
    QStringList shown(ToolsNotesSheet* sheet)
    {
        QStringList out;
        // Walks note_0, note_1 and so on; a hidden card ends the list just as a missing one does,
        // so only visible cards are counted.
        for (int i = 0;; ++i) {
            AppCard* tile = sheet->findChild<AppCard*>(QStringLiteral("note_%1").arg(i));
            if (!tile || tile->isHidden()) break;
            // The pinned state comes from the pin button's "pinned" property, so the "*" prefix
            // reflects what that button reports.
            const bool pinned = tile->findChild<QToolButton*>("pinNote")->property("pinned").toBool();
            out << (pinned ? "*" : "") + tile->findChild<QLabel*>("noteText")->text();
        }
        return out;
    }

    void add(ToolsNotesSheet* sheet, const QString& text)
    {
        sheet->editor()->setPlainText(text);
        uiClick(sheet->addButton());
        // Lets the sheet finish reacting to the click before the caller reads the list or the
        // snacks.
        UiHarness::settle();
    }

    void pinShown(ToolsNotesSheet* sheet, int at)
    {
        // The index is a display position, not a saved one: in pinningAndSaving, position 1 holds
        // "second" while both notes are unpinned.
        uiClick(sheet->findChild<AppCard*>(QStringLiteral("note_%1").arg(at))->findChild<QToolButton*>("pinNote"));
        UiHarness::settle();
    }

private slots:
    void init()
    {
        // The previous screen belonged to the destroyed fixture, so the pointer is cleared as
        // well.
        m_hub = std::make_unique<HubFixture>();
        m_hub->installApps();
        m_screen = nullptr;
    }
    void cleanup() { m_hub.reset(); }

    void adding_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("notes");
        QTest::addColumn<QString>("snack");
        // "ab" is rejected with a message; a blank entry adds nothing and shows nothing; "  abc
        // \n" is trimmed to "abc", which passes; an inner newline is kept in the note.
        QTest::newRow("two letters") << "ab" << QStringList{} << "Write at least 3 characters.";
        QTest::newRow("blank") << "   \n " << QStringList{} << "";
        QTest::newRow("three letters in spaces") << "  abc \n" << QStringList{"abc"} << "";
        QTest::newRow("two lines") << "buy\nmilk" << QStringList{"buy\nmilk"} << "";
    }

    void adding()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, notes);
        QFETCH(QString, snack);
        m_screen = m_hub->open();
        QVERIFY(m_screen);
        ToolsNotesSheet* sheet = openSheet();
        QVERIFY(sheet);
        add(sheet, text);
        QCOMPARE(shown(sheet), notes);
        // An empty snack column means no snack at all is expected.
        QCOMPARE(m_hub->ui->snackTexts(), snack.isEmpty() ? QStringList{} : QStringList{snack});
        // The editor empties only when a note was added.
        QCOMPARE(sheet->editor()->toPlainText().isEmpty(), !notes.isEmpty());
    }

    // Pinned notes are listed first; pinning never moves a note in the saved order, and a new note is
    // saved first.
    void pinningAndSaving()
    {
        // Two unpinned notes are seeded before the screen opens, so the sheet loads them.
        m_hub->store().set(Prefs::toolsHubNotesJson, notesJson({{"first", false}, {"second", false}}));
        m_screen = m_hub->open();
        QVERIFY(m_screen);
        ToolsNotesSheet* sheet = openSheet();
        QCOMPARE(shown(sheet), (QStringList{"first", "second"}));
        // The editor shows a whole line of text.
        QVERIFY(sheet->editor()->viewport()->height() >= sheet->editor()->fontMetrics().lineSpacing());
        pinShown(sheet, 1);
        // Pinning lifts "second" to the top of the display only; the working order stays first,
        // second.
        QCOMPARE(shown(sheet), (QStringList{"*second", "first"}));
        add(sheet, "third");
        // The new note goes to the front of the working list, so it shows right after the pinned
        // one.
        QCOMPARE(shown(sheet), (QStringList{"*second", "third", "first"}));
        m_hub->ui->frame();
        m_hub->ui->shot(UiHarness::shotName("tools_hub_notes", true, {720, 900}));
        uiClick(sheet->saveButton());
        // Saving closes the overlay; the store is read only after that.
        QVERIFY(UiHarness::settle([this]() { return !m_hub->overlay(); }));
        QVERIFY(UiHarness::settle([this]() { return m_hub->adMetricCount("tools_notes_saved") == 1; }));
        // Traced working order: [first, second], pin leaves it as is, add puts third in front,
        // giving [third, first, second] with second pinned.
        QCOMPARE(m_hub->store().get(Prefs::toolsHubNotesJson),
            std::optional<QString>(notesJson({{"third", false}, {"first", false}, {"second", true}})));
        QCOMPARE(m_screen->state().notes, (QList<HubNote>{{"third", false}, {"first", false}, {"second", true}}));

        // After a theme switch the reopened sheet must load the saved notes again and still size
        // the editor for one line.
        m_hub->ui->applyTheme("mono", false);
        sheet = openSheet();
        QCOMPARE(shown(sheet), (QStringList{"*second", "third", "first"}));
        QVERIFY(sheet->editor()->viewport()->height() >= sheet->editor()->fontMetrics().lineSpacing());
        m_hub->ui->frame();
        m_hub->ui->shot(UiHarness::shotName("tools_hub_notes", false, {720, 900}));
    }

    // Only "Save Notes" stores: a dismissed sheet leaves the notes as they were.
    void dismissingAndDeleting()
    {
        // Kept so the store can be compared string for string after the sheet is dismissed.
        const QString stored = notesJson({{"keep me", true}, {"and me", false}});
        m_hub->store().set(Prefs::toolsHubNotesJson, stored);
        m_screen = m_hub->open();
        QVERIFY(m_screen);
        ToolsNotesSheet* sheet = openSheet();
        add(sheet, "dropped");
        // Working list is [dropped, keep me, and me] and pinned ones show first, so note_0 is
        // "keep me".
        uiClick(sheet->findChild<AppCard*>("note_0")->findChild<QToolButton*>("deleteNote"));
        UiHarness::settle();
        QCOMPARE(shown(sheet), (QStringList{"dropped", "and me"}));
        m_hub->closeSheets();
        // Dismissing writes nothing: the store and the screen's two notes stay as before.
        QCOMPARE(m_hub->store().get(Prefs::toolsHubNotesJson), std::optional<QString>(stored));
        QCOMPARE(m_screen->state().notes.size(), 2);

        sheet = openSheet();
        QCOMPARE(shown(sheet), (QStringList{"*keep me", "and me"}));
        // Deletes the top card until none is visible, which relies on the remaining cards being
        // renumbered from note_0.
        while (AppCard* tile = sheet->findChild<AppCard*>("note_0")) {
            if (tile->isHidden()) break;
            uiClick(tile->findChild<QToolButton*>("deleteNote"));
            UiHarness::settle();
        }
        QVERIFY(sheet->findChild<QLabel*>("notesEmpty")->isVisible());
        m_hub->ui->frame();
        m_hub->ui->shot(UiHarness::shotName("tools_hub_notes_empty", true, {720, 900}));
        uiClick(sheet->saveButton());
        // Saving an empty list writes "[]" instead of removing the key.
        QVERIFY(UiHarness::settle(
            [this]() { return m_hub->store().get(Prefs::toolsHubNotesJson) == QStringLiteral("[]"); }));
        m_hub->ui->applyTheme("mono", false);
        openSheet();
        m_hub->ui->frame();
        m_hub->ui->shot(UiHarness::shotName("tools_hub_notes_empty", false, {720, 900}));
    }

    // At most 25 notes; deleting one makes room.
    void limitOfTwentyFive()
    {
        QList<HubNote> many;
        // The store is filled to the limit, which the snack and size checks below expect to be 25.
        for (int i = 0; i < kMaxNotes; ++i) many << HubNote{QStringLiteral("note %1").arg(i), false};
        m_hub->store().set(Prefs::toolsHubNotesJson, notesJson(many));
        m_screen = m_hub->open();
        QVERIFY(m_screen);
        ToolsNotesSheet* sheet = openSheet();
        add(sheet, "one more");
        QCOMPARE(m_hub->ui->snackTexts(), QStringList{"You can keep up to 25 notes here."});
        QCOMPARE(sheet->workingNotes().size(), 25);
        // A rejected add keeps the editor's text, so tapping add alone can retry it.
        QCOMPARE(sheet->editor()->toPlainText(), QStringLiteral("one more"));
        // Index 24 of the working list is "note 24", since no note is pinned.
        sheet->deleteNote(24);
        uiClick(sheet->addButton());
        QCOMPARE(sheet->workingNotes().size(), 25);
        // The retried note is added at the front, as a new note always is in these tests.
        QCOMPARE(sheet->workingNotes().first().text, QStringLiteral("one more"));
    }
};

QTEST_MAIN(TestToolsHubNotes)
#include "tst_tools_hub_notes.moc"
