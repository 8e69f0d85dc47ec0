#pragma once
// Where the report queue (ReportOutbox) keeps its reports between runs: a snapshot of the whole
// queue and a journal of the changes since it, so that a report costs one appended line, not a
// rewrite of the queue, however long the service stays away.
//
// The snapshot ("HospitalReports.json") keeps the format of the earlier versions,
//   {"version": 1, "reports": [{"kind", "path", "made", "body", "seq"}, ...]}
// where "seq" (the report's place in the order made) is new; a snapshot without it is read in
// its order. The journal beside it ("HospitalReports.journal") holds one JSON object a line: a
// report added ({"seq", "kind", "path", "made", "body"}) or one gone ({"gone": seq}). The journal
// is folded into a new snapshot (written through the safe save) once it outgrows the snapshot,
// so the bytes written per report stay bounded. A line cut off by a power loss is skipped.
// A snapshot that cannot be read is kept aside (".damaged", never written over) and not used;
// the journal's lines that cannot be read are skipped and the journal kept aside the same way.

#include <QJsonObject>
#include <QList>
#include <QString>

#include <functional>

class ReportStore
{
public:
    struct Report
    {
        quint64 seq = 0;
        int kind = 0;
        QString path;
        qint64 madeMs = 0;
        QJsonObject body;
    };
    // Whether a report read from the files may be queued.
    using Validator = std::function<bool(const Report&)>;

    // `snapshotFile`: empty keeps nothing. The journal lies beside it.
    explicit ReportStore(const QString& snapshotFile);

    bool isEnabled() const { return !snapshotFile.isEmpty(); }
    QString journalFile() const { return journal; }

    // The reports of the files, in the order made (by seq). A snapshot that fails `valid` in any
    // report, or cannot be read, is kept aside and contributes nothing; a journal line that fails
    // is skipped. What was read is folded into one snapshot (or both files go when none is left),
    // so that appending never follows a cut-off line.
    QList<Report> load(const Validator& valid);

    // Appends a report; with `sync` it is on the device when this returns.
    void add(const Report& report, bool sync);
    // Notes that a report added before is gone (taken, refused, folded or dropped).
    void remove(quint64 seq);
    // The journal has outgrown the snapshot: time for compact().
    bool wantsCompaction() const;
    // Writes `reports` as the snapshot (synced) and empties the journal. When the snapshot
    // cannot be written, the journal stays as it is.
    void compact(const QList<Report>& reports);
    // No report is kept: both files go.
    void clear();

private:
    bool append(const QByteArray& line, bool sync);
    void keepAside(const QString& file);

    QString snapshotFile;
    QString journal;
    qint64 journalBytes = 0;
    qint64 snapshotBytes = 0;
};
