// The simulator's bootloader mode, written from the bootloader dialogue's description alone
// (its own frame reader and CRC).

#include "UnitSimulator.h"

#include <QFile>
#include <QTimer>

namespace {
constexpr char kAck = 0x06;
constexpr char kNak = 0x15;
// A frame is a zero byte, the type, the block number, its complement, the data and a CRC with the
// high byte first: 1 + 1 + 1 + 1 + 128 + 2 = 134.
constexpr int kFrame = 134;
constexpr int kBlock = 128;

// CRC-16 with polynomial 0x1021, start 0, most significant bit first, as the bootloader checks it.
quint16 blockCrc(const QByteArray& data)
{
    // Bit by bit: the feedback is the register's top bit combined with the message bit.
    quint16 reg = 0;
    for (char c : data) {
        for (int bit = 7; bit >= 0; --bit) {
            const bool in = (quint8(c) >> bit) & 1u;
            // Read before the shift, which pushes this bit out of the register. The single byte
            // 0x01 shows the step: seven zero bits leave the register at 0, the last bit differs
            // from the top bit, and the result is 0x1021.
            const bool top = reg & 0x8000u;
            reg = quint16(reg << 1);
            if (top != in)
                reg ^= 0x1021u;
        }
    }
    return reg;
}

void relink(const QString& link, const QString& target)
{
    if (link.isEmpty())
        return;
    // QFile::link does not replace an existing file, so the old link has to go first. An empty
    // target therefore just removes the link.
    QFile::remove(link);
    if (!target.isEmpty())
        QFile::link(target, link);
}
}

void UnitSimulator::enterBootloader()
{
    // A restart ends the firmware's live stream: the bootloader sends nothing of its own, and the
    // unit comes back with its live mode off.
    stopStreaming();
    m_state.features &= ~((quint64(1) << kLiveUsbFeature) | (quint64(1) << kLiveBtFeature));
    unplug();
    relink(m_bootloader.unitLink, QString());
    plugBootloader();
}

bool UnitSimulator::plugBootloader()
{
    // When no pseudo-terminal can be made, the mode stays as it was. Otherwise an upload cut off
    // by an unplug is over, and the host must send 'u' again.
    if (!openPty())
        return false;
    m_bootloader.active = true;
    m_bootloader.buffer.clear();
    m_bootloader.uploading = false;
    m_bootloader.stalled = false;
    relink(m_bootloader.bootloaderLink, slavePath());
    return true;
}

void UnitSimulator::leaveBootloader()
{
    m_bootloader.active = false;
    // Only a closing frame sets uploadComplete, so a reset without an upload, or after an aborted
    // one, keeps the firmware text.
    if (m_bootloader.uploadComplete && !m_bootloader.firmwareAfterFlash.isEmpty())
        m_state.firmware = m_bootloader.firmwareAfterFlash;
    unplug();
    relink(m_bootloader.bootloaderLink, QString());
    if (!m_bootloader.unitLink.isEmpty() && openPty())
        relink(m_bootloader.unitLink, slavePath());
}

void UnitSimulator::bootloaderReceive(const QByteArray& bytes)
{
    UnitBootloader& b = m_bootloader;
    if (b.silent)
        return;
    b.buffer.append(bytes);
    // Checked again for each command or frame, since handling one can stall the unit or close its
    // link; the bytes behind it then stay in the buffer.
    while (!b.buffer.isEmpty() && !b.stalled && b.active && isPlugged()) {
        if (!b.uploading) {
            const char command = b.buffer.at(0);
            b.buffer.remove(0, 1);
            if (command == 't') {
                if (b.splitReady) {
                    writeNow("re");
                    QTimer::singleShot(50, this, [this] { writeNow("ady"); });
                } else {
                    writeNow(b.readyText);
                }
            } else if (command == 'u') {
                ++b.uploadRequests;
                b.uploading = true;
                b.uploadComplete = false;
                b.image.clear();
                // Blocks count from 1, and "C" is the XMODEM receiver's call for blocks with a
                // CRC.
                b.expectedBlock = 1;
                writeNow("C");
            } else if (command == 's') {
                QByteArray serial;
                for (int shift = 56; shift >= 0; shift -= 8)
                    serial.append(char((m_state.serial >> shift) & 0xFF));
                writeNow(serial);
            } else if (command == 'r') {
                ++b.resets;
                writeNow("Reset\r\n");
                // The link stays open 100 ms more so that the host can read the text. A second 'r'
                // within that time starts a second timer, which finds the bootloader no longer
                // active.
                QTimer::singleShot(100, this, [this] {
                    if (m_bootloader.active)
                        leaveBootloader();
                });
                return;
            }
            continue;
        }
        if (b.buffer.at(0) != '\0') {
            b.buffer.remove(0, 1);  // noise between frames
            continue;
        }
        if (b.buffer.size() < kFrame)
            return;
        const QByteArray frame = b.buffer.left(kFrame);
        b.buffer.remove(0, kFrame);
        bootloaderFrame(frame);
    }
}

void UnitSimulator::bootloaderFrame(const QByteArray& frame)
{
    UnitBootloader& b = m_bootloader;
    const quint8 type = quint8(frame.at(1));
    if (type == 0x04) {
        b.uploading = false;
        b.uploadComplete = true;
        b.closingNumber = quint8(frame.at(2));
        writeNow("BootLoader waiting for command\r\n");
        return;
    }
    if (type == 0x18) {
        b.aborted = true;
        b.uploading = false;
        return;
    }
    ++b.blocksReceived;
    const quint8 number = quint8(frame.at(2));
    const QByteArray data = frame.mid(4, kBlock);
    const quint16 crc = quint16((quint8(frame.at(132)) << 8) | quint8(frame.at(133)));
    // Number and complement add up to 0xFF: block 1 comes with 0xFE.
    if (type != 0x01 || quint8(number + quint8(frame.at(3))) != 0xFF || blockCrc(data) != crc) {
        writeNow(QByteArray(1, kNak));
        return;
    }
    // The frame's number has 8 bits while expectedBlock counts on: block 257 arrives as number 1.
    const bool firstCopy = number == quint8(b.expectedBlock);
    const int blockNumber = int(b.expectedBlock);
    // The unplug, NAK and silence switches act before the block is stored, so a resent copy still
    // counts as the first and its data enter the image once.
    if (firstCopy && b.unplugAtBlock == blockNumber && !b.unplugDone) {
        b.unplugDone = true;
        unplug();
        return;
    }
    // With nakCopies at 2, two copies are refused and the third is taken.
    if (firstCopy && b.nakBlock == blockNumber && b.naks < b.nakCopies) {
        ++b.naks;
        writeNow(QByteArray(1, kNak));
        return;
    }
    if (firstCopy && b.silentBlock == blockNumber && !b.silentDone) {
        b.silentDone = true;
        return;
    }
    // Stored before any delay below: a copy the host resends while waiting is then a repeat and is
    // not appended twice.
    if (firstCopy) {
        b.image.append(data);
        ++b.expectedBlock;
    }
    const bool late = firstCopy && b.lateAckBlock == blockNumber && !b.lateDone;
    if (late || (firstCopy && b.ackDelayMs > 0)) {
        // Busy with this block: the answer and everything behind it wait.
        b.lateDone = b.lateDone || late;
        b.stalled = true;
        QTimer::singleShot(late ? b.lateAckMs : b.ackDelayMs, this, [this] {
            m_bootloader.stalled = false;
            if (!isPlugged())
                return;
            writeNow(QByteArray(1, kAck));
            // No new bytes: this call works off what arrived during the stall.
            bootloaderReceive(QByteArray());
        });
        return;
    }
    // A repeated block is acknowledged and dropped.
    writeNow(QByteArray(1, kAck));
}
