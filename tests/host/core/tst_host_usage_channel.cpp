#include "usage_channel.h"

#include "binary_messenger.h"
#include "method_channel.h"

#include <QtTest>

using engine::EncodableMap;
using engine::EncodableValue;
using Envelope = engine::StandardMethodCodec::Envelope;

namespace {

class FakeProbes final : public host::UsageProbes {
public:
    std::optional<host::ForegroundWindowInfo> window;
    int64_t idle = 0;
    host::DisplayStateTracker display;

    std::optional<host::ForegroundWindowInfo> foregroundWindow() override { return window; }
    int64_t idleMs() override { return idle; }
    host::DisplayStateInfo displayState() override { return display.info(); }
};

// The keys of a map reply in order, with one letter per value kind.
QStringList keysAndKinds(const EncodableValue& value)
{
    QStringList out;
    const auto* map = value.getIf<EncodableMap>();
    if (!map) return {QStringLiteral("<not a map>")};
    for (const auto& [key, item] : *map) {
        const char* kind = item.is<int32_t>() ? "i32"
            : item.is<int64_t>()              ? "i64"
            : item.is<bool>()                 ? "bool"
            : item.is<std::string>()          ? "text"
            : item.is<EncodableMap>()         ? "map"
                                              : "other";
        out << QString::fromStdString(key.as<std::string>()) + QLatin1Char(':') + QLatin1String(kind);
    }
    return out;
}

QString text(const EncodableValue& map, const char* key)
{
    return QString::fromStdString(map.find(key)->as<std::string>());
}

} // namespace

class TestHostUsageChannel : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void methodNamesAreExact_data();
    void methodNamesAreExact();
    void foregroundAppRecord_data();
    void foregroundAppRecord();
    void inputActivityRecord();
    void displayStateFollowsOnAndOff();

private:
    // One call through the real channel, messenger and codec.
    Envelope call(const std::string& method);

    engine::InProcessMessenger m_messenger;
    FakeProbes m_probes;
    host::InputCounterStore m_input;
    std::unique_ptr<engine::MethodChannel> m_host;
};

void TestHostUsageChannel::init()
{
    m_probes = {};
    m_host = host::openUsageChannel(&m_messenger, m_probes, m_input);
}

void TestHostUsageChannel::cleanup()
{
    m_host->setMethodCallHandler(nullptr);
    m_host.reset();
}

Envelope TestHostUsageChannel::call(const std::string& method)
{
    engine::MethodChannel app(&m_messenger, "ostrel/windows_usage");
    std::optional<Envelope> reply;
    app.invokeMethod(method, EncodableValue(EncodableMap{{EncodableValue("ignored"), EncodableValue(1)}}),
        [&reply](const Envelope& envelope) { reply = envelope; });
    // Answered before the handler returns.
    if (!reply) qFatal("no synchronous reply");
    return *reply;
}

void TestHostUsageChannel::methodNamesAreExact_data()
{
    QTest::addColumn<QString>("method");
    QTest::addColumn<bool>("implemented");
    QTest::newRow("getForegroundApp") << "getForegroundApp" << true;
    QTest::newRow("getInputActivity") << "getInputActivity" << true;
    QTest::newRow("getDisplayState") << "getDisplayState" << true;
    QTest::newRow("lower case") << "getforegroundapp" << false;
    QTest::newRow("capitalised") << "GetInputActivity" << false;
    QTest::newRow("trailing space") << "getDisplayState " << false;
    QTest::newRow("prefix") << "getDisplay" << false;
    QTest::newRow("empty") << "" << false;
}

void TestHostUsageChannel::methodNamesAreExact()
{
    QFETCH(QString, method);
    QFETCH(bool, implemented);
    const Envelope reply = call(method.toStdString());
    QCOMPARE(reply.kind, implemented ? Envelope::Kind::Success : Envelope::Kind::NotImplemented);
}

void TestHostUsageChannel::foregroundAppRecord_data()
{
    QTest::addColumn<bool>("hasWindow");
    QTest::addColumn<quint32>("pid");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("expectedName");
    QTest::addColumn<QString>("expectedTitle");
    QTest::newRow("no window") << false << 0u << QString() << QString() << QString() << QString();
    QTest::newRow("process id 0") << true << 0u << "/bin/app"
                                  << "t" << QString() << QString();
    QTest::newRow("windows image") << true << 4321u << "C:\\Apps\\Tool.EXE"
                                   << "Report - Tool"
                                   << "Tool"
                                   << "Report - Tool";
    QTest::newRow("posix image") << true << 77u << "/usr/bin/editor"
                                 << ""
                                 << "editor"
                                 << "";
    QTest::newRow("protected process: no path") << true << 4u << ""
                                                << "System"
                                                << ""
                                                << "System";
    QTest::newRow("lone surrogate in title")
        << true << 9u << "/a/b" << (QStringLiteral("x") + QChar(0xD800)) << "b" << QString::fromUtf8("x\uFFFD");
}

void TestHostUsageChannel::foregroundAppRecord()
{
    QFETCH(bool, hasWindow);
    QFETCH(quint32, pid);
    QFETCH(QString, path);
    QFETCH(QString, title);
    QFETCH(QString, expectedName);
    QFETCH(QString, expectedTitle);
    if (hasWindow) m_probes.window = host::ForegroundWindowInfo{pid, path.toStdU16String(), title.toStdU16String()};

    const Envelope reply = call("getForegroundApp");
    QCOMPARE(reply.kind, Envelope::Kind::Success);
    if (!hasWindow || pid == 0) {
        QVERIFY(reply.result.isNull());
        return;
    }
    QCOMPARE(keysAndKinds(reply.result),
        QStringList({"process_id:i32", "process_name:text", "executable_path:text", "window_title:text"}));
    QCOMPARE(reply.result.find("process_id")->asInt64(), qint64(pid));
    QCOMPARE(text(reply.result, "process_name"), expectedName);
    QCOMPARE(text(reply.result, "executable_path"), path);
    QCOMPARE(text(reply.result, "window_title"), expectedTitle);
}

void TestHostUsageChannel::inputActivityRecord()
{
    m_probes.idle = 61'000;
    m_input.recordInput(host::InputCounters::keyPress(), 0); // no foreground window: totals only
    m_input.recordMouseMove({0, 0}, 4000000000u);
    m_input.recordMouseMove({3, 4}, 4000000000u);
    m_input.recordInput(host::InputCounters::click(), 10); // then process 10 exits…
    m_input.recordInput(host::InputCounters::keyPress(), 9); // …and later input goes elsewhere

    const Envelope reply = call("getInputActivity");
    QCOMPARE(reply.kind, Envelope::Kind::Success);
    QCOMPARE(keysAndKinds(reply.result),
        QStringList({"idle_ms:i64", "microphone_active:bool", "camera_active:bool", "keyboard_press_count:i64",
            "mouse_click_count:i64", "mouse_move_count:i64", "mouse_distance_px:i64", "input_by_process:map"}));
    const EncodableValue& r = reply.result;
    QCOMPARE(r.find("idle_ms")->asInt64(), 61'000);
    QCOMPARE(r.find("microphone_active")->as<bool>(), false);
    QCOMPARE(r.find("camera_active")->as<bool>(), false);
    QCOMPARE(r.find("keyboard_press_count")->asInt64(), 2);
    QCOMPARE(r.find("mouse_click_count")->asInt64(), 1);
    QCOMPARE(r.find("mouse_move_count")->asInt64(), 2);
    QCOMPARE(r.find("mouse_distance_px")->asInt64(), 5);

    const EncodableValue& byProcess = *r.find("input_by_process");
    QStringList keys;
    for (const auto& [key, value] : byProcess.as<EncodableMap>()) keys << QString::fromStdString(key.as<std::string>());
    // Decimal text without sign (a process id above 2^31 too), ascending by id, none dropped.
    QCOMPARE(keys, QStringList({"9", "10", "4000000000"}));
    const EncodableValue& exited = *byProcess.find("10");
    QCOMPARE(keysAndKinds(exited),
        QStringList(
            {"keyboard_press_count:i64", "mouse_click_count:i64", "mouse_move_count:i64", "mouse_distance_px:i64"}));
    QCOMPARE(exited.find("mouse_click_count")->asInt64(), 1);
    QCOMPARE(byProcess.find("4000000000")->find("mouse_distance_px")->asInt64(), 5);
    QCOMPARE(byProcess.find("4000000000")->find("mouse_move_count")->asInt64(), 2);
}

void TestHostUsageChannel::displayStateFollowsOnAndOff()
{
    struct Step {
        uint32_t powerValue;
        int64_t at;
        bool expectOn;
        int64_t expectChangedAt;
    };
    // Created at 1000; dimming (2) counts as on; off and on again change both fields each time.
    const Step steps[] = {{1, 1500, true, 1000}, {2, 2000, true, 1000}, {0, 3000, false, 3000}, {0, 3500, false, 3000},
        {2, 4000, true, 4000}, {1, 5000, true, 4000}, {0, 6000, false, 6000}, {1, 7000, true, 7000}};
    m_probes.display.begin(1000);
    for (const Step& step : steps) {
        m_probes.display.applyPowerValue(step.powerValue, step.at);
        const Envelope reply = call("getDisplayState");
        QCOMPARE(reply.kind, Envelope::Kind::Success);
        QCOMPARE(keysAndKinds(reply.result), QStringList({"display_on:bool", "changed_at_ms:i64"}));
        QCOMPARE(reply.result.find("display_on")->as<bool>(), step.expectOn);
        QCOMPARE(reply.result.find("changed_at_ms")->asInt64(), step.expectChangedAt);
    }
}

QTEST_APPLESS_MAIN(TestHostUsageChannel)
#include "tst_host_usage_channel.moc"
