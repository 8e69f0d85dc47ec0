#include "TemporarySysfs.h"

#include <QDir>
#include <QFile>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace VelkorTest {

namespace {
QString readFile(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromLatin1(f.readAll());
}

void writeFile(const QString& path, const QByteArray& content)
{
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(content);
}
} // namespace

TemporarySysfs::TemporarySysfs(const QString& root, const QList<int>& pins)
    : m_root(root)
    , m_pins(pins)
{
    QDir().mkpath(gpioRoot());
    QDir().mkpath(backlightRoot());
    writeFile(backlightRoot() + "/bl_power", "0");
    writeFile(backlightRoot() + "/brightness", "255");
    const QByteArray exportPath = QFile::encodeName(gpioRoot() + "/export");
    const QByteArray unexportPath = QFile::encodeName(gpioRoot() + "/unexport");
    ::mkfifo(exportPath.constData(), 0600);
    ::mkfifo(unexportPath.constData(), 0600);
    // Opened read-write so the pipes always have a reader and a writer: writers never block
    // or get SIGPIPE, and the reader never sees end of file.
    m_exportFd = ::open(exportPath.constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    m_unexportFd = ::open(unexportPath.constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    m_thread = std::thread([this] { serve(); });
}

TemporarySysfs::~TemporarySysfs()
{
    m_stop = true;
    m_thread.join();
    ::close(m_exportFd);
    ::close(m_unexportFd);
    if (m_installed) {
        qunsetenv("VELKOR_GPIO_ROOT");
        qunsetenv("VELKOR_BACKLIGHT_ROOT");
    }
    QDir(m_root).removeRecursively();
}

void TemporarySysfs::install()
{
    qputenv("VELKOR_GPIO_ROOT", QFile::encodeName(gpioRoot()));
    qputenv("VELKOR_BACKLIGHT_ROOT", QFile::encodeName(backlightRoot()));
    m_installed = true;
}

void TemporarySysfs::serve()
{
    while (!m_stop) {
        pollfd fds[2] = { { m_exportFd, POLLIN, 0 }, { m_unexportFd, POLLIN, 0 } };
        if (::poll(fds, 2, 10) <= 0)
            continue;
        for (int i = 0; i < 2; ++i) {
            if (!(fds[i].revents & POLLIN))
                continue;
            char buf[256];
            const ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
            if (n > 0)
                handle(QByteArray(buf, int(n)), i == 0);
        }
    }
}

// Each open-write-close of the program is one write of a pin number; when two writes
// meet in the pipe before they are read, the board's pin list splits them again.
void TemporarySysfs::handle(const QByteArray& chunk, bool exporting)
{
    QByteArray rest = chunk.trimmed();
    while (!rest.isEmpty()) {
        int taken = 0;
        int pin = -1;
        for (int len = qMin(3, rest.size()); len >= 1; --len) {
            bool ok = false;
            const int candidate = rest.left(len).toInt(&ok);
            if (ok && m_pins.contains(candidate)) {
                pin = candidate;
                taken = len;
                break;
            }
        }
        if (pin < 0) {
            rest.remove(0, 1); // the kernel refuses a pin the board does not have
            continue;
        }
        rest.remove(0, taken);
        const QString dir = gpioRoot() + "/gpio" + QString::number(pin);
        if (exporting) {
            {
                std::lock_guard<std::mutex> l(m_mutex);
                m_exports.push_back(pin);
            }
            // The folder appears complete at once, as the kernel's does.
            const QString staging = gpioRoot() + "/.staging" + QString::number(pin);
            QDir().mkpath(staging);
            writeFile(staging + "/direction", "in");
            writeFile(staging + "/value", "0");
            if (!QDir().rename(staging, dir))
                QDir(staging).removeRecursively(); // already exported: the kernel refuses too
        } else {
            QDir(dir).removeRecursively();
        }
    }
}

QList<int> TemporarySysfs::exports() const
{
    std::lock_guard<std::mutex> l(m_mutex);
    QList<int> copy;
    for (int pin : m_exports)
        copy.append(pin);
    return copy;
}

bool TemporarySysfs::hasPin(int pin) const
{
    return QFileInfo(gpioRoot() + "/gpio" + QString::number(pin)).isDir();
}

QString TemporarySysfs::pinFile(int pin, const QString& file) const
{
    return readFile(gpioRoot() + "/gpio" + QString::number(pin) + "/" + file);
}

QString TemporarySysfs::backlightFile(const QString& file) const
{
    return readFile(backlightRoot() + "/" + file);
}

void TemporarySysfs::writePinFile(int pin, const QString& file, const QByteArray& content)
{
    writeFile(gpioRoot() + "/gpio" + QString::number(pin) + "/" + file, content);
}

} // namespace VelkorTest
