/*
 * Persists the waiting reports as a JSON snapshot plus a journal of one-line changes. load() reads
 * the snapshot, replays the journal over it in a map keyed by seq and, where needed, folds the
 * result into a fresh snapshot. add() and remove() both end in append(), which touches only the
 * journal; compact() and clear() are what make it go away again. load() has to run before the
 * first append, since it is what clears a cut-off last line. Write failures are logged here and
 * not returned to the caller.
 */
#include "ReportStore.h"

#include "SafeSaveFile.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMap>

#include <unistd.h>

namespace {

constexpr int kReportStoreVersion = 1;
// Neither file is read when larger: the queue keeps some thousand reports of a few hundred bytes.
constexpr qint64 kMaxReportFileBytes = 64 * 1024 * 1024;
// The journal is folded into the snapshot once it is larger than the snapshot and than this.
constexpr qint64 kMinReportJournalBytes = 64 * 1024;

QJsonObject reportStoreObject(const ReportStore::Report& report)
{
    // JSON numbers are doubles, exact for whole numbers up to 2^53; readStoredReport() refuses a
    // seq above that.
    return QJsonObject { { QStringLiteral("seq"), double(report.seq) },
                         { QStringLiteral("kind"), report.kind },
                         { QStringLiteral("path"), report.path },
                         { QStringLiteral("made"), double(report.madeMs) },
                         { QStringLiteral("body"), report.body } };
}

// A report of either file; false when a member is missing or of the wrong type. A report
// without "seq" (an earlier version's snapshot) gets 0.
bool readStoredReport(const QJsonObject& object, ReportStore::Report* report)
{
    const QJsonValue kind = object.value(QStringLiteral("kind"));
    const QJsonValue body = object.value(QStringLiteral("body"));
    if (!kind.isDouble() || !body.isObject() || !object.value(QStringLiteral("path")).isString())
        return false;
    // A missing or non-numeric seq becomes 0, which the two readers treat differently: the
    // snapshot numbers such a report by position, the journal rejects it.
    const double seq = object.value(QStringLiteral("seq")).toDouble(0);
    if (seq < 0 || seq > 9007199254740992.0)
        return false;
    report->seq = quint64(seq);
    // A number that is not whole, such as 1.5, becomes -1 and is left for the validator to judge.
    report->kind = kind.toInt(-1);
    report->path = object.value(QStringLiteral("path")).toString();
    report->madeMs = qint64(object.value(QStringLiteral("made")).toDouble());
    report->body = body.toObject();
    return true;
}

// `ok` tells an empty file from one that is too large or cannot be opened; all of them return no
// bytes.
QByteArray readReportFile(const QString& name, bool* ok)
{
    QFile file(name);
    *ok = file.size() <= kMaxReportFileBytes && file.open(QIODevice::ReadOnly);
    return *ok ? file.readAll() : QByteArray();
}

} // namespace

ReportStore::ReportStore(const QString& snapshotFile)
    : snapshotFile(snapshotFile)
{
    if (snapshotFile.isEmpty())
        return;
    const QFileInfo info(snapshotFile);
    // "HospitalReports.json" gives "HospitalReports.journal"; a name with another suffix keeps it,
    // so "queue.dat" gives "queue.dat.journal".
    journal = info.absolutePath() + QLatin1Char('/')
        + (info.suffix() == QLatin1String("json") ? info.completeBaseName() : info.fileName())
        + QStringLiteral(".journal");
}

QList<ReportStore::Report> ReportStore::load(const Validator& valid)
{
    if (!isEnabled())
        return {};
    // The temporary file of a save that was cut off (power loss) is no record.
    SafeSaveFile::removeLeftovers(QFileInfo(snapshotFile).absolutePath(), QFileInfo(snapshotFile).suffix());
    // The map sorts by seq, so the returned list is in the order made, whatever the order in the
    // files.
    QMap<quint64, Report> reports;
    // Anything read that the snapshot does not hold as it is: both files are folded anew.
    bool rewrite = false;

    if (QFile::exists(snapshotFile)) {
        bool ok = false;
        const QByteArray bytes = readReportFile(snapshotFile, &ok);
        QJsonObject root;
        if (ok) {
            QJsonParseError error;
            const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
            root = document.object();
            ok = error.error == QJsonParseError::NoError && document.isObject()
                && root.value(QStringLiteral("version")).toInt() == kReportStoreVersion
                && root.value(QStringLiteral("reports")).isArray();
        }
        // Filled apart from `reports`, so that a bad element halfway through leaves nothing of the
        // snapshot behind.
        QMap<quint64, Report> read;
        const QJsonArray array = root.value(QStringLiteral("reports")).toArray();
        for (int i = 0; ok && i < array.size(); ++i) {
            Report report;
            // The validator runs before a missing seq is filled in, so it can see 0 there.
            ok = readStoredReport(array.at(i).toObject(), &report) && valid(report);
            if (report.seq == 0) {
                // Written by an earlier version: its order is the order made.
                report.seq = quint64(i) + 1;
                rewrite = true;
            }
            // remove() names a report by its seq alone, so a seq that occurs twice fails the whole
            // snapshot.
            ok = ok && !read.contains(report.seq);
            read.insert(report.seq, report);
        }
        if (ok) {
            reports = read;
            snapshotBytes = bytes.size();
        } else {
            // Moved away before the folding below, which would replace or delete it.
            keepAside(snapshotFile);
            snapshotBytes = 0;
        }
    }

    if (QFile::exists(journal)) {
        rewrite = true;
        bool ok = false;
        const QByteArray bytes = readReportFile(journal, &ok);
        // A journal that ends in a line end yields an empty last element: "a\nb\n" gives "a", "b"
        // and "". Only a line without its end can therefore be non-empty at the last index.
        const QList<QByteArray> lines = bytes.split('\n');
        bool damaged = !ok;
        for (int i = 0; ok && i < lines.size(); ++i) {
            if (lines.at(i).trimmed().isEmpty())
                continue;
            QJsonParseError error;
            const QJsonObject object = QJsonDocument::fromJson(lines.at(i), &error).object();
            Report report;
            const bool gone = object.contains(QStringLiteral("gone"));
            if (error.error != QJsonParseError::NoError || (!gone && !(readStoredReport(object, &report) && valid(report)))
                || (!gone && report.seq == 0)) {
                // The last line without its line end was cut off as it was written: nothing was
                // lost that had been kept. Anything else is damage.
                if (i != lines.size() - 1)
                    damaged = true;
                // Reading goes on after a bad line, so the sound lines behind it still count.
                continue;
            }
            // Replaying lines the snapshot already includes is harmless. With 2 in the snapshot
            // and the lines add 1, add 2, gone 1, report 1 is inserted, 2 is skipped and 1 is
            // removed again, which leaves 2.
            if (gone)
                reports.remove(quint64(object.value(QStringLiteral("gone")).toDouble()));
            else if (!reports.contains(report.seq))
                reports.insert(report.seq, report);
        }
        if (damaged)
            keepAside(journal);
    }

    const QList<Report> list = reports.values();
    if (rewrite) {
        if (list.isEmpty())
            clear();
        else
            compact(list);
    }
    return list;
}

void ReportStore::add(const Report& report, bool sync)
{
    if (!isEnabled())
        return;
    // The compact form matters: it puts the object on one line, and line breaks inside strings are
    // escaped, so '\n' ends exactly one record.
    if (!append(QJsonDocument(reportStoreObject(report)).toJson(QJsonDocument::Compact) + '\n', sync))
        qWarning().noquote() << "A report waiting for the service could not be saved to" << journal;
}

void ReportStore::remove(quint64 seq)
{
    if (!isEnabled())
        return;
    // Not synced: if a power cut loses this line, the report is merely loaded again at the next
    // start.
    append(QJsonDocument(QJsonObject { { QStringLiteral("gone"), double(seq) } }).toJson(QJsonDocument::Compact)
               + '\n',
           false);
}

bool ReportStore::append(const QByteArray& line, bool sync)
{
    QDir().mkpath(QFileInfo(journal).absolutePath());
    QFile file(journal);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append)) {
        qWarning().noquote() << "The report journal" << journal << "cannot be opened:" << file.errorString();
        return false;
    }
    const qint64 before = file.size();
    // flush() hands Qt's buffer to the system, which is enough to survive a crash of the process;
    // only fdatasync() below makes the line survive a power cut.
    bool ok = file.write(line) == line.size() && file.flush();
    if (ok && sync)
        ok = ::fdatasync(file.handle()) == 0;
    if (!ok) {
        // A part of the line would join the next one: the journal ends where it did.
        file.resize(before);
        qWarning().noquote() << "The report journal" << journal << "could not be written:" << file.errorString();
        return false;
    }
    // Counted from the file's real size, so it is right even when the journal existed before this
    // run.
    journalBytes = before + line.size();
    return true;
}

bool ReportStore::wantsCompaction() const
{
    // With a 10 KB snapshot the limit is 64 KB, with a 200 KB one it is 200 KB: a large queue is
    // rewritten only after about as many bytes were appended.
    return isEnabled() && journalBytes > qMax(kMinReportJournalBytes, snapshotBytes);
}

// `reports` must hold every report still to be kept, because whatever is left out disappears with
// the journal.
void ReportStore::compact(const QList<Report>& reports)
{
    if (!isEnabled())
        return;
    QJsonArray array;
    for (const Report& report : reports)
        array.append(reportStoreObject(report));
    const QJsonObject root { { QStringLiteral("version"), kReportStoreVersion }, { QStringLiteral("reports"), array } };
    const QByteArray bytes = QJsonDocument(root).toJson(QJsonDocument::Compact);
    QDir().mkpath(QFileInfo(snapshotFile).absolutePath());
    SafeSaveFile file(snapshotFile);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commitChecked()) {
        qWarning().noquote() << "The waiting reports could not be saved to" << snapshotFile << ":" << file.errorString();
        return;
    }
    snapshotBytes = bytes.size();
    // Only after the snapshot is committed: a crash in between leaves both files, which load() can
    // replay, while the reverse order could lose the journal's reports.
    if (QFile::exists(journal) && !QFile::remove(journal))
        qWarning().noquote() << "The report journal could not be removed:" << journal;
    journalBytes = 0;
}

void ReportStore::clear()
{
    if (!isEnabled())
        return;
    // The snapshot goes first. If only the journal is left after a crash, its "gone" lines still
    // cancel its additions; a snapshot left alone would bring sent reports back.
    for (const QString& file : { snapshotFile, journal }) {
        if (QFile::exists(file) && !QFile::remove(file))
            qWarning().noquote() << "The sent reports' file could not be removed:" << file;
    }
    snapshotBytes = 0;
    journalBytes = 0;
}

void ReportStore::keepAside(const QString& file)
{
    // Kept for a person to read, never written over: an earlier copy keeps its name.
    QString aside = file + QStringLiteral(".damaged");
    // Takes the first free name: ".damaged", then ".damaged.2", ".damaged.3" and so on.
    for (int n = 2; QFile::exists(aside); ++n)
        aside = file + QStringLiteral(".damaged.%1").arg(n);
    if (!QFile::rename(file, aside))
        qWarning().noquote() << "The damaged file" << file << "could not be kept aside as" << aside;
    qWarning().noquote() << "The waiting reports in" << file << "cannot be read; the file is kept as" << aside;
}
