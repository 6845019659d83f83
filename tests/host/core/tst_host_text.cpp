/*
 * Checks the text helpers. processNameFromPath takes what follows the last '/' or '\\' and removes
 * a trailing ".exe" in any letter case. toUtf8Strict and toUtf8Lenient convert UTF-16 to UTF-8 and
 * differ only on unpaired surrogates. The strict form then returns an empty string, and the
 * lenient form writes U+FFFD for each bad unit. argumentsWithoutProgram drops the first entry and
 * converts the rest.
 */
#include "arguments.h"
#include "process_name.h"
#include "utf8.h"

#include <QtTest>

class TestHostText : public QObject {
    Q_OBJECT
private slots:
    void processNameFromPath_data();
    void processNameFromPath();
    void utf8Conversions_data();
    void utf8Conversions();
    void argumentsSkipTheProgramPath();
};

void TestHostText::processNameFromPath_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("name");
    QTest::newRow("windows path, upper-case extension") << "C:\\Program Files\\Tool.EXE"
                                                        << "Tool";
    QTest::newRow("posix path") << "/usr/bin/app"
                                << "app";
    QTest::newRow("mixed separators, last wins") << "C:\\a/b\\Mixed.Exe"
                                                 << "Mixed";
    // The extension is removed only when at least one character stays in front of it, so a bare
    // ".exe" is kept whole.
    QTest::newRow("file named .exe keeps its name") << "C:\\x\\.exe"
                                                    << ".exe";
    // Five units is the shortest input that gets stripped: one name character plus the four of
    // ".exe".
    QTest::newRow("five units") << "a.exe"
                                << "a";
    // Only a final ".exe" is removed; one in the middle of the name stays.
    QTest::newRow("other extension kept") << "/opt/tool.exe.bak"
                                          << "tool.exe.bak";
    QTest::newRow("no separator") << "Editor.exe"
                                  << "Editor";
    // Nothing after the last separator means an empty name.
    QTest::newRow("trailing separator") << "/usr/bin/"
                                        << "";
    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("non-ASCII name keeps case") << "C:\\Ünïcode\\Größe.EXE"
                                               << "Größe";
}

void TestHostText::processNameFromPath()
{
    QFETCH(QString, path);
    QFETCH(QString, name);
    QCOMPARE(QString::fromStdU16String(host::processNameFromPath(path.toStdU16String())), name);
}

void TestHostText::utf8Conversions_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("strict");
    QTest::addColumn<QByteArray>("lenient");
    // The UTF-8 encoding of U+FFFD, which the lenient converter writes in place of each bad unit.
    const QByteArray replacement = QByteArrayLiteral("\xEF\xBF\xBD");
    QTest::newRow("empty") << QString() << QByteArray() << QByteArray();
    QTest::newRow("ascii") << "Tool" << QByteArray("Tool") << QByteArray("Tool");
    QTest::newRow("two and three bytes") << QString::fromUtf8("é€") << QByteArray("\xC3\xA9\xE2\x82\xAC")
                                         << QByteArray("\xC3\xA9\xE2\x82\xAC");
    QTest::newRow("surrogate pair") << QString::fromUtf8("a😀") << QByteArray("a\xF0\x9F\x98\x80")
                                    << QByteArray("a\xF0\x9F\x98\x80");
    // A high surrogate followed by a non-surrogate cannot pair, so strict gives up entirely while
    // lenient replaces only that unit.
    QTest::newRow("lone high surrogate") << (QStringLiteral("a") + QChar(0xD83D) + QStringLiteral("b")) << QByteArray()
                                         << QByteArray("a" + replacement + "b");
    QTest::newRow("lone low surrogate at end")
        << (QStringLiteral("ab") + QChar(0xDE00)) << QByteArray() << QByteArray("ab" + replacement);
    // Low-then-high is not a pair, so each unit is replaced on its own.
    QTest::newRow("swapped pair: two replacements")
        << (QString(QChar(0xDE00)) + QChar(0xD83D)) << QByteArray() << QByteArray(replacement + replacement);
}

void TestHostText::utf8Conversions()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, strict);
    QFETCH(QByteArray, lenient);
    const std::u16string units = text.toStdU16String();
    QCOMPARE(QByteArray::fromStdString(host::toUtf8Strict(units)), strict);
    QCOMPARE(QByteArray::fromStdString(host::toUtf8Lenient(units)), lenient);
    // A null pointer with a non-zero length yields an empty result.
    QVERIFY(host::toUtf8Strict(nullptr, 3).empty());
}

void TestHostText::argumentsSkipTheProgramPath()
{
    // The third argument contains a lone surrogate. Its converted slot is an empty string, so
    // positions still line up with the input.
    const std::vector<std::u16string> argv{u"C:\\ostrel.exe", u"--crash-restarted", u"x\xD800y", u"é"};
    const std::vector<std::string> expected{"--crash-restarted", "", "\xC3\xA9"};
    QVERIFY(host::argumentsWithoutProgram(argv) == expected);
    // An empty list has no program path to skip and gives an empty result.
    QVERIFY(host::argumentsWithoutProgram(std::vector<std::u16string>{}).empty());

    // The narrow-character overload takes a count plus pointers and likewise skips index 0.
    const char* posixArgv[] = {"/usr/bin/ostrel", "--a", "b"};
    QVERIFY(host::argumentsWithoutProgram(3, posixArgv) == (std::vector<std::string>{"--a", "b"}));
}

QTEST_APPLESS_MAIN(TestHostText)
#include "tst_host_text.moc"
