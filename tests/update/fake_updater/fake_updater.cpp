// A stand-in for the separate updater program that host-software updates ship. It attaches to
// the host's segment "HostToUpdater", writes the bytes it found there (hex, one line) to the
// report file named in VELKOR_FAKE_UPDATER_REPORT, and answers through "UpdaterToHost": online at
// once, asking the host to quit after VELKOR_FAKE_UPDATER_SHUTDOWN_AFTER_MS (never when negative),
// and, as the updater does (it goes on with the paths in the host's record), only once it has
// read the host's record.
// It ends when "<report>.stop" exists or after 60 s. A segment that holds no record yet (the
// host creates it, then writes it) is read again at the next tick. Its records are built byte by byte here from
// the record layout (count, then key, variant type, null flag, value, keys descending).

#include <QByteArray>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QSaveFile>
#include <QSharedMemory>
#include <QTimer>

namespace {
QByteArray updaterRecord(bool online, bool shutdown)
{
    QByteArray r = QByteArray::fromHex("00000002");
    r += QByteArray::fromHex("0003") + QByteArray::fromHex("0000000100") + QByteArray(1, shutdown ? 1 : 0);
    r += QByteArray::fromHex("0002") + QByteArray::fromHex("0000000100") + QByteArray(1, online ? 1 : 0);
    return r;
}
}

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QString report = qEnvironmentVariable("VELKOR_FAKE_UPDATER_REPORT");
    const int shutdownAfterMs = qEnvironmentVariableIsSet("VELKOR_FAKE_UPDATER_SHUTDOWN_AFTER_MS")
        ? qEnvironmentVariableIntValue("VELKOR_FAKE_UPDATER_SHUTDOWN_AFTER_MS")
        : 0;
    QSharedMemory hostSegment(QStringLiteral("HostToUpdater"));
    QSharedMemory ownSegment(QStringLiteral("UpdaterToHost"));
    QElapsedTimer online;
    bool reported = false;
    bool shutdownWritten = false;

    const auto writeOwn = [&](bool shutdown) {
        const QByteArray record = updaterRecord(true, shutdown);
        if (!ownSegment.isAttached() && !ownSegment.create(record.size()) && !ownSegment.attach())
            return false;
        ownSegment.lock();
        memcpy(ownSegment.data(), record.constData(), size_t(qMin(record.size(), ownSegment.size())));
        ownSegment.unlock();
        return true;
    };

    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        if (QFile::exists(report + ".stop") || (online.isValid() && online.elapsed() > 60000))
            app.quit();
        if (!reported && hostSegment.attach(QSharedMemory::ReadOnly)) {
            hostSegment.lock();
            const QByteArray bytes(static_cast<const char*>(hostSegment.constData()), hostSegment.size());
            hostSegment.unlock();
            hostSegment.detach();
            // The host creates its segment before it writes its record into it: a segment whose
            // record count is still 0 holds no record yet, and is read again at the next tick.
            const bool written = bytes.size() >= 4 && bytes.left(4) != QByteArray(4, '\0');
            QSaveFile f(report);
            if (written && f.open(QIODevice::WriteOnly)) {
                f.write(bytes.toHex() + "\n");
                reported = f.commit();
            }
        }
        if (!online.isValid()) {
            if (writeOwn(false))
                online.start();
            return;
        }
        const bool due = shutdownAfterMs >= 0 ? online.elapsed() >= shutdownAfterMs : QFile::exists(report + ".quit");
        if (!shutdownWritten && reported && due)
            shutdownWritten = writeOwn(true);
    });
    tick.start(50);
    return app.exec();
}
