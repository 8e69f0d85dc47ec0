// Helper's small stateless services: fixed-width and printable texts, folder creation, removal
// and copying, the host's network addresses, lock bookkeeping, waiting with events and the
// memory status parser.

#include "Helper.h"

#include "Diagnostics.h"
#include "Log/LoggingCategories.h"
#include "SessionRoots.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QNetworkInterface>
#include <QQueue>
#include <QTimer>

#include <climits>
#include <cmath>
#include <limits>

// Not recursive: code that runs while debugToFile holds it must not call debugToFile again.
QMutex Helper::fileLock;

QString Helper::fixedWidthString(const QString& text, quint16 width)
{
    // Cut first, then padded: with width 4, "abcdef" gives "abcd" and "ab" gives "ab" plus two
    // blanks.
    return text.left(width).leftJustified(width, QLatin1Char(' '));
}

QString Helper::debugCommMessage(const QByteArray& message)
{
    QByteArray out;
    out.reserve(message.size() + 8);
    // Doubling the backslash keeps the text unambiguous: a zero byte shows as \0, while a real
    // backslash followed by the digit 0 shows as \\0.
    for (const char c : message) {
        if (c == '\\')
            out.append("\\\\");
        else if (c == '\0')
            out.append("\\0");
        else
            out.append(c);
    }
    return QString::fromUtf8(out);
}

bool Helper::AssureDirectoryExists(const QString& path)
{
    if (!SessionRoots::allows(path, "creating a folder"))
        return false;
    // Act on exactly the path that was checked.
    const QString clean = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    QDir().mkpath(clean);
    // The folder test decides, not mkpath's result: a folder that was there already is a success,
    // a plain file of that name is not.
    return QFileInfo(clean).isDir();
}

bool Helper::DeleteDirectoryIfExists(const QString& path)
{
    // An empty path would name the working folder; the root is never ours to remove.
    const QString clean = path.trimmed().isEmpty() ? QString() : QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    // Tested on the cleaned path, so "/tmp/.." is caught as the root too.
    if (clean.isEmpty() || clean == QLatin1String("/")) {
        qDebug() << "Could not cleanup export Directory.";
        return false;
    }
    QDir dir(clean);
    if (!dir.exists())
        return true;
    // removeRecursively goes on past entries it cannot delete, so after false the folder may be
    // partly emptied.
    if (!dir.removeRecursively()) {
        qDebug() << "Could not cleanup export Directory.";
        return false;
    }
    return true;
}

void Helper::copyFolder(const QString& source, const QString& destination)
{
    QQueue<QPair<QString, QString>> pending;
    pending.enqueue(qMakePair(source, destination));
    while (!pending.isEmpty()) {
        const QPair<QString, QString> pair = pending.dequeue();
        const QDir sourceDir(pair.first);
        // Skips this pair only; folders already queued are still copied.
        if (!sourceDir.exists()) {
            qDebug().noquote() << " Source dir does not exist: " + pair.first;
            continue;
        }
        // QFile::copy creates no folders, so the target must exist before the files; this also
        // carries empty folders over.
        QDir().mkpath(pair.second);
        const QStringList files = sourceDir.entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Unsorted);
        for (const QString& name : files) {
            // A file that exists at the target stays as it is.
            QFile::copy(pair.first + QLatin1Char('/') + name, pair.second + QLatin1Char('/') + name);
        }
        // Without NoDotAndDotDot the "." entry would queue the same folder again without end.
        const QStringList folders = sourceDir.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Unsorted);
        for (const QString& name : folders)
            pending.enqueue(qMakePair(pair.first + QLatin1Char('/') + name, pair.second + QLatin1Char('/') + name));
    }
}

QStringList Helper::getIpAddresses()
{
    QStringList result;
    const QList<QHostAddress> addresses = QNetworkInterface::allAddresses();
    for (const QHostAddress& address : addresses) {
        if (address.protocol() == QAbstractSocket::IPv4Protocol && address != QHostAddress(QHostAddress::LocalHost))
            result.append(address.toString());
    }
    return result;
}

QStringList Helper::getMACAddresses()
{
    QStringList result;
    const QList<QNetworkInterface> interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface& iface : interfaces) {
        if (!(iface.flags() & QNetworkInterface::IsLoopBack))
            result.append(iface.hardwareAddress());
    }
    return result;
}

QStringList Helper::getInterfacesAndAddresses()
{
    const QStringList wanted = getIpAddresses();
    QStringList result;
    const QList<QNetworkInterface> interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface& iface : interfaces) {
        const QList<QNetworkAddressEntry> entries = iface.addressEntries();
        for (const QNetworkAddressEntry& entry : entries) {
            const QString ip = entry.ip().toString();
            // Matching against getIpAddresses() applies its filter here as well; an interface with
            // two IPv4 addresses gives two lines, each hardware address, tab, IP.
            for (const QString& address : wanted) {
                if (address == ip)
                    result.append(iface.hardwareAddress() + QLatin1Char('\t') + address);
            }
        }
    }
    return result;
}

void Helper::logLock(const QString& name)
{
    // operator[] starts an unknown name at (0, 0); a name whose two counts differ has locks and
    // unlocks that do not pair up.
    ++lockCreationCount[name].first;
}

void Helper::logUnLock(const QString& name)
{
    ++lockCreationCount[name].second;
}

void Helper::debugToFile(const QString& fileName, const QString& text)
{
    // Held to the end, so the folder check, its creation and the append of one line are not
    // interleaved with another caller's.
    QMutexLocker lock(&fileLock);
    // Only a plain file name, always inside the session's application log folder.
    const QString name = QFileInfo(fileName).fileName();
    const Helper* h = Helper::getInstance();
    // "../x/a.txt" was cut to "a.txt" and "x/" to nothing. Without a base path getAppLogPath()
    // would be the relative "ApplicationLog/", which lands in the working folder.
    if (name.isEmpty() || h->getBasePath().isEmpty())
        return;
    const QString folder = h->getAppLogPath();
    if (!QFileInfo(folder).isDir() && !AssureDirectoryExists(folder))
        return;
    QFile file(folder + name);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append)) {
        qCWarning(vkData).noquote() << "Could not open" << file.fileName() << ":" << file.errorString();
        return;
    }
    // The file is opened without the Text flag, so the line end is written as these two bytes on
    // every platform.
    file.write(text.toUtf8() + "\r\n");
}

// Slots run inside this call, so the caller's own objects may be changed or re-entered before it
// returns. Zero or negative secs returns at once without handling events.
void Helper::delayProcessEvents(int secs)
{
    // A local event loop sleeps while idle instead of spinning.
    QDeadlineTimer deadline(qint64(secs) * 1000);
    // Loops because one round may end early: coarse timers can fire ahead of time, and a single
    // timer holds at most INT_MAX ms. For 3000000 s the first round waits 2147483647 ms and the
    // next the remaining 852516353 ms.
    while (secs > 0 && !deadline.hasExpired()) {
        QEventLoop loop;
        QTimer::singleShot(int(qMin<qint64>(deadline.remainingTime(), INT_MAX)), &loop, &QEventLoop::quit);
        loop.exec(QEventLoop::AllEvents);
    }
}

int Helper::parseMemUsageLine(const char* line)
{
    return line ? Diagnostics::memUsageFromLine(QByteArray(line)) : 0;
}

int Helper::intervalSetting(const QString& key, int defaultMs, int minimumMs)
{
    // A default below the minimum is raised without a log entry: default 500 with minimum 1000
    // gives 1000.
    if (!getInstance()->settingExists(key))
        return qMax(defaultMs, minimumMs);
    const QVariant value = getInstance()->getSetting(key);
    bool ok = false;
    const double read = value.toDouble(&ok);
    // Stays 0 for text that is no number and for "nan" or "inf", so with a positive minimum these
    // take the clamp below.
    qint64 ms = 0;
    if (ok && std::isfinite(read))
        ms = read >= double(std::numeric_limits<int>::max()) ? std::numeric_limits<int>::max() : qint64(read);
    // Compares the truncated value: "999.9" with minimum 1000 counts as 999 and is raised.
    if (ms < minimumMs) {
        qWarning().noquote() << "Setting" << key << "value" << ('"' + value.toString() + '"')
                             << "is not an interval of at least" << minimumMs << "ms; using" << minimumMs << "ms";
        return minimumMs;
    }
    return int(ms);
}
