#pragma once
// Shared pieces of the recorded-data tests: flash addresses as the program packs them and the
// requests the simulator saw.

#include "UnitSimulator.h"

#include <QByteArray>
#include <QList>

namespace RecordedTest {

constexpr quint64 kSerial = 0x1122334455667788ull;

// The payloads of the unit's requests with tag `tag`, in hexadecimal.
inline QList<QByteArray> payloadsOf(const UnitSimulator& unit, const QByteArray& tag)
{
    QList<QByteArray> out;
    for (const UnitSimulator::Request& request : unit.requests()) {
        if (request.tag == tag)
            out.append(request.payload.toHex());
    }
    return out;
}

} // namespace RecordedTest
