#include "Diagnostics.h"

#include <QDebug>
#include <QFile>
#include <QStringList>

#include <limits>

int Diagnostics::memUsageFromLine(const QByteArray& line)
{
    int i = 0;
    while (i < line.size() && (line.at(i) < '0' || line.at(i) > '9'))
        ++i;
    qint64 value = 0;
    for (; i < line.size() && line.at(i) >= '0' && line.at(i) <= '9'; ++i) {
        value = value * 10 + (line.at(i) - '0');
        if (value > std::numeric_limits<int>::max())
            return std::numeric_limits<int>::max();
    }
    return int(value);
}

int Diagnostics::ramUsageMB(const QString& statusFile)
{
    QFile file(statusFile);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    // Files below /proc report size 0, so read until a read gives nothing rather than
    // trusting atEnd(). Lines of at most 127 characters, as a fixed line buffer reads them.
    for (;;) {
        const QByteArray line = file.readLine(128);
        if (line.isEmpty())
            break;
        if (line.startsWith("VmRSS:"))
            return memUsageFromLine(line) / 1024;
    }
    return 0;
}

double Diagnostics::parseGearRatio(const QString& ratio)
{
    const QStringList parts = ratio.split(':');
    if (parts.size() != 2) {
        qDebug().noquote() << "GearRatio to parse had incorrect format: " + ratio;
        return 1.0;
    }
    const double first = parts.at(0).toDouble();
    const double second = parts.at(1).toDouble();
    if (first != 0.0 && second != 0.0)
        return first / second;
    qDebug().noquote() << " Gearratio cotainted zero " + ratio;
    return 1.0;
}
