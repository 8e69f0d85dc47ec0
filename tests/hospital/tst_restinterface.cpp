/*
 * Drives the REST base class against a local HTTPS peer and checks the requests it sends, the
 * signals it emits, the items it keeps and the lines it logs. A probe subclass records signals as
 * words and turns array elements into named objects. Tests script the peer's answer, send GETs
 * through getAndWait and compare events, list and log. One peer serves the whole run, while init
 * resets settings, routes and seen requests before each test function or data row. Several tests
 * load two good items first, so that a later failure can be seen to leave them alone.
 */
#include "support/HospitalPeer.h"
#include "support/LogCapture.h"
#include "support/TestEnvironment.h"

#include "Helper.h"
#include "Lintra/Datalayer/Restinterfaces/RestInterface.h"

#include <QPointer>
#include <QSignalSpy>
#include <QTcpServer>

using namespace VelkorTest;

// A list request as the ward lists use the base: one item object per element of an array answer.
class ProbeRequest : public RestInterface
{
    Q_OBJECT
public:
    ProbeRequest()
        : RestInterface(nullptr, &mutex)
    {
        // Each signal appends one word, so the tests compare the order and number of signals as
        // well as their kind: a 401 with a body gives "authorize", then "failed".
        connect(this, &RestInterface::updateDone, this, [this] { events << "done"; });
        connect(this, &RestInterface::updateFailed, this, [this] { events << "failed"; });
        connect(this, &RestInterface::needToAuthorize, this, [this] { events << "authorize"; });
    }

    // The base address is read anew on each call, so a test can change the setting between two
    // requests of the same object and the next one goes to the new peer.
    void get(const QString& relative)
    {
        RestApiAddress = baseAddress() + relative;
        update();
    }
    // getAndWait has to watch the manager itself, because some answers, such as an empty 200, emit
    // none of the three recorded signals.
    QNetworkAccessManager* network() { return &nam; }
    // Items of the answer before the current one, which the base keeps alive for one more answer;
    // itemGenerations checks this.
    QList<QObject*> previousGeneration() const { return listToDelete; }

    // Grows with each request; a test that sends several on one object clears it in between.
    QStringList events;
    QMutex mutex;

protected:
    // The items get no parent here, so their lifetime hangs on the base's lists. Each one carries
    // its element as the object name, "a" for the first of ["a","b"].
    void parseServerResponse(QJsonArray array) override
    {
        for (int i = 0; i < array.size(); ++i) {
            auto* item = new QObject;
            item->setObjectName(array.at(i).toVariant().toString());
            dataList.append(item);
        }
    }
    using RestInterface::parseServerResponse;
};

// Request classes whose answers carry credentials or patient data, named like the real ones.
namespace probe {
// The subclasses add no behaviour, only a type of their own. That lets secretsStayOutOfLogs check
// that the log treats an answer according to the class that asked for it.
class Token : public ProbeRequest
{
    Q_OBJECT
};
class Pairing : public ProbeRequest
{
    Q_OBJECT
};
class PatientData : public ProbeRequest
{
    Q_OBJECT
};
} // namespace probe

class TestRestInterface : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();

    void requestForm_data();
    void requestForm();
    void answerTable_data();
    void answerTable();
    void failureWithoutBody_data();
    void failureWithoutBody();
    void oversizedAnswers_data();
    void oversizedAnswers();
    void baseAddressMustBeHttps_data();
    void baseAddressMustBeHttps();
    void itemGenerations();
    void failuresKeepShownItems();
    void secretsStayOutOfLogs_data();
    void secretsStayOutOfLogs();

private:
    // Sends one GET and waits until its reply was processed.
    bool getAndWait(ProbeRequest& probe, const QString& relative, int timeoutMs = 15000);

    // Started once in initTestCase and shared by the tests; init wipes its routes and recorded
    // requests, so nothing carries over from one row to the next.
    std::unique_ptr<HospitalPeer> m_peer;
};

// The order matters: the certificates must exist before their CA can be trusted, and both come
// before the peer starts. Registering the reply pointer type lets QSignalSpy store the argument of
// finished().
void TestRestInterface::initTestCase()
{
    qRegisterMetaType<QNetworkReply*>();
    QVERIFY2(TestCertificates::instance().ok(), qPrintable(TestCertificates::instance().error()));
    QVERIFY(TestCertificates::trustTestCa());
    m_peer.reset(new HospitalPeer);
    QVERIFY2(m_peer->start(), qPrintable(m_peer->errorString()));
}

// Runs before every data row too. The compare also makes the base class read the peer's address
// once while it is valid; baseAddressMustBeHttps depends on that address being remembered.
void TestRestInterface::init()
{
    TestEnvironment::clearSettings();
    Helper::getInstance()->setSetting("Hospital/RestBaseAdress", m_peer->baseAddress());
    QCOMPARE(RestInterface::baseAddress(), m_peer->baseAddress());
    m_peer->clearRequests();
    m_peer->setRoutes({});
}

// The spy is set up before the request goes out, so a reply that finishes during get() is counted
// and no wait follows. Returns false when no reply finished within the timeout. True says nothing
// about success: a failed request finishes as well.
bool TestRestInterface::getAndWait(ProbeRequest& probe, const QString& relative, int timeoutMs)
{
    // The manager's finished() comes right before the object's own answer processing.
    QSignalSpy finished(probe.network(), &QNetworkAccessManager::finished);
    probe.get(relative);
    return finished.count() > 0 || finished.wait(timeoutMs);
}

void TestRestInterface::requestForm_data()
{
    QTest::addColumn<QByteArray>("token");
    QTest::addColumn<QByteArray>("authorization");
    QTest::newRow("stored token") << QByteArray("tok-123.abc") << QByteArray("Bearer tok-123.abc");
    // An empty token still sends the header (the peer's parser drops the trailing blank).
    QTest::newRow("empty token") << QByteArray() << QByteArray("Bearer");
}

void TestRestInterface::requestForm()
{
    QFETCH(QByteArray, token);
    QFETCH(QByteArray, authorization);
    Helper::getInstance()->setSetting("Hospital/AccessToken", token, true);
    m_peer->answer("/wsDev/api/Probe", 200, "[]");

    ProbeRequest probe;
    QVERIFY(getAndWait(probe, "api/Probe"));
    QCOMPARE(probe.events, QStringList { "done" });

    const QList<PeerRequest> seen = m_peer->requests();
    // Exactly one request: a repeated or additional one would fail here.
    QCOMPARE(seen.size(), 1);
    QCOMPARE(seen[0].method, QByteArray("GET"));
    QCOMPARE(seen[0].target, QString("/wsDev/api/Probe"));
    QCOMPARE(seen[0].header("Authorization").trimmed(), authorization);
    QCOMPARE(seen[0].header("Content-Type"), QByteArray("application/json"));
    QVERIFY(seen[0].body.isEmpty());
}

void TestRestInterface::answerTable_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QStringList>("events");
    // Items after the answer; 2 = the list stayed as it was. Only a 2xx answer with valid JSON
    // replaces the list: an error answer leaves the shown items alone.
    QTest::addColumn<int>("items");
    QTest::addColumn<QString>("logged");

    // An empty 2xx answer is neither success nor failure: no signal is emitted and the list stays,
    // so a caller waiting for updateDone or updateFailed hears nothing.
    QTest::newRow("200 empty") << 200 << QByteArray() << QStringList() << 2 << "Empty response";
    QTest::newRow("204 empty") << 204 << QByteArray() << QStringList() << 2 << "Empty response";
    QTest::newRow("500 empty") << 500 << QByteArray() << QStringList { "failed" } << 2 << "Network Error: ";
    QTest::newRow("401 empty") << 401 << QByteArray() << QStringList { "failed" } << 2 << "Network Error: ";
    // With a body, a 401 asks for authorization before it reports the failure. The row above shows
    // that without a body only the failure is reported.
    QTest::newRow("401 body") << 401 << QByteArray(R"({"Message":"Authorization has been denied"})")
                              << QStringList { "authorize", "failed" } << 2 << "Network Error: ";
    QTest::newRow("500 body") << 500 << QByteArray(R"({"Message":"boom"})") << QStringList { "failed" } << 2
                              << "Network Error: ";
    QTest::newRow("200 []") << 200 << QByteArray("[]") << QStringList { "done" } << 0 << "Reply from server";
    QTest::newRow("200 array") << 200 << QByteArray(R"(["a","b","c"])") << QStringList { "done" } << 3
                               << "Reply from server";
    // An object is valid JSON, so the answer succeeds and replaces the list. The probe creates
    // items from arrays only, which leaves 0 items rather than the old 2.
    QTest::newRow("200 object") << 200 << QByteArray(R"({"a":1})") << QStringList { "done" } << 0
                                << "Reply from server";
    // 42 is neither an array nor an object, so it is handled like broken JSON and the two old
    // items stay.
    QTest::newRow("200 bare number") << 200 << QByteArray("42") << QStringList { "failed" } << 2 << "JSON Error: ";
    QTest::newRow("200 plain text") << 200 << QByteArray("hello") << QStringList { "failed" } << 2 << "JSON Error: ";
    QTest::newRow("200 broken json") << 200 << QByteArray(R"({"a":)") << QStringList { "failed" } << 2
                                     << "JSON Error: ";
}

void TestRestInterface::answerTable()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QStringList, events);
    QFETCH(int, items);
    QFETCH(QString, logged);

    // The same object takes both answers. Loading two items first makes the counts distinct: 2 is
    // untouched, 0 replaced by nothing, 3 replaced by a, b and c.
    ProbeRequest probe;
    m_peer->answer("/wsDev/api/List", 200, R"(["x","y"])");
    QVERIFY(getAndWait(probe, "api/List"));
    QCOMPARE(probe.getDataList().size(), 2);
    probe.events.clear();

    // Capturing starts after the first answer, whose own "Reply from server" line would otherwise
    // satisfy the check of the second.
    LogCapture log("vk.HospitalRest.debug=true");
    m_peer->answer("/wsDev/api/List", status, body);
    QVERIFY(getAndWait(probe, "api/List"));
    QCOMPARE(probe.events, events);
    QCOMPARE(probe.getDataList().size(), items);
    QVERIFY2(log.contains(logged), qPrintable(log.joined()));
}

void TestRestInterface::failureWithoutBody_data()
{
    QTest::addColumn<int>("kind");  // 0 refused, 1 closed, 2 time-out, 3 untrusted CA, 4 wrong host
    QTest::addColumn<bool>("peerSeesRequest");
    QTest::newRow("connection refused") << 0 << false;
    // Here and in the time-out row the TLS connection is set up and the request arrives before
    // things go wrong. In the certificate rows the handshake fails first, so the peer gets no
    // request.
    QTest::newRow("closed without answer") << 1 << true;
    QTest::newRow("transfer time-out") << 2 << true;
    QTest::newRow("untrusted CA") << 3 << false;
    QTest::newRow("wrong host name") << 4 << false;
}

void TestRestInterface::failureWithoutBody()
{
    QFETCH(int, kind);
    QFETCH(bool, peerSeesRequest);

    HospitalPeer* peer = m_peer.get();
    std::unique_ptr<HospitalPeer> other;
    // The shared peer presents a trusted certificate, so the two certificate cases need a peer of
    // their own. It lives until the end of the test, and peer only points at it.
    if (kind == 3 || kind == 4) {
        other.reset(new HospitalPeer(kind == 3 ? HospitalPeer::Kind::UntrustedCa : HospitalPeer::Kind::WrongHost));
        QVERIFY2(other->start(), qPrintable(other->errorString()));
        peer = other.get();
    }
    QString base = peer->baseAddress();
    // Listening without a port number lets the system pick a free one. The server closes at the
    // end of this block, which leaves an address where nobody answers, so the connection is
    // refused.
    if (kind == 0) {
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        base = QString("https://127.0.0.1:%1/wsDev/").arg(closed.serverPort());
    }
    ProbeRequest probe;
    // Fill the list from the good peer first, to see that the failure leaves it alone.
    Helper::getInstance()->setSetting("Hospital/RestBaseAdress", m_peer->baseAddress());
    m_peer->answer("/wsDev/api/List", 200, R"(["x","y"])");
    QVERIFY(getAndWait(probe, "api/List"));
    QCOMPARE(probe.events, QStringList { "done" });
    QCOMPARE(probe.getDataList().size(), 2);
    probe.events.clear();
    // Short only for the failing request: the good one above may take longer on a busy machine.
    probe.setTransferTimeout(500);
    // For the cases that use the shared peer, this drops the good request above; otherwise it
    // would count as the failing request having arrived.
    peer->clearRequests();

    Helper::getInstance()->setSetting("Hospital/RestBaseAdress", base);
    // The body holds one item, so if the answer were accepted after all, the list would shrink
    // from 2 to 1 and the size check below would notice.
    PeerRoute route;
    route.path = "/wsDev/api/List";
    route.body = R"(["late"])";
    route.close = kind == 1;
    // 3000 ms is well past the 500 ms transfer time-out, so the client gives up before the peer
    // answers.
    route.delayMs = kind == 2 ? 3000 : 0;
    peer->setRoutes({ route });

    LogCapture log;
    QVERIFY(getAndWait(probe, "api/List"));
    // One failure gives one signal, whichever way the connection broke.
    QCOMPARE(probe.events, QStringList { "failed" });
    QCOMPARE(probe.getDataList().size(), 2);
    QVERIFY2(log.contains("Network Error: "), qPrintable(log.joined()));
    if (kind == 3 || kind == 4)
        QVERIFY2(log.contains("something went wrong in networkrequest: "), qPrintable(log.joined()));
    // A refused certificate means the request (and its token) never reached the server.
    if (kind != 0)
        QCOMPARE(!peer->requests().isEmpty(), peerSeesRequest);
}

// An answer larger than "Hospital/MaxAnswerBytes" is aborted whether it announces its length
// or not, as soon as the limit is passed: it fails like an error (the shown items stay), is logged once with its address, and
// an answer of the limit's size still passes.
void TestRestInterface::oversizedAnswers_data()
{
    QTest::addColumn<qint64>("limit");     // 0: the default limit
    QTest::addColumn<qint64>("bodyBytes");
    QTest::addColumn<bool>("announced");
    QTest::addColumn<bool>("aborted");
    const qint64 mib = 1024 * 1024;
    // 50 * 1024 * 1024 is 52428800 bytes, above the default limit. The first row can be refused by
    // its announced length, the second only by counting what arrives.
    QTest::newRow("announces 50 MB") << qint64(0) << 50 * mib << true << true;
    QTest::newRow("delivers 50 MB unannounced") << qint64(0) << 50 * mib << false << true;
    // These three rows fix the boundary: with a limit of 4096, 4097 bytes are aborted and 4096 are
    // still read.
    QTest::newRow("one byte over a small limit") << qint64(4096) << qint64(4097) << true << true;
    QTest::newRow("unannounced one byte over") << qint64(4096) << qint64(4097) << false << true;
    QTest::newRow("exactly the limit") << qint64(4096) << qint64(4096) << false << false;
}

void TestRestInterface::oversizedAnswers()
{
    QFETCH(qint64, limit);
    QFETCH(qint64, bodyBytes);
    QFETCH(bool, announced);
    QFETCH(bool, aborted);
    // init has cleared the settings, so leaving the key unset for 0 makes the default apply.
    if (limit > 0)
        Helper::getInstance()->setSetting("Hospital/MaxAnswerBytes", limit);
    QCOMPARE(RestInterface::maxAnswerBytes(), limit > 0 ? limit : RestInterface::DefaultMaxAnswerBytes);

    ProbeRequest probe;
    // The abort is the answer's outcome, not a transfer time-out: a reply whose full buffer
    // stopped the transfer without being judged would hold it until then.
    probe.setTransferTimeout(600000);
    m_peer->answer("/wsDev/api/List", 200, R"(["x","y"])");
    QVERIFY(getAndWait(probe, "api/List"));
    // Keeping the pointers and not just the count lets the later compare prove that the very same
    // objects are still listed, in the same order.
    const QList<QObject*> shown = probe.getDataList();
    QCOMPARE(shown.size(), 2);
    probe.events.clear();

    PeerRoute route;
    route.path = "/wsDev/api/List";
    // The peer makes up a filler body of this size. It is not JSON, so even the answer within the
    // limit ends in "failed".
    route.bodyBytes = bodyBytes;
    route.announceLength = announced;
    m_peer->setRoutes({ route });
    LogCapture log;
    // The 60 s wait is shorter than the 600 s transfer time-out, so a reply that merely stalls
    // fails here. The query is there to check that the logged address leaves it out.
    QVERIFY(getAndWait(probe, "api/List?secret=abc", 60000));
    QCOMPARE(probe.events, QStringList { "failed" });
    QCOMPARE(probe.getDataList(), shown);
    // Both outcomes emit the same event, so the log has to tell them apart: a limit line for an
    // aborted answer, a JSON error for one that was read to its end.
    const QStringList lines = log.all().filter("more than the limit of");
    if (aborted) {
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines.first().contains(m_peer->baseAddress() + "api/List"), qPrintable(lines.first()));
        QVERIFY2(!lines.first().contains("abc"), qPrintable(lines.first()));
        QVERIFY2(!log.contains("JSON Error"), qPrintable(log.joined()));
    } else {
        // Within the limit it is read and judged: the filler is no JSON.
        QVERIFY2(lines.isEmpty(), qPrintable(log.joined()));
        QVERIFY2(log.contains("JSON Error"), qPrintable(log.joined()));
    }
}

void TestRestInterface::baseAddressMustBeHttps_data()
{
    QTest::addColumn<QString>("configured");
    // Nothing useful answers at these addresses, so a request sent there could not end in "done".
    QTest::newRow("http") << "http://127.0.0.1:1/wsDev/";
    // The scheme check has to work whatever the letter case.
    QTest::newRow("upper-case HTTP") << "HTTP://127.0.0.1:1/wsDev/";
    QTest::newRow("ftp") << "ftp://127.0.0.1/wsDev/";
    QTest::newRow("no host") << "https:///wsDev/";
    QTest::newRow("no scheme") << "127.0.0.1/wsDev/";
    QTest::newRow("empty") << "";
}

void TestRestInterface::baseAddressMustBeHttps()
{
    QFETCH(QString, configured);
    Helper::getInstance()->setSetting("Hospital/RestBaseAdress", configured);
    m_peer->answer("/wsDev/api/Probe", 200, "[]");

    // The refusal is logged when the address is first read, which happens inside get(), and only
    // that once. The capture must therefore exist before the first request.
    LogCapture log;
    ProbeRequest probe;
    QVERIFY(getAndWait(probe, "api/Probe"));
    QCOMPARE(probe.events, QStringList { "done" });
    QCOMPARE(m_peer->requests().size(), 1);  // the old https address stayed in use
    QVERIFY2(log.contains("refused: not an https address"), qPrintable(log.joined()));

    // Refused once, logged once.
    log.clear();
    // A second read of the same bad setting still returns the good address, but quietly.
    QCOMPARE(RestInterface::baseAddress(), m_peer->baseAddress());
    QVERIFY(!log.contains("refused"));
}

void TestRestInterface::itemGenerations()
{
    m_peer->answer("/wsDev/api/List", 200, R"(["a","b"])");
    // QPointer turns null when its object is deleted, so the test can ask about items that may be
    // gone. Raw pointers would dangle.
    QList<QPointer<QObject>> generations[4];
    {
        // The block ends the request object's life before the last loop, which checks what its
        // destruction did to the items.
        ProbeRequest probe;
        for (auto& generation : generations) {
            QVERIFY(getAndWait(probe, "api/List"));
            for (QObject* o : probe.getDataList())
                generation.append(o);
            // deleteLater() takes effect only when deferred deletes are delivered. Sending them by
            // hand makes sure that items released by this answer are gone before the checks.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        const auto alive = [](const QList<QPointer<QObject>>& list) {
            return std::all_of(list.begin(), list.end(), [](const QPointer<QObject>& p) { return !p.isNull(); });
        };
        const auto gone = [](const QList<QPointer<QObject>>& list) {
            return std::all_of(list.begin(), list.end(), [](const QPointer<QObject>& p) { return p.isNull(); });
        };
        // The third answer deleted the first generation, the fourth the second.
        QVERIFY(gone(generations[0]));
        QVERIFY(gone(generations[1]));
        QVERIFY(alive(generations[2]));
        QVERIFY(alive(generations[3]));
        // The two kept items are the third answer's: the fourth answer moved them from the current
        // list to the previous one.
        QCOMPARE(probe.previousGeneration().size(), 2);
        QCOMPARE(generations[3].first()->objectName(), QString("a"));
    }
    // The request object owns both generations.
    for (const auto& g : { generations[2], generations[3] }) {
        // No deferred deletes are sent after the block, so the items must have been deleted
        // directly along with the request.
        for (const auto& p : g)
            QVERIFY(p.isNull());
    }
}

void TestRestInterface::failuresKeepShownItems()
{
    // Items survive one further answer in any case, so a single error would prove little. If
    // errors counted as answers that replace the list, the second would delete these items.
    ProbeRequest probe;
    m_peer->answer("/wsDev/api/List", 200, R"(["a","b"])");
    QVERIFY(getAndWait(probe, "api/List"));
    QList<QPointer<QObject>> shown;
    for (QObject* o : probe.getDataList())
        shown.append(o);

    // Two error answers with a body in a row: the items on screen stay alive and listed.
    m_peer->answer("/wsDev/api/List", 401, R"({"Message":"denied"})");
    QVERIFY(getAndWait(probe, "api/List"));
    m_peer->answer("/wsDev/api/List", 500, R"({"Message":"boom"})");
    QVERIFY(getAndWait(probe, "api/List"));
    // Carries out deletions that may have been scheduled, so that an item about to go does not
    // pass as alive.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCOMPARE(probe.getDataList().size(), 2);
    // Alive is not enough: the same objects must also still be in the current list.
    for (const auto& p : shown) {
        QVERIFY(!p.isNull());
        QVERIFY(probe.getDataList().contains(p.data()));
    }
}

void TestRestInterface::secretsStayOutOfLogs_data()
{
    QTest::addColumn<QString>("requestClass");
    QTest::addColumn<QString>("relative");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("shown");  // must appear in the log

    // A pass code in the address of a failing request, whose error text quotes the address.
    QTest::newRow("pass code in a failed address")
        << "ProbeRequest" << "api/Device/Pairing?passphrase=" + RestInterface::encodeValue("codeSECRET4 &x") << 404
        << QByteArray(R"({"Message":"No pairing"})") << "passphrase=<redacted>";
    // A plain ProbeRequest is used, so the credentials must be hidden by their keys and not by the
    // class. DeviceId has to stay readable; the backslashes are there because the log quotes the
    // body.
    QTest::newRow("credentials in any answer")
        << "ProbeRequest" << "api/Any" << 401
        << QByteArray(R"({"access_token":"accSECRET2","DevicePassword":"pwSECRET3","DeviceId":"dev-7"})")
        << R"(\"DeviceId\":\"dev-7\")";
    // For this class the whole body is replaced by its length; the JSON text above is 48
    // characters long.
    QTest::newRow("token answer") << "Token" << "Token" << 200
                                  << QByteArray(R"({"access_token":"accSECRET5","expires_in":86400})")
                                  << "<withheld, 48 bytes>";
    QTest::newRow("pairing answer")
        << "Pairing" << "api/Device/Pairing?passphrase=1234" << 200
        << QByteArray(R"({"DeviceId":"dev-7","DeviceName":"nameSECRET6","DevicePassword":"pwSECRET7"})")
        << "<withheld,";
    // Names are withheld, but the number of records and their ids stay in the log, so an answer
    // can still be traced.
    QTest::newRow("patient list")
        << "PatientData" << "api/Patient?RoomNumber=R1" << 200
        << QByteArray(R"({"Patients":[{"Id":"p-1","Lastname":"MuellerSECRET","Firstname":"AnnaSECRET","RoomNumber":"R1","BedNumber":"2"},)"
                      R"({"Id":"p-2","Lastname":"SmithSECRET","Firstname":"BoSECRET","RoomNumber":"R1","BedNumber":"3"}]})")
        << "2 records, ids: p-1, p-2";
}

// Each value to be hidden carries the word SECRET, so one search over the whole log covers the
// token, the pass code, the passwords and the names. Percent-encoding leaves those letters as they
// are, so an encoded pass code would be found too.
void TestRestInterface::secretsStayOutOfLogs()
{
    QFETCH(QString, requestClass);
    QFETCH(QString, relative);
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, shown);

    Helper::getInstance()->setSetting("Hospital/AccessToken", QByteArray("tokSECRET1"), true);
    std::unique_ptr<ProbeRequest> request;
    if (requestClass == "Token")
        request.reset(new probe::Token);
    else if (requestClass == "Pairing")
        request.reset(new probe::Pairing);
    else if (requestClass == "PatientData")
        request.reset(new probe::PatientData);
    else
        request.reset(new ProbeRequest);

    // Routes are matched by path, so the query is cut off: "api/Patient?RoomNumber=R1" is
    // registered as "/wsDev/api/Patient".
    m_peer->answer("/wsDev/" + relative.section('?', 0, 0), status, body);
    LogCapture log("vk.HospitalRest.debug=true");
    QVERIFY(getAndWait(*request, relative));
    // Every row answers with a body, so a 401 gives two events, "authorize" and "failed", and the
    // other statuses give one.
    QCOMPARE(request->events.size(), 1 + (status == 401 ? 1 : 0));
    QCOMPARE(m_peer->requests().first().header("Authorization"), QByteArray("Bearer tokSECRET1"));  // it did travel

    const QString all = log.joined();
    // These two checks come first because an empty log would pass the search for SECRET without
    // proving anything.
    QVERIFY2(all.contains("Reply from server"), qPrintable(all));
    QVERIFY2(all.contains(shown), qPrintable(all));
    QVERIFY2(!all.contains("SECRET"), qPrintable(all));
}

// The .moc include below is needed because the Q_OBJECT classes are defined in this source file
// and not in a header.
VELKOR_TEST_GUILESS_MAIN(TestRestInterface)
#include "tst_restinterface.moc"
