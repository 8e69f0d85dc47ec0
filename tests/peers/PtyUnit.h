#pragma once
// A simulated unit on a pseudo-terminal behind a symbolic link of a stable name, so that it can
// be unplugged and plugged in again on the same port name.

#include "UnitSimulator.h"

#include <QFile>
#include <QString>

class PtyUnit
{
public:
    explicit PtyUnit(const QString& linkPath, quint64 serial = 0x1122334455667788ull)
        : m_link(linkPath)
    {
        sim.state().serial = serial;
    }
    ~PtyUnit() { QFile::remove(m_link); }

    bool plug()
    {
        if (!sim.openPty())
            return false;
        QFile::remove(m_link);
        return QFile::link(sim.slavePath(), m_link);
    }
    QString port() const { return m_link; }
    // How often the unit was asked for a request of this tag.
    int requestsOf(const QByteArray& tag) const
    {
        int n = 0;
        for (const UnitSimulator::Request& r : sim.requests())
            n += r.tag == tag ? 1 : 0;
        return n;
    }
    int getSerialRequests() const { return requestsOf("<GetSerial>"); }

    UnitSimulator sim;

private:
    QString m_link;
};
