#pragma once
// A temporary sysfs tree for the GPIO and backlight layer: "export" and "unexport" are
// named pipes served by a thread that, like the kernel, creates gpioN/ (direction "in",
// value "0") for every pin number written to export and removes it on unexport. The
// backlight folder holds plain "bl_power" and "brightness" files. install() points the
// program at the tree through VELKOR_GPIO_ROOT and VELKOR_BACKLIGHT_ROOT.

#include <QList>
#include <QString>
#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace VelkorTest {

class TemporarySysfs
{
public:
    // root: an empty folder; pins: the pins the board offers (others are refused).
    explicit TemporarySysfs(const QString& root, const QList<int>& pins = { 4, 9, 18, 25 });
    ~TemporarySysfs();

    // Sets the environment variables; the destructor removes them.
    void install();

    QString gpioRoot() const { return m_root + "/gpio"; }
    QString backlightRoot() const { return m_root + "/backlight/rpi_backlight"; }

    // Pins exported so far, in the order written.
    QList<int> exports() const;
    bool hasPin(int pin) const;
    // Content of gpioN/<file>, or of a backlight file; a null string when it does not exist.
    QString pinFile(int pin, const QString& file) const;
    QString backlightFile(const QString& file) const;
    void writePinFile(int pin, const QString& file, const QByteArray& content);

private:
    void serve();
    void handle(const QByteArray& chunk, bool exporting);

    QString m_root;
    QList<int> m_pins;
    int m_exportFd = -1;
    int m_unexportFd = -1;
    std::atomic<bool> m_stop { false };
    std::thread m_thread;
    // A standard mutex, so the thread sanitizer sees the hand-over (Qt's own is not instrumented).
    mutable std::mutex m_mutex;
    std::vector<int> m_exports;
    bool m_installed = false;
};

} // namespace VelkorTest
