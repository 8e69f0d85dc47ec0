#pragma once
// Every report of the bedside to the hospital web service (monitoring items, visit and presence
// events, medication applications) goes out through this one queue, one request at a time, in
// the order the reports were made: the service never sees an older state after a newer one.
//
// Each report keeps the body it was made with (its own time stamp). The service takes it with a
// 2xx answer; a 4xx answer other than 401, 408 and 429 means the service will never take it: it
// is dropped and reported as refused. Any other outcome (no connection, time-out, 401, 5xx) keeps
// it at the head of the queue, which is tried again after the retry interval
// ("Hospital/ReportRetryMs") or at once when the service is heard again (retryNow()).
//
// What must not be lost is on disk before it is sent (ReportStore: a snapshot and a journal of
// appended lines, removed when nothing waits): the reports a nurse made (visits, presences,
// medication) and alarm reports, synced to the device, at once; routine status reports once the
// service fails. A crash, a power cut or a restart during an outage thus loses none of them, and
// a report costs the same few bytes however long the outage lasts. Monitoring items that only
// repeat the state of the one before them are folded while they wait: every change of the state
// reaches the service, with the time it was made.

#include "ReportStore.h"
#include "RestInterface.h"

#include <QDateTime>
#include <QList>
#include <QPointer>
#include <QTimer>

class ReportOutbox : public RestInterface
{
    Q_OBJECT
public:
    enum Kind { MonitoringReport = 0, PresenceEvent = 1, VisitEvent = 2, MedicationApplication = 3 };
    Q_ENUM(Kind)

    static constexpr int kDefaultRetryMs = 15000;
    // The most reports kept; beyond it the oldest waiting routine status report goes first
    // (visits, presences, medication and alarm reports are never dropped).
    static constexpr int kMaxEntries = 2000;

    // `storeFile`: where waiting reports are kept (empty: nowhere); reports found there are
    // queued first, in their order.
    ReportOutbox(QObject* parent, QMutex* tokenRenewalMutex, const QString& storeFile);
    ~ReportOutbox() override;

    // Queues a report for the address below the base address (one of the report paths) and
    // sends it when it is its turn. Returns its id (0 for a path that is no report path).
    quint64 enqueue(Kind kind, const QString& path, const QJsonObject& body);

    // Reports not taken by the service yet (the one on its way included).
    int pendingCount() const { return entries.size(); }
    // True while the last attempt failed: the waiting reports are not sent.
    bool isFailing() const { return failing; }
    // What the screen says while reports wait that were delayed (their attempt, or one before
    // them, failed), e.g. "Not sent yet: 1 visit, 2 alarm reports"; empty once all of those went.
    QString pendingSummary() const;

    // The report paths below the base address.
    static bool isReportPath(const QString& path);

public slots:
    // Sends the head of the queue now unless a request is on its way.
    void retryNow();

signals:
    // The service took the report.
    void taken(quint64 id, int kind);
    // The service refused it for good (the report is dropped); `reason` names the answer;
    // `alarmReport`: a monitoring item that carries a raised alarm.
    void refused(quint64 id, int kind, QString reason, qint64 madeMs, bool alarmReport);
    // The report waits: its own attempt failed, or it was queued behind a failed one.
    void delayed(quint64 id, int kind);
    // pendingCount(), isFailing() or pendingSummary() changed.
    void pendingChanged();
    // The service answered (an answer with a body, whatever its status): a sign of life.
    void serviceAnswered();

protected:
    using RestInterface::parseServerResponse;
    void parseServerResponse(const QByteArray& body, int statusCode) override;

private:
    struct Entry
    {
        quint64 id = 0;
        // Its place in the order made, also across restarts (the store's order).
        quint64 seq = 0;
        Kind kind = MonitoringReport;
        QString path;
        QJsonObject body;
        qint64 madeMs = 0;
        // delayed() was emitted for it: it counts as not sent until the service takes it.
        bool delayed = false;
        // It is in the store.
        bool stored = false;
    };

    void sendHead();
    void finishHead(QNetworkReply* reply);
    void setFailing(bool value);
    // Drops a monitoring item waiting at the tail when it only repeats the one before it.
    void foldRepeatedTail();
    void enforceLimit();
    // The members of a monitoring item that the service keeps as state (not its times).
    static QString stateOf(const QJsonObject& body);
    static bool isAlarmReport(const Entry& entry);
    // A report that is on disk before it is sent, synced: one a nurse made, or an alarm report.
    static bool mustBeKept(const Entry& entry);
    // Puts the entry in the store (synced when it must be kept).
    void keep(Entry& entry);
    static ReportStore::Report storedForm(const Entry& entry);
    // Takes the entry at `index` out of the queue and, when it was stored, out of the store.
    Entry takeAt(int index);
    // The store after a change: emptied when no stored report is left, folded when its journal
    // outgrew it.
    void tidyStore();
    void load();
    int retryMs() const;

    QList<Entry> entries;
    quint64 nextId = 1;
    quint64 nextSeq = 1;
    QPointer<QNetworkReply> inFlight;
    bool failing = false;
    // The state of the last monitoring item the service took (what a waiting repetition repeats).
    QString lastTakenState;
    ReportStore store;
    QTimer retryTimer;
};
