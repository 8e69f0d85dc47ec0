// Thread proxy: the proxy hands the thread to its worker twin, which names the thread, moves
// there and starts in it.

#include "support/TestEnvironment.h"

#include "Gui/ThreadProxy.h"

#include <QThread>

#include <atomic>
#include <memory>

namespace {

class Worker : public ThreadProxy
{
    Q_OBJECT
public:
    using ThreadProxy::ThreadProxy;
    std::atomic<QThread*> initThread { nullptr };

public slots:
    void Init() { initThread.store(QThread::currentThread()); }
};

// Ends the thread and joins it.
void stop(QThread& thread)
{
    thread.quit();
    QVERIFY(thread.wait(10000));
}

} // namespace

class TestThreadProxy : public QObject
{
    Q_OBJECT
private slots:
    void proxyHandsTheThreadToItsTwin();
    void twinWithoutProxy();
    void twinWithoutInitSlotGetsNoStartCall();
};

void TestThreadProxy::proxyHandsTheThreadToItsTwin()
{
    Worker proxy;
    proxy.setObjectName("proxy");
    auto twin = std::make_unique<Worker>();
    proxy.registerWorkerObject(twin.get());
    proxy.setIsProxy(true);
    QVERIFY(proxy.getIsProxy());
    QVERIFY(!twin->getIsProxy());

    QThread thread;
    proxy.registerWorkerThread(&thread, "UpdaterThread");
    // The thread takes the name, not the proxy; the twin moves, the proxy stays.
    QCOMPARE(thread.objectName(), QString("UpdaterThread"));
    QCOMPARE(proxy.objectName(), QString("proxy"));
    QCOMPARE(proxy.thread(), QThread::currentThread());
    QVERIFY(!proxy.getWorkerThread());
    QCOMPARE(twin->thread(), &thread);
    QCOMPARE(twin->getWorkerThread(), &thread);
    QVERIFY(!twin->initThread.load());

    thread.start();
    QTRY_COMPARE_WITH_TIMEOUT(twin->initThread.load(), &thread, 10000);
    QVERIFY(!proxy.initThread.load());
    stop(thread);
}

// A twin used on its own moves and starts the same way.
void TestThreadProxy::twinWithoutProxy()
{
    Worker twin;
    QThread thread;
    twin.registerWorkerThread(&thread, "plotterBackendThread");
    QCOMPARE(thread.objectName(), QString("plotterBackendThread"));
    thread.start();
    QTRY_COMPARE_WITH_TIMEOUT(twin.initThread.load(), &thread, 10000);
    stop(thread);
}

void TestThreadProxy::twinWithoutInitSlotGetsNoStartCall()
{
    ThreadProxy twin;
    QThread thread;
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("No such slot ThreadProxy::Init\\(\\)"));
    twin.registerWorkerThread(&thread, "TrackThread");
    QCOMPARE(thread.objectName(), QString("TrackThread"));
    QCOMPARE(twin.thread(), &thread);
    thread.start();
    stop(thread);
}

VELKOR_TEST_GUILESS_MAIN(TestThreadProxy)
#include "tst_threadproxy.moc"
