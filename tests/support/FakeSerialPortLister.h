#pragma once
// A serial port lister that lists what the test says. Installs itself on construction and
// restores the system's lister on destruction. The USB port checks ask it from the interface
// worker thread, so the list is guarded.

#include "Communication/SerialPortLister.h"

#include <QMutex>
#include <QMutexLocker>

namespace VelkorTest {

class FakeSerialPortLister : public SerialPortLister
{
public:
    FakeSerialPortLister() { SerialPortLister::setInstance(this); }
    ~FakeSerialPortLister() override { SerialPortLister::setInstance(nullptr); }

    QList<Port> availablePorts() const override
    {
        QMutexLocker l(&m_mutex);
        return m_ports;
    }
    bool isPresent(const QString& portName) const override
    {
        QMutexLocker l(&m_mutex);
        for (const Port& port : m_ports) {
            if (port.name == portName)
                return true;
        }
        return false;
    }

    // A port with the units' USB identifiers, or with the ones given.
    void add(const QString& name, quint16 vendor = kUnitVendor, quint16 product = kUnitProduct)
    {
        QMutexLocker l(&m_mutex);
        m_ports.append({ name, true, vendor, product });
    }
    void remove(const QString& name)
    {
        QMutexLocker l(&m_mutex);
        for (int i = m_ports.size() - 1; i >= 0; --i) {
            if (m_ports.at(i).name == name)
                m_ports.removeAt(i);
        }
    }
    void clear()
    {
        QMutexLocker l(&m_mutex);
        m_ports.clear();
    }

private:
    mutable QMutex m_mutex;
    QList<Port> m_ports;
};

} // namespace VelkorTest
