// Secrets at rest under wine: DPAPI seals them for the current user, they open again, and a damaged
// or foreign sealed value never comes back as a secret.

#include "services/backend/device_auth.h"

#include <QtTest>

using namespace ostrel;

class TestWin32SecretProtection : public QObject {
    Q_OBJECT

private slots:
    void sealsAndOpens_data()
    {
        QTest::addColumn<QString>("secret");
        QTest::newRow("token") << QStringLiteral("dvc_5f2c9a7e41b84d0e9c3f");
        QTest::newRow("non-ASCII") << QStringLiteral("clé-秘密-🔑");
        QTest::newRow("long") << QString(4096, QLatin1Char('x'));
    }
    void sealsAndOpens()
    {
        QFETCH(QString, secret);
        const QString stored = SecretProtection::protect(secret);
        QVERIFY(stored.startsWith(QLatin1String("dpapi:")));
        QVERIFY(!stored.contains(secret.left(8)));
        QVERIFY(!QByteArray::fromBase64(stored.mid(6).toLatin1()).contains(secret.toUtf8().left(8)));
        bool wasProtected = false;
        QCOMPARE(SecretProtection::unprotect(stored, &wasProtected), secret);
        QVERIFY(wasProtected);
        // Sealing twice gives different texts: nothing can be learnt by comparing stored values.
        QVERIFY(SecretProtection::protect(secret) != stored);
    }

    void plainValueIsReportedAsUnprotected()
    {
        bool wasProtected = true;
        QCOMPARE(
            SecretProtection::unprotect(QStringLiteral("plain-token"), &wasProtected), QStringLiteral("plain-token"));
        QVERIFY(!wasProtected);
        QCOMPARE(SecretProtection::protect(QString()), QString());
    }

    void damagedSealedValueOpensToNothing()
    {
        QString stored = SecretProtection::protect(QStringLiteral("dvc_secret"));
        QByteArray blob = QByteArray::fromBase64(stored.mid(6).toLatin1());
        blob[blob.size() - 5] = static_cast<char>(blob[blob.size() - 5] ^ 0x5a);
        QCOMPARE(
            SecretProtection::unprotect(QStringLiteral("dpapi:") + QString::fromLatin1(blob.toBase64())), QString());
        QCOMPARE(SecretProtection::unprotect(QStringLiteral("dpapi:not base64 at all")), QString());
    }
};

QTEST_GUILESS_MAIN(TestWin32SecretProtection)
#include "tst_win32_secret_protection.moc"
