// The automatic-login password in the desktop's credential store: a round trip where a store
// answers; where none does (the usual case in CI), nothing is stored anywhere.
#include "store/ui/KeychainStore.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>

using namespace rd;

class KeychainStoreTest : public QObject {
    Q_OBJECT
private slots:
    void roundTripOrNothing()
    {
        QTemporaryDir dir; // a program folder of its own: the entry's key
        const std::string folder = dir.path().toStdString() + "/";
        KeychainStore store;
        QElapsedTimer t;
        t.start();
        const bool available = store.Available();
        QVERIFY2(t.elapsed() < 8000, "a store that does not answer must not hold up the start");
        if (!available) {
            QVERIFY(!store.WritePassword(folder, "secret"));
            QVERIFY(!store.ReadPassword(folder));
            store.RemovePassword(folder);
            return;
        }
        QVERIFY(store.WritePassword(folder, "パス-1"));
        QCOMPARE(store.ReadPassword(folder).value_or(""), std::string("パス-1"));
        store.RemovePassword(folder);
        QVERIFY(!store.ReadPassword(folder));
    }
};

QTEST_GUILESS_MAIN(KeychainStoreTest)
#include "KeychainStoreTest.moc"
