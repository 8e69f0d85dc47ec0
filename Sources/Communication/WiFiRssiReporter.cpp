/*
 * Reads the signal level of one wireless interface at a fixed interval by running iwconfig and
 * emits it as newLinkQuality. The start of the worker thread calls init(), which looks up a
 * missing interface name and then starts the timer that drives run(). Both external programs run
 * through WiFiPingReporter::runProgram(), which blocks this thread until the program ends or its
 * time is up.
 */
#include "WiFiRssiReporter.h"

#include "Communication/WiFiPingReporter.h"

#include <QDebug>
#include <QRegularExpression>
#include <QThread>
#include <QTimer>

namespace {
constexpr int kNameLookupTimeoutMs = 30000;
constexpr int kLevelTimeoutMs = 2500;
}

WiFiRssiReporter::WiFiRssiReporter(QString interfaceName)
    : QObject(nullptr)
    , InterfaceName(std::move(interfaceName))
{
}

WiFiRssiReporter::~WiFiRssiReporter()
{
    delete runTimer;
}

void WiFiRssiReporter::registerWorkerThread(QThread* thread, QString name)
{
    workerThread = thread;
    thread->setObjectName(name);
    connect(thread, &QThread::started, this, &WiFiRssiReporter::init);
    moveToThread(thread);
}

void WiFiRssiReporter::init()
{
    if (InterfaceName.isEmpty())
        tryToDetermineName();
    if (runTimer)
        return;
    runTimer = new QTimer();
    runTimer->setInterval(int(kReportIntervalMs));
    connect(runTimer, &QTimer::timeout, this, &WiFiRssiReporter::run);
    runTimer->start();
}

void WiFiRssiReporter::tryToDetermineName()
{
    static const QRegularExpression wireless(QStringLiteral("(wl[a-z]{1,}\\d{1,})"));
    const QString output = WiFiPingReporter::runProgram(QStringLiteral("ip"), { QStringLiteral("link"), QStringLiteral("show") },
                                                        kNameLookupTimeoutMs);
    // Without a match captured(1) is empty, so the name becomes empty and run() does nothing.
    InterfaceName = wireless.match(output).captured(1);
    qDebug().noquote() << "found interface name: " + InterfaceName;
}

void WiFiRssiReporter::run()
{
    if (InterfaceName.isEmpty())
        return;
    emit newLinkQuality(signalLevel(WiFiPingReporter::runProgram(QStringLiteral("iwconfig"), { InterfaceName }, kLevelTimeoutMs)));
}

double WiFiRssiReporter::signalLevel(const QString& output)
{
    // Accepts just the fraction form: "Signal level=60/100" gives 0.6, while a level in dBm does
    // not match and counts as 0.
    static const QRegularExpression level(QStringLiteral("Signal level=((\\d{1,})\\/(\\d{1,}))"));
    const QRegularExpressionMatch match = level.match(output);
    if (!match.hasMatch())
        return 0;
    const int value = match.captured(2).toInt();
    const int maximum = match.captured(3).toInt();
    return maximum > 0 ? double(value) / maximum : double(value);
}
