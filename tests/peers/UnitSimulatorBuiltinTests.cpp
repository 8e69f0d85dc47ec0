// What the unit simulator adds for the built-in tests: one request of a tag refused, the record
// switch refused while the unit records, page reads outside the flash refused (or served, as
// faulty firmware does), and the link dropped on a chosen request.

#include "UnitSimulator.h"

#include <QTimer>

namespace {

constexpr quint32 kSimLuns = 2;
constexpr quint32 kSimBlocks = 4096;
constexpr quint32 kSimPages = 64;

quint32 simPackedAddress(const QByteArray& payload, int from)
{
    quint32 value = 0;
    for (int i = 0; i < 4; ++i)
        value = (value << 8) | quint8(payload.at(from + i));
    return value;
}

} // namespace

bool UnitSimulator::isValidPageAddress(quint32 packed)
{
    return (packed >> 24) < kSimLuns && ((packed >> 8) & 0xFFFF) < kSimBlocks && (packed & 0xFF) < kSimPages;
}

std::optional<qint8> UnitSimulator::builtinTestRefusal(const QByteArray& tag, const QByteArray& payload)
{
    if (m_faults.refuseOne && m_faults.refuseOne->tag == tag) {
        if (m_faults.refuseOne->skip-- <= 0) {
            const qint8 code = m_faults.refuseOne->code;
            m_faults.refuseOne.reset();
            return code;
        }
    }
    if (tag == "<SetFeature>" && quint8(payload.at(0)) == kRecordFeature && payload.at(1) && m_recording
        && !m_faults.acceptSecondRecordStart)
        return kAlreadyRecording;
    const bool single = tag == "<GetFlashPage>";
    if (single || tag == "<GetFlashPages>") {
        const quint32 first = simPackedAddress(payload, 0);
        const quint32 last = single ? first : simPackedAddress(payload, 4);
        if (!isValidPageAddress(first) || !isValidPageAddress(last)) {
            if (!m_faults.serveInvalidAddresses)
                return kFlashAddress;
            // A range whose stop lies before its start is refused all the same.
            if (last >= first)
                ++m_invalidPagesServed;
        }
    }
    return std::nullopt;
}

bool UnitSimulator::dropLinkFor(const QByteArray& tag)
{
    if (m_faults.dropLinkOn.isEmpty() || m_faults.dropLinkOn != tag)
        return false;
    if (m_faults.dropLinkSkip > 0) {
        --m_faults.dropLinkSkip;
        return false;
    }
    m_faults.dropLinkOn.clear();
    // Not from inside the read of the master that brought the request.
    QTimer::singleShot(0, this, [this] {
        if (isPlugged())
            unplug();
        else
            emit linkDropped();
    });
    return true;
}
