/*
 * Tests the standard binary codec, its streaming writer and reader, the method-call and envelope
 * layer above them, and method channels over an in-process messenger. Value tests encode an
 * EncodableValue, decode it back and require equality. Robustness tests feed truncated, malformed
 * and random bytes and require a reported error instead of a value, or at least that the decoder
 * returns. Channel tests attach two MethodChannel objects with the same name to one
 * InProcessMessenger, so invokeMethod on one reaches the handler set on the other. Each channel
 * check reads the reply right after the call, so these tests depend on the answer being delivered
 * before invokeMethod returns.
 */
#include "binary_messenger.h"
#include "method_channel.h"
#include "standard_codec.h"

#include <QRandomGenerator>
#include <QTest>

using namespace engine;

namespace {
// Builds one map that covers every value kind the other tests touch: multi-byte UTF-8 text, a
// double, a byte list, a list holding null and a nested list, an int32 key among string keys, and
// a map nested two levels deep. Each call builds a fresh tree, so callers get equal but separate
// values to compare against.
EncodableValue nestedSample()
{
    EncodableMap perProcess;
    perProcess.emplace_back(
        "1234", EncodableMap{{"keyboard_press_count", int64_t(5)}, {"mouse_distance_px", int64_t(-7)}});
    return EncodableMap{
        {"idle_ms", int64_t(1500)},
        {"microphone_active", false},
        {"title", std::string("Caf\xc3\xa9 \xe2\x98\x95")},
        {"ratio", 0.25},
        {"bytes", ByteList{0, 1, 255}},
        {"list", EncodableList{EncodableValue(), true, int32_t(-3), EncodableList{"deep"}}},
        {int32_t(7), "non-string key"},
        {"input_by_process", perProcess},
    };
}
} // namespace

class TestStandardCodec : public QObject {
    Q_OBJECT
private slots:
    // Rows and the value list in roundTrip are paired only by position. A new case must be
    // appended to both in the same order. Otherwise a row checks the wrong value, or `values.at`
    // throws.
    void roundTrip_data()
    {
        // Values live in a list (the codec's value type is not a Qt metatype); rows carry the index.
        QTest::addColumn<int>("index");
        // The three string lengths sit on the size-prefix boundaries that the row names give. 253
        // carries no wider-size note, 254 is the first to need the 16-bit size, and 70000 is above
        // 65535 so it needs the 32-bit size.
        const QStringList names = {"null", "true", "false", "int32 min", "int64 max", "double", "empty string",
            "253-byte string", "254-byte string (16-bit size)", "70000-byte string (32-bit size)", "bytes",
            "empty list", "empty map", "nested"};
        for (int i = 0; i < names.size(); ++i) QTest::newRow(qPrintable(names[i])) << i;
    }
    void roundTrip()
    {
        QFETCH(int, index);
        // The whole list is rebuilt for every row, and only the entry at `index` is checked.
        const std::vector<EncodableValue> values = {EncodableValue(), EncodableValue(true), EncodableValue(false),
            EncodableValue(std::numeric_limits<int32_t>::min()), EncodableValue(std::numeric_limits<int64_t>::max()),
            EncodableValue(-1234.5625), EncodableValue(std::string()), EncodableValue(std::string(253, 'a')),
            EncodableValue(std::string(254, 'b')), EncodableValue(std::string(70000, 'c')),
            EncodableValue(ByteList{1, 2, 3}), EncodableValue(EncodableList{}), EncodableValue(EncodableMap{}),
            nestedSample()};
        const EncodableValue& value = values.at(index);
        // Only equality after the round trip is checked here. The exact byte layout is pinned down
        // only by doubleIsAlignedAfterPrefix.
        const ByteList bytes = StandardCodec::encode(value);
        std::string error;
        const auto decoded = StandardCodec::decode(bytes, &error);
        // The decoder's error text becomes the failure message, so a failed row says why the bytes
        // were rejected.
        QVERIFY2(decoded.has_value(), error.c_str());
        QVERIFY(*decoded == value);
    }

    void doubleIsAlignedAfterPrefix()
    {
        // A double after an odd number of bytes is padded to an 8-byte boundary of the message.
        const ByteList bytes = StandardCodec::encode(EncodableList{true, 2.5});
        // Worked: bytes 0 to 2 hold the list tag, the count and true, and byte 3 holds the
        // double's tag. The double would therefore start at offset 4. Four pad bytes move it to 8,
        // and 8 + 8 bytes gives 16.
        QCOMPARE(bytes.size(), size_t(16)); // list tag, count, true, double tag, 4 pad, 8 bytes
        QVERIFY(*StandardCodec::decode(bytes) == EncodableValue(EncodableList{true, 2.5}));
    }

    // Every strict prefix of a valid encoding, from zero bytes up to one byte short, must be
    // refused with a non-empty error. No prefix may decode as some shorter value.
    void everyTruncationIsAnError()
    {
        const ByteList bytes = StandardCodec::encode(nestedSample());
        for (size_t len = 0; len < bytes.size(); ++len) {
            std::string error;
            // The pointer-and-length overload lets each prefix be tested without copying the
            // bytes.
            const auto decoded = StandardCodec::decode(bytes.data(), len, &error);
            QVERIFY2(!decoded.has_value(), qPrintable(QStringLiteral("length %1 decoded").arg(len)));
            QVERIFY(!error.empty());
        }
    }

    // Each row holds raw bytes that must be refused with an error. The count rows claim more
    // elements than there are bytes left in the message. The last row repeats one byte 100000
    // times and then appends another, so the test passes only if that depth is refused with an
    // error.
    void malformedInputs_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("unknown tag") << QByteArray("\x63", 1);
        // Lengths are given explicitly because several rows contain zero bytes, which would end a
        // C string early. The literal is split so that "ab" is not read as further hex digits of
        // the preceding escape.
        QTest::newRow("string longer than message") << QByteArray("\x07\x05"
                                                                  "ab",
            4);
        QTest::newRow("32-bit size beyond message") << QByteArray("\x07\xff\xff\xff\xff\x7f", 6);
        QTest::newRow("huge list count") << QByteArray("\x0c\xff\xff\xff\xff\xff", 6);
        QTest::newRow("huge map count") << QByteArray("\x0d\xfe\xff\xff\x00", 5);
        QTest::newRow("trailing bytes") << QByteArray("\x00\x00", 2);
        QTest::newRow("deep nesting") << QByteArray(100000, '\x0c').append('\x01');
    }
    void malformedInputs()
    {
        QFETCH(QByteArray, bytes);
        std::string error;
        const auto decoded
            = StandardCodec::decode(reinterpret_cast<const uint8_t*>(bytes.constData()), bytes.size(), &error);
        QVERIFY(!decoded.has_value());
        QVERIFY(!error.empty());
    }

    // The fixed seed makes the 2000 inputs identical on every run, so a crash reproduces. Results
    // are discarded: the test only requires that all three decoders return for any input of 1 to
    // 63 bytes.
    void randomGarbageNeverCrashes()
    {
        QRandomGenerator rng(20261214);
        for (int i = 0; i < 2000; ++i) {
            ByteList bytes(rng.bounded(1, 64));
            for (auto& b : bytes) b = static_cast<uint8_t>(rng.bounded(256));
            (void)StandardCodec::decode(bytes);
            (void)StandardMethodCodec::decodeMethodCall(bytes);
            (void)StandardMethodCodec::decodeEnvelope(bytes);
        }
    }

    // An absent argument is encoded as null and must come back as null, not be dropped.
    void methodCallAndEnvelopes()
    {
        const ByteList call = StandardMethodCodec::encodeMethodCall({"getInputActivity", EncodableValue()});
        const auto decoded = StandardMethodCodec::decodeMethodCall(call);
        QVERIFY(decoded);
        QCOMPARE(decoded->method, std::string("getInputActivity"));
        QVERIFY(decoded->arguments.isNull());

        // An envelope's result carries a whole tree, not just scalars.
        auto ok = StandardMethodCodec::decodeEnvelope(StandardMethodCodec::encodeSuccessEnvelope(nestedSample()));
        QCOMPARE(ok.kind, StandardMethodCodec::Envelope::Kind::Success);
        QVERIFY(ok.result == nestedSample());

        auto err
            = StandardMethodCodec::decodeEnvelope(StandardMethodCodec::encodeErrorEnvelope("E1", "broken", int32_t(4)));
        QCOMPARE(err.kind, StandardMethodCodec::Envelope::Kind::Error);
        QCOMPARE(err.errorCode, std::string("E1"));
        QCOMPARE(err.errorMessage, std::string("broken"));
        QVERIFY(err.errorDetails == EncodableValue(int32_t(4)));

        // Decoding an empty reply yields NotImplemented rather than a failure. A one-byte reply
        // that is not a valid envelope yields an Error envelope whose code is decode_error.
        QCOMPARE(StandardMethodCodec::decodeEnvelope({}).kind, StandardMethodCodec::Envelope::Kind::NotImplemented);
        QCOMPARE(StandardMethodCodec::decodeEnvelope({7}).errorCode, std::string("decode_error"));
    }

    void streamingWriterAndReader()
    {
        ByteList bytes;
        StandardWriter w(bytes);
        // The map's entry count is written before its entries. The six writes that follow must
        // therefore form exactly three key/value pairs.
        w.beginMap(3);
        w.writeString("skip me");
        // writeValue drops a whole tree into the stream, so streamed and tree-encoded parts can be
        // mixed.
        w.writeValue(nestedSample());
        w.writeString("idle_ms");
        // writeInt32 is compared below against int32_t(1500). The integer width is part of value
        // equality here, as nestedSample stores int64_t(1500) under the same key.
        w.writeInt32(1500);
        w.writeString("ratio");
        w.writeDouble(0.5);
        // The writer and the tree encoder produce the same bytes for the same value.
        QVERIFY(*StandardCodec::decode(bytes)
            == EncodableValue(EncodableMap{{"skip me", nestedSample()}, {"idle_ms", int32_t(1500)}, {"ratio", 0.5}}));

        // The reader walks the same bytes without building a tree. Each read returns false on
        // failure and fills its output only on success.
        StandardReader r(bytes);
        size_t entries = 0;
        QVERIFY(r.readMapHeader(entries));
        QCOMPARE(entries, size_t(3));
        std::string_view key;
        QVERIFY(r.readString(key));
        QCOMPARE(key, std::string_view("skip me"));
        // skipValue passes over the whole nested sample without building it, leaving the reader at
        // the next key.
        QVERIFY(r.skipValue());
        QVERIFY(r.readString(key));
        // peekType reports the next value's type without consuming it. readInt then accepts that
        // Int32 into an int64_t.
        QCOMPARE(r.peekType(), std::optional(StandardReader::Type::Int32));
        int64_t idle = 0;
        QVERIFY(r.readInt(idle));
        QCOMPARE(idle, int64_t(1500));
        QVERIFY(r.readString(key));
        double ratio = 0;
        QVERIFY(r.readDouble(ratio));
        QCOMPARE(ratio, 0.5);
        // At the end of the input, atEnd holds and peekType has no type to report.
        QVERIFY(r.atEnd());
        QVERIFY(!r.peekType());
    }

    void streamingReaderStopsAtTheFirstError()
    {
        const ByteList bytes = StandardCodec::encode(EncodableList{"text", int64_t(5)});
        StandardReader r(bytes);
        size_t count = 0;
        QVERIFY(r.readListHeader(count));
        int64_t n = 0;
        // readInt refuses a string instead of converting it, and records why in error().
        QVERIFY(!r.readInt(n)); // a string is next, not an integer
        QVERIFY(!r.error().empty());
        std::string_view text;
        // After the first error the reader stays failed: even a read of the right type returns
        // false.
        QVERIFY(!r.readString(text)); // nothing is read after an error
        // skipValue must fail on every cut-short input, including an empty one.
        for (size_t len = 0; len < bytes.size(); ++len) {
            StandardReader cut(bytes.data(), len);
            QVERIFY(!cut.skipValue());
        }
    }

    void channelAnswers()
    {
        InProcessMessenger messenger;
        MethodChannel host(&messenger, "ostrel/test");
        // The handler owns the result object. A method it neither answers nor fails is seen by the
        // caller as NotImplemented, as the "Echo" call below shows.
        host.setMethodCallHandler([](const MethodCall& call, std::unique_ptr<MethodResult> result) {
            if (call.method == "echo") result->success(call.arguments);
            // Anything else: dropped without an answer.
        });
        MethodChannel app(&messenger, "ostrel/test");

        StandardMethodCodec::Envelope reply;
        app.invokeMethod("echo", EncodableValue("hi"), [&](const auto& e) { reply = e; });
        QCOMPARE(reply.kind, StandardMethodCodec::Envelope::Kind::Success);
        QVERIFY(reply.result == EncodableValue("hi"));

        // Method names are matched exactly, so "Echo" does not reach the "echo" branch.
        app.invokeMethod("Echo", {}, [&](const auto& e) { reply = e; });
        QCOMPARE(reply.kind, StandardMethodCodec::Envelope::Kind::NotImplemented);

        // No handler is registered under this name, and the caller still gets a NotImplemented
        // reply.
        MethodChannel nobody(&messenger, "ostrel/none");
        nobody.invokeMethod("x", {}, [&](const auto& e) { reply = e; });
        QCOMPARE(reply.kind, StandardMethodCodec::Envelope::Kind::NotImplemented);

        ByteList raw;
        // Raw bytes sent past the codec reach the host channel, which answers with an Error
        // envelope whose code is decode_error.
        messenger.send("ostrel/test", ByteList{0xff, 0x00}, [&](const ByteList& r) { raw = r; });
        auto malformed = StandardMethodCodec::decodeEnvelope(raw);
        QCOMPARE(malformed.kind, StandardMethodCodec::Envelope::Kind::Error);
        QCOMPARE(malformed.errorCode, std::string("decode_error"));
    }

    // A handler that throws (before or after taking the result) is answered with an error envelope, nothing
    // unwinds into the caller, and the channel keeps answering.
    void throwingHandlerGetsErrorEnvelope()
    {
        // Each throw below must become exactly one Error reply with code handler_error.
        InProcessMessenger messenger;
        MethodChannel host(&messenger, "ostrel/test");
        host.setMethodCallHandler([](const MethodCall& call, std::unique_ptr<MethodResult> result) {
            if (call.method == "bad_argument") (void)call.arguments.as<std::string>(); // throws: it is null
            if (call.method == "throw_int") throw 7;
            if (call.method == "answer_then_throw") {
                result->success(EncodableValue("first"));
                // The answer given before the throw is the one delivered. The later throw adds no
                // second reply, as the reply count of 1 shows.
                throw std::runtime_error("late");
            }
            result->success(EncodableValue("fine"));
        });
        MethodChannel app(&messenger, "ostrel/test");

        for (const char* method : {"bad_argument", "throw_int"}) {
            StandardMethodCodec::Envelope reply;
            int replies = 0;
            app.invokeMethod(method, {}, [&](const auto& e) {
                reply = e;
                ++replies;
            });
            QCOMPARE(replies, 1);
            QCOMPARE(reply.kind, StandardMethodCodec::Envelope::Kind::Error);
            QCOMPARE(reply.errorCode, std::string("handler_error"));
        }

        StandardMethodCodec::Envelope reply;
        int replies = 0;
        app.invokeMethod("answer_then_throw", {}, [&](const auto& e) {
            reply = e;
            ++replies;
        });
        QCOMPARE(replies, 1);
        QVERIFY(reply.result == EncodableValue("first"));

        // A handler that threw earlier does not stop the channel from answering later calls.
        app.invokeMethod("ok", {}, [&](const auto& e) { reply = e; });
        QVERIFY(reply.result == EncodableValue("fine"));
    }
};

QTEST_GUILESS_MAIN(TestStandardCodec)
#include "tst_standard_codec.moc"
