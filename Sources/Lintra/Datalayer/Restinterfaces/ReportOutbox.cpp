/*
 * Queues reports and sends them one at a time, oldest first, trying the first one until the
 * service takes it or refuses it for good. enqueue() appends an entry, stores it if needed, thins
 * out repeated status reports and calls sendHead(); finishHead() then removes the head and sends
 * the next, or keeps it and starts the retry timer. While inFlight is set, the first entry must
 * stay in place, because the answer is applied to it. The failing flag decides whether new entries
 * are stored at once and announced as delayed.
 */
#include "ReportOutbox.h"

#include "Log/LoggingCategories.h"

#include <QDebug>
#include <QJsonDocument>

#include <algorithm>

namespace {

const char* const kRetryKey = "Hospital/ReportRetryMs";

// The closed list of addresses a queued report may go to, checked for new reports and for those
// read back from the store.
const QStringList& reportPaths()
{
    static const QStringList paths { QStringLiteral("api/MonitoringItem"),
                                     QStringLiteral("api/EventActions/bluetooth"),
                                     QStringLiteral("api/EventActions/alert"),
                                     QStringLiteral("api/EventActions/repositioning"),
                                     QStringLiteral("api/EventActions/nurseact"),
                                     QStringLiteral("api/Medication/apply") };
    return paths;
}

// A 4xx answer the service gives to a report it will never take; 401 (token), 408 and 429 (try
// later) are passing.
bool refusedForGood(int status)
{
    // For example 400 and 404 end a report, while 401, 429 and 503 leave it waiting. Status 0, no
    // HTTP answer at all, is no refusal either.
    return status >= 400 && status < 500 && status != 401 && status != 408 && status != 429;
}

// `one` and `many` are marked with QT_TRANSLATE_NOOP("ReportOutbox", ...).
QString counted(int n, const char* one, const char* many)
{
    // The singular text already contains its number; the plural one has a place for n.
    return n == 1 ? ReportOutbox::tr(one) : ReportOutbox::tr(many).arg(n);
}

} // namespace

ReportOutbox::ReportOutbox(QObject* parent, QMutex* tokenRenewalMutex, const QString& storeFile)
    : RestInterface(parent, tokenRenewalMutex)
    , store(storeFile)
{
    retryTimer.setSingleShot(true);
    connect(&retryTimer, &QTimer::timeout, this, &ReportOutbox::retryNow);
    load();
    if (!entries.isEmpty()) {
        // Reports of an earlier run that the service never took: shown as not sent until it does.
        failing = true;
        // Left to the event loop, so the code that creates the outbox can connect to its signals
        // before the first answer arrives.
        QTimer::singleShot(0, this, &ReportOutbox::retryNow);
    }
}

ReportOutbox::~ReportOutbox()
{
    // From here on no answer may reach finishHead(), which would change the queue while it is
    // being saved.
    if (inFlight)
        inFlight->disconnect(this);
    // What waits goes to the next run; a single status report on its way while the service
    // answers is the usual case and not kept.
    for (int i = 0; i < entries.size(); ++i) {
        // With two unstored status reports, the first on its way and the service answering, only
        // the second is written.
        if (!entries.at(i).stored && !(i == 0 && inFlight && !failing))
            keep(entries[i]);
    }
    tidyStore();
}

bool ReportOutbox::isReportPath(const QString& path)
{
    return reportPaths().contains(path);
}

int ReportOutbox::retryMs() const
{
    bool ok = false;
    // Text that is no number, zero and negative values give the default; an interval of 0 would
    // repeat a failing post without a pause.
    const int ms = settingOr(QLatin1String(kRetryKey), kDefaultRetryMs).toInt(&ok);
    return ok && ms > 0 ? ms : kDefaultRetryMs;
}

// Returns the id that the signals carry for this report, or 0 if it was dropped. While the service
// fails, delayed() is emitted before this returns, so a listener can see the id earlier than the
// caller.
quint64 ReportOutbox::enqueue(Kind kind, const QString& path, const QJsonObject& body)
{
    if (!isReportPath(path)) {
        qWarning().noquote() << "Report to" << path << "dropped: no report address.";
        return 0;
    }
    Entry entry;
    entry.id = nextId++;
    entry.kind = kind;
    entry.path = path;
    entry.body = body;
    // A body without the stamp reads as 0, and the time of queuing is used instead.
    entry.madeMs = qint64(body.value(QLatin1String("UnixTimestamp")).toDouble());
    if (entry.madeMs <= 0)
        entry.madeMs = nowMs();
    // The id is handed out anew in every run; seq names the record in the store and is kept across
    // runs.
    entry.seq = nextSeq++;
    entry.delayed = failing;
    entries.append(entry);
    // On disk before it is sent: what a nurse made and alarm reports always, the rest while the
    // service fails.
    if (failing || mustBeKept(entry))
        keep(entries.last());
    if (kind == MonitoringReport)
        foldRepeatedTail();
    // Runs after the folding, so repeated items go before others are dropped. tidyStore() follows
    // both because each may remove stored entries.
    enforceLimit();
    tidyStore();
    if (failing)
        emit delayed(entry.id, kind);
    emit pendingChanged();
    // Also while failing: a new report is a fresh try of the head, so the queue moves as soon as
    // the service is back.
    sendHead();
    return entry.id;
}

void ReportOutbox::retryNow()
{
    sendHead();
}

// Does nothing during a running post, which keeps the reports in the order made; finishHead()
// carries on from there.
void ReportOutbox::sendHead()
{
    if (inFlight || entries.isEmpty())
        return;
    // This try replaces the planned one; a failure starts the timer again.
    retryTimer.stop();
    const Entry& head = entries.first();
    RestApiAddress = baseAddress() + head.path;
    qCDebug(vkHospitalRest).noquote() << "Report post to" << head.path << ":"
                                      << QString::fromUtf8(QJsonDocument(head.body).toJson(QJsonDocument::Compact));
    QNetworkReply* reply = postJson(head.body);
    inFlight = reply;
    // Connected after the base's answer processing, which has run when this is called.
    connect(reply, &QNetworkReply::finished, this, [this, reply]() { finishHead(reply); });
}

void ReportOutbox::finishHead(QNetworkReply* reply)
{
    if (reply != inFlight)
        return;
    // Cleared before the signals below: a slot that enqueues a report can then start the next
    // post, and the later sendHead() finds it running and returns.
    inFlight = nullptr;
    if (entries.isEmpty())
        return;
    // Without an HTTP answer the attribute is invalid and reads as 0, so the report counts as
    // neither taken nor refused and waits.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const bool takenByService = status >= 200 && status <= 299 && reply->error() == QNetworkReply::NoError;
    if (takenByService || refusedForGood(status)) {
        // Out of the queue before the signals are emitted, so that their slots already see it
        // without this report.
        const Entry done = takeAt(0);
        if (takenByService) {
            // Remembered for foldRepeatedTail(), which compares with it when no earlier monitoring
            // item is waiting.
            if (done.kind == MonitoringReport)
                lastTakenState = stateOf(done.body);
            emit taken(done.id, done.kind);
        } else {
            qWarning().noquote() << "The service refused the report to" << done.path << "made at"
                                 << QDateTime::fromMSecsSinceEpoch(done.madeMs).toString(Qt::ISODate)
                                 << "with HTTP status" << status << ": it is not recorded.";
            emit refused(done.id, done.kind, QStringLiteral("HTTP %1").arg(status), done.madeMs, isAlarmReport(done));
        }
        // A refusal ends the failing state too, since the service did answer. Entries behind keep
        // their delayed mark until they leave the queue, so pendingSummary() still counts them.
        setFailing(false);
        tidyStore();
        emit pendingChanged();
        // After an outage the queue empties answer by answer, without waiting for the timer in
        // between.
        sendHead();
        return;
    }

    // Not taken: the head stays first and everything behind it waits.
    const bool wasFailing = failing;
    setFailing(true);
    if (!wasFailing)
        qWarning().noquote() << "The hospital service did not take a report (" + QString::number(status) + ", "
                + reply->errorString() + "):" << entries.size() << "report(s) wait.";
    // The first failure sends all waiting entries to the store, status reports included. The two
    // marks keep later failures from storing or announcing an entry again.
    for (Entry& entry : entries) {
        if (!entry.stored)
            keep(entry);
        if (!entry.delayed) {
            entry.delayed = true;
            emit delayed(entry.id, entry.kind);
        }
    }
    tidyStore();
    emit pendingChanged();
    retryTimer.start(retryMs());
}

void ReportOutbox::setFailing(bool value)
{
    if (failing == value)
        return;
    failing = value;
    emit pendingChanged();
}

// The signal follows whatever the status; Monitoring takes it as proof that the service is
// reachable.
void ReportOutbox::parseServerResponse(const QByteArray& body, int statusCode)
{
    RestInterface::parseServerResponse(body, statusCode);
    emit serviceAnswered();
}

// Reduces a monitoring item to the part that counts as its state. The time stamp, the running
// "Call" times and readings such as "Mass" are left out, so two items differing only in these give
// the same text. "UserInput" stays in, so a report with a confirmation differs from one without.
QString ReportOutbox::stateOf(const QJsonObject& body)
{
    QJsonObject state;
    for (const char* member : { "PatientId", "MonitoringDeviceId", "NurseId", "Location", "System" })
        state.insert(QLatin1String(member), body.value(QLatin1String(member)));
    for (const char* group : { "BedExit", "Mobility" }) {
        QJsonObject alarm = body.value(QLatin1String(group)).toObject();
        alarm.remove(QStringLiteral("Call"));
        state.insert(QLatin1String(group), alarm);
    }
    const QJsonObject measures = body.value(QStringLiteral("Measures")).toObject();
    state.insert(QStringLiteral("ControlSignal"), measures.value(QStringLiteral("ControlSignal")));
    state.insert(QStringLiteral("RelevantMovement"), measures.value(QStringLiteral("RelevantMovement")));
    return QString::fromUtf8(QJsonDocument(state).toJson(QJsonDocument::Compact));
}

bool ReportOutbox::mustBeKept(const Entry& entry)
{
    return entry.kind != MonitoringReport || isAlarmReport(entry);
}

bool ReportOutbox::isAlarmReport(const Entry& entry)
{
    if (entry.kind != MonitoringReport)
        return false;
    // "Alert" is a number for the bed exit and a boolean for mobility, as Monitoring builds them.
    // QJsonValue does not convert between the two, so each needs its own reader: toInt() on true
    // would give 0.
    const QJsonObject bedExit = entry.body.value(QStringLiteral("BedExit")).toObject();
    const QJsonObject mobility = entry.body.value(QStringLiteral("Mobility")).toObject();
    return bedExit.value(QStringLiteral("Alert")).toInt() != 0 || mobility.value(QStringLiteral("Alert")).toBool();
}

// Keeps the first and the latest item of an unchanged stretch. With A1 and A2 waiting in the same
// state, a new A3 removes A2; if A2 had brought a new state, it would stay. The new item itself is
// not compared.
void ReportOutbox::foldRepeatedTail()
{
    // entries: ... before ... tail, new. The tail goes when it is a waiting monitoring item that
    // repeats the state of the monitoring item before it (or of the last one taken).
    const int tail = entries.size() - 2;
    // A head on its way is left alone, because finishHead() removes the first entry when the
    // answer comes.
    if (tail < 0 || entries.at(tail).kind != MonitoringReport || (tail == 0 && inFlight))
        return;
    QString before = lastTakenState;
    for (int i = tail - 1; i >= 0; --i) {
        if (entries.at(i).kind == MonitoringReport) {
            before = stateOf(entries.at(i).body);
            break;
        }
    }
    // An empty text means that there is nothing to compare with, so the tail stays.
    if (!before.isEmpty() && stateOf(entries.at(tail).body) == before)
        takeAt(tail);
}

void ReportOutbox::enforceLimit()
{
    while (entries.size() > kMaxEntries) {
        int oldest = -1;
        // Passes over a head on its way and the newest entry. Only status reports without an alarm
        // qualify, so the queue can stay longer than kMaxEntries when it holds none of them.
        for (int i = inFlight ? 1 : 0; i < entries.size() - 1 && oldest < 0; ++i) {
            if (entries.at(i).kind == MonitoringReport && !isAlarmReport(entries.at(i)))
                oldest = i;
        }
        if (oldest < 0)
            return; // visits, presences, medication and alarm reports are never dropped
        qWarning().noquote() << "Report queue full: the monitoring item made at"
                             << QDateTime::fromMSecsSinceEpoch(entries.at(oldest).madeMs).toString(Qt::ISODate)
                             << "is dropped.";
        takeAt(oldest);
    }
}

// Entries leave the queue through here, so that memory and store agree; a record left behind would
// be sent again after a restart.
ReportOutbox::Entry ReportOutbox::takeAt(int index)
{
    const Entry entry = entries.takeAt(index);
    if (entry.stored)
        store.remove(entry.seq);
    return entry;
}

// Counts delayed entries only, so a report on its first try does not show, and returns an empty
// text when there are none. Two visits and one alarm report give "Not sent yet: 2 visits, 1 alarm
// report" before translation.
QString ReportOutbox::pendingSummary() const
{
    int visits = 0, medications = 0, alarms = 0, presences = 0, states = 0;
    for (const Entry& entry : entries) {
        if (!entry.delayed)
            continue;
        switch (entry.kind) {
        case VisitEvent: ++visits; break;
        case MedicationApplication: ++medications; break;
        case PresenceEvent: ++presences; break;
        case MonitoringReport: isAlarmReport(entry) ? ++alarms : ++states; break;
        }
    }
    QStringList parts;
    if (visits + medications + alarms + presences + states == 0)
        return QString();
    if (visits)
        parts << counted(visits, QT_TRANSLATE_NOOP("ReportOutbox", "1 visit"),
                         QT_TRANSLATE_NOOP("ReportOutbox", "%1 visits"));
    if (medications)
        parts << counted(medications, QT_TRANSLATE_NOOP("ReportOutbox", "1 medication"),
                         QT_TRANSLATE_NOOP("ReportOutbox", "%1 medications"));
    if (alarms)
        parts << counted(alarms, QT_TRANSLATE_NOOP("ReportOutbox", "1 alarm report"),
                         QT_TRANSLATE_NOOP("ReportOutbox", "%1 alarm reports"));
    if (presences)
        parts << counted(presences, QT_TRANSLATE_NOOP("ReportOutbox", "1 nurse presence"),
                         QT_TRANSLATE_NOOP("ReportOutbox", "%1 nurse presences"));
    if (states)
        parts << counted(states, QT_TRANSLATE_NOOP("ReportOutbox", "1 status report"),
                         QT_TRANSLATE_NOOP("ReportOutbox", "%1 status reports"));
    return tr("Not sent yet: %1").arg(parts.join(QStringLiteral(", ")));
}

// ---- the stored queue ----

ReportStore::Report ReportOutbox::storedForm(const Entry& entry)
{
    // The id and the delayed mark are not written: load() assigns a new id and marks what it reads
    // as delayed.
    ReportStore::Report report;
    report.seq = entry.seq;
    report.kind = int(entry.kind);
    report.path = entry.path;
    report.madeMs = entry.madeMs;
    report.body = entry.body;
    return report;
}

// Expects an entry that is not stored yet. With the store disabled the mark stays false and the
// entry lives in memory only.
void ReportOutbox::keep(Entry& entry)
{
    if (!store.isEnabled())
        return;
    store.add(storedForm(entry), mustBeKept(entry));
    entry.stored = true;
}

void ReportOutbox::tidyStore()
{
    if (!store.isEnabled())
        return;
    // Also true for an empty queue: with no live record left, the store is emptied instead of
    // compacted.
    if (std::none_of(entries.cbegin(), entries.cend(), [](const Entry& e) { return e.stored; })) {
        store.clear();
        return;
    }
    if (!store.wantsCompaction())
        return;
    // Rewritten from the entries in memory, in queue order, so records of reports already gone
    // drop out.
    QList<ReportStore::Report> stored;
    for (const Entry& entry : qAsConst(entries)) {
        if (entry.stored)
            stored.append(storedForm(entry));
    }
    store.compact(stored);
}

void ReportOutbox::load()
{
    // The filter turns away kinds outside the enum and unknown paths; the cast to Kind below
    // relies on it.
    const QList<ReportStore::Report> reports = store.load([](const ReportStore::Report& report) {
        return report.kind >= MonitoringReport && report.kind <= MedicationApplication && isReportPath(report.path);
    });
    for (const ReportStore::Report& report : reports) {
        Entry entry;
        entry.id = nextId++;
        entry.seq = report.seq;
        entry.kind = Kind(report.kind);
        entry.path = report.path;
        entry.madeMs = report.madeMs;
        entry.body = report.body;
        entry.delayed = true;
        entry.stored = true;
        entries.append(entry);
        // Stored numbers 4 and 7 make the next one at least 8. A number used twice would let
        // takeAt() remove the wrong record.
        nextSeq = qMax(nextSeq, report.seq + 1);
    }
    if (!entries.isEmpty())
        qInfo().noquote() << entries.size() << "report(s) of an earlier run wait to be sent.";
}
