/*
 * Plays the unit's end of a framed request and answer protocol, over a pseudo-terminal or, when
 * none is open, through signals. Bytes from the host are buffered and cut into frames; each
 * request passes the configured faults, is checked, and is answered from m_state, at once or after
 * a delay. Recording commands start and stop a timer whose ticks write sample packets into the
 * same flash map that page reads serve. The socket notifier and the timers work on this shared
 * state from the event loop, without locks. While the bootloader is active, received bytes go to
 * it and bypass the framing.
 */
#include "UnitSimulator.h"

#include "UnitFlashImage.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <cmath>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

namespace {

const QByteArray kStart = QByteArrayLiteral("<msg>");
const QByteArray kEnd = QByteArrayLiteral("</msg>\r\n");
const QByteArray kOk = QByteArrayLiteral("<OK>");
const QByteArray kNok = QByteArrayLiteral("<NOK>");
// A host that never sends an end token must not make the unit hold everything.
constexpr int kMaxPending = 64 * 1024;

using UnitFlash::bigEndian;

// The caller must make sure that from + width lies within the bytes. The result is unsigned: 01 F4
// reads as 500.
quint64 readBigEndian(const QByteArray& bytes, int from, int width)
{
    quint64 value = 0;
    for (int i = 0; i < width; ++i)
        value = (value << 8) | quint8(bytes.at(from + i));
    return value;
}

// The kind selects the branch in answer(): a Command is stored and acknowledged, a Query returns
// one frame of state, and the others build their data from the payload or send several frames.
enum class Kind { Command, Query, ComTest, CurrentValues, FlashPage, FlashPages };

// One request the unit knows: its payload length and, for a query, its answer tag.
struct Entry
{
    const char* tag;
    // The exact size. answer() refuses any other before it reads the payload, which is why its
    // branches can index into the bytes without checks of their own.
    int payloadLength;
    Kind kind;
    // Null for commands, which are acknowledged with kOk. For the flash kinds pageFrames() writes
    // the tag itself.
    const char* answerTag;
};

// A query added here also needs a branch in answer(); without one it is answered with an empty
// data field.
const Entry kTable[] = {
    { "<SetMeasID>", 8, Kind::Command, nullptr },
    { "<SetDeviceColor>", 4, Kind::Command, nullptr },
    { "<SetFeature>", 2, Kind::Command, nullptr },
    { "<SetBaseFreq>", 2, Kind::Command, nullptr },
    { "<DelMeas>", 0, Kind::Command, nullptr },
    { "<ResetTracks>", 0, Kind::Command, nullptr },
    { "<PowerOff>", 0, Kind::Command, nullptr },
    { "<AddTrack>", 14, Kind::Command, nullptr },
    { "<Reboot>", 2, Kind::Command, nullptr },
    { "<StoreSettings>", 0, Kind::Command, nullptr },
    { "<SetPowerMan>", 2, Kind::Command, nullptr },
    { "<StreamPing>", 0, Kind::Command, nullptr },
    { "<SetBtleAddr>", 8, Kind::Command, nullptr },
    { "<SetTime>", 4, Kind::Command, nullptr },
    { "<StartBtleScan>", 0, Kind::Command, nullptr },
    { "<SetRecStart>", 4, Kind::Command, nullptr },
    { "<SetRecEnd>", 4, Kind::Command, nullptr },
    { "<SetFeatures>", 8, Kind::Command, nullptr },
    { "<SetDoriEUI>", 8, Kind::Command, nullptr },
    { "<SetDoriNID>", 8, Kind::Command, nullptr },
    { "<SetIdleOffTime>", 1, Kind::Command, nullptr },
    { "<SetHrTimes>", 4, Kind::Command, nullptr },
    { "<SetInactVal>", 4, Kind::Command, nullptr },
    { "<SetMotionIRQ>", 4, Kind::Command, nullptr },
    { "<DeleteBlock>", 4, Kind::Command, nullptr },
    { "<GetFlashPage>", 4, Kind::FlashPage, "<SndFlashPage>" },
    { "<GetFlashPages>", 8, Kind::FlashPages, "<SndFlashPage>" },
    { "<GetSerial>", 0, Kind::Query, "<SndSerial>" },
    { "<GetComTest>", 0, Kind::ComTest, "<SndComTest>" },
    { "<GetCurVal>", 2, Kind::CurrentValues, "<SndCurVal>" },
    { "<GetFirmware>", 0, Kind::Query, "<SndFirmware>" },
    { "<GetBatVoltage>", 0, Kind::Query, "<SndBatVoltage>" },
    { "<GetIsCharging>", 0, Kind::Query, "<SndIsCharging>" },
    { "<GetChgCurrent>", 0, Kind::Query, "<SndChgCurrent>" },
    { "<GetState>", 0, Kind::Query, "<SndState>" },
    { "<GetBtleAddr>", 0, Kind::Query, "<SndBtleAddr>" },
    { "<GetDoriEUI>", 0, Kind::Query, "<SndDoriEUI>" },
    { "<GetDoriNID>", 0, Kind::Query, "<SndDoriNID>" },
    { "<GetFeatures>", 0, Kind::Query, "<SndFeatures>" },
    { "<GetBtAddr>", 0, Kind::Query, "<SndBtAddr>" },
    { "<GetConnected>", 0, Kind::Query, "<SndConnected>" },
    { "<GetLastAddr>", 0, Kind::Query, "<SndLastAddr>" },
};

// The pointer leads into the static table and stays valid. Null means an unknown tag, which
// includes the empty tag of a frame whose tag could not be read.
const Entry* find(const QByteArray& tag)
{
    for (const Entry& entry : kTable) {
        if (tag == entry.tag)
            return &entry;
    }
    return nullptr;
}

} // namespace

UnitSimulator::UnitSimulator(QObject* parent)
    : QObject(parent)
{
}

UnitSimulator::~UnitSimulator()
{
    // The notifier has to go before the descriptor it watches is closed. Unlike unplug(), the
    // destructor emits no linkDropped().
    delete m_notifier;
    if (m_master >= 0)
        ::close(m_master);
    if (m_slave >= 0)
        ::close(m_slave);
}

// There is no length field and no escaping, the tokens alone mark the limits. An "<OK>" without
// data takes 5 + 1 + 4 + 8 = 18 bytes.
QByteArray UnitSimulator::frame(quint8 number, const QByteArray& tag, const QByteArray& data)
{
    QByteArray out;
    out.reserve(kStart.size() + 1 + tag.size() + data.size() + kEnd.size());
    out.append(kStart);
    out.append(char(number));
    out.append(tag);
    out.append(data);
    out.append(kEnd);
    return out;
}

// Takes the complete frames out of the buffer and leaves an unfinished tail in it, so a request
// split over several reads is joined as long as the caller passes the same buffer again.
QList<UnitSimulator::Request> UnitSimulator::cutFrames(QByteArray& buffer)
{
    QList<Request> frames;
    int from = 0;
    while (true) {
        const int end = buffer.indexOf(kEnd, from);
        if (end < 0)
            break;
        // Bytes before the start token are skipped. If the next start token lies behind this end
        // token, the end token belongs to no frame and is dropped with what precedes it.
        const int start = buffer.indexOf(kStart, from);
        // The number byte may itself be the first byte of the end token: the header counts.
        if (start >= 0 && start + kStart.size() + 1 <= end) {
            Request request;
            request.number = quint8(buffer.at(start + kStart.size()));
            const int body = start + kStart.size() + 1;
            const int close = buffer.indexOf('>', body);
            // With an empty body, body equals end and this reads the '<' of the end token itself;
            // close < end then rejects the end token as a tag.
            if (buffer.at(body) == '<' && close >= 0 && close < end) {
                request.tag = buffer.mid(body, close + 1 - body);
                request.payload = buffer.mid(close + 1, end - close - 1);
            } else {
                // Without a readable tag the whole body becomes payload and the tag stays empty,
                // so the host still gets a refusal with its number.
                request.payload = buffer.mid(body, end - body);
            }
            frames.append(request);
        }
        // Moves on even when no frame was taken, otherwise the loop would find the same end token
        // again.
        from = end + kEnd.size();
    }
    buffer.remove(0, from);
    // The last 7 bytes are kept because they may be the beginning of an 8-byte end token whose
    // rest is still to come.
    if (buffer.size() > kMaxPending)
        buffer.remove(0, buffer.size() - (kEnd.size() - 1));
    return frames;
}

void UnitSimulator::receive(const QByteArray& bytes)
{
    if (m_bootloader.active) {
        bootloaderReceive(bytes);
        return;
    }
    m_buffer.append(bytes);
    // All frames of this read are cut before the first is handled, so the later ones are still
    // handled when an earlier one drops the link.
    const QList<Request> frames = cutFrames(m_buffer);
    for (Request request : frames) {
        request.sequence = nextSequence();
        m_requests.append(request);
        // Counts requests sent before the previous answer has left. send() raises m_pendingAnswers
        // only when an answer delay is set, so without a delay nothing overlaps.
        if (m_pendingAnswers > 0)
            ++m_overlapping;
        handle(request);
    }
}

// The order of the faults matters. Junk, a dropped link and a silent page return before answer(),
// so the request's normal state change does not happen; dropAnswers comes after it, so the command
// is carried out and only its answer is lost.
void UnitSimulator::handle(const Request& request)
{
    if (!m_faults.freezeOn.isEmpty() && m_faults.freezeOn == request.tag) {
        // With freezeSkip at 2, two matching requests pass and the third freezes. The tag is then
        // cleared, so it happens once, and the request itself goes on below.
        if (m_faults.freezeSkip > 0) {
            --m_faults.freezeSkip;
        } else {
            m_faults.freezeOn.clear();
            emit freezeRequested();
        }
    }
    if (m_faults.junkInsteadOfAnswers > 0) {
        // Bytes that never form a frame: no start token, no end token.
        QByteArray junk(m_faults.junkInsteadOfAnswers, '\0');
        // The letters depend on the request number: for number 0 they begin a, h, o, v, c.
        for (int i = 0; i < junk.size(); ++i)
            junk[i] = char('a' + (i * 7 + request.number) % 26);
        send(junk);
        return;
    }
    if (dropLinkFor(request.tag)) {
        // A unit told to restart into its bootloader does so even when its link went before
        // the OK could leave.
        if (request.tag == "<Reboot>" && request.payload == QByteArray("\x00\x01", 2))
            QTimer::singleShot(m_bootloader.rebootDelayMs, this, &UnitSimulator::enterBootloader);
        return;
    }
    // Works once: the fault is cleared, so a repeated read of that page is answered. The payload
    // size is tested here because answer() has not checked it yet.
    if (m_faults.silentPageAt && request.tag == "<GetFlashPage>" && request.payload.size() == 4
        && quint32(readBigEndian(request.payload, 0, 4)) == *m_faults.silentPageAt) {
        m_faults.silentPageAt.reset();
        return;
    }
    bool farewell = false;
    const QList<QByteArray> answers = answer(request, &farewell);
    if (answers.isEmpty())
        return;
    if (m_faults.dropAnswers > 0) {
        --m_faults.dropAnswers;
        return;
    }
    // Joined into one buffer, the frames of an answer share one delay and count as one pending
    // answer.
    QByteArray bytes;
    for (const QByteArray& one : answers) {
        bytes.append(m_faults.junkBetweenFrames);
        bytes.append(one);
    }
    send(bytes);
    // With a delay set, the bytes are only queued at this point and have not left yet.
    afterAnswer(request);
    if (farewell && m_faults.leaveAfterFarewell) {
        // After the OK has been handed over (a late answer leaves first).
        QTimer::singleShot(m_faults.answerDelayMs, this, [this] {
            if (isPlugged())
                unplug();
            else
                emit linkDropped();
        });
    }
}

// Refusals are tried from general to specific: a forced code, the command's own refusal, an
// unknown tag, a wrong length, the built-in test. State changes only after all of them have
// passed, and a refusal leaves farewell untouched. An empty list means no answer at all.
QList<QByteArray> UnitSimulator::answer(const Request& request, bool* farewell)
{
    // The cast wraps, so 255 is answered as 0.
    const quint8 number = m_faults.wrongNumber ? quint8(request.number + 1) : request.number;
    const QByteArray extra = m_faults.extraDataByte ? QByteArray(1, '\0') : QByteArray();
    auto refuse = [&](qint8 code) { return QList<QByteArray> { frame(number, kNok, QByteArray(1, char(code))) }; };

    if (m_faults.refuseWith)
        return refuse(*m_faults.refuseWith);
    if (const std::optional<qint8> code = commandRefusal(request.tag))
        return refuse(*code);
    const Entry* entry = find(request.tag);
    if (!entry)
        return refuse(kNotUnderstood);
    if (request.payload.size() != entry->payloadLength)
        return refuse(kWrongArgumentLength);
    if (const std::optional<qint8> code = builtinTestRefusal(request.tag, request.payload))
        return refuse(*code);

    const QByteArray& payload = request.payload;
    const QByteArray tag(entry->tag);
    switch (entry->kind) {
    case Kind::Command:
        // The raw payload is kept under its tag; baseFrequency() and startRecording() read their
        // settings from here.
        m_state.stored[tag] = payload;
        if (tag == "<SetFeature>") {
            // The payload is the feature number followed by an on/off byte. The mask keeps the
            // shift below 64, beyond which it would be undefined.
            const quint64 bit = quint64(1) << (quint8(payload.at(0)) & 63);
            m_state.features = payload.at(1) ? (m_state.features | bit) : (m_state.features & ~bit);
            // Comparing with m_recording makes a repeated start or stop harmless: it is
            // acknowledged, but the running recording is not begun anew.
            if (quint8(payload.at(0)) == kRecordFeature) {
                if (payload.at(1) && !m_recording)
                    startRecording();
                else if (!payload.at(1) && m_recording)
                    stopRecording();
            }
        } else if (tag == "<SetFeatures>") {
            // Replaces the whole mask at once and, unlike "<SetFeature>", neither starts nor stops
            // a recording.
            m_state.features = readBigEndian(payload, 0, 8);
        } else if (tag == "<SetBtleAddr>") {
            m_state.btleAddress = readBigEndian(payload, 0, 8);
        } else if (tag == "<SetDoriEUI>") {
            m_state.doriEUI = readBigEndian(payload, 0, 8);
        } else if (tag == "<SetDoriNID>") {
            m_state.doriNID = readBigEndian(payload, 0, 8);
        } else if (tag == "<AddTrack>") {
            m_state.tracks.append(payload);
        } else if (tag == "<ResetTracks>") {
            m_state.tracks.clear();
        } else if (tag == "<DelMeas>") {
            eraseRecordings();
        } else if (tag == "<DeleteBlock>") {
            // The page number is masked off, so an address anywhere in the block erases all 64
            // pages: 0x205 removes 0x200 to 0x23F.
            const quint32 block = quint32(readBigEndian(payload, 0, 4)) & 0xFFFFFF00u;
            for (quint32 page = 0; page < 64; ++page)
                m_state.flash.remove(block | page);
        }
        *farewell = tag == "<Reboot>" || tag == "<PowerOff>";
        // The answer delay is added so that a late OK leaves before the bootloader takes over. The
        // explicit length 2 is needed because the first byte is zero and would end a plain C
        // string.
        if (tag == "<Reboot>" && payload == QByteArray("\x00\x01", 2))
            QTimer::singleShot(m_faults.answerDelayMs + m_bootloader.rebootDelayMs, this, &UnitSimulator::enterBootloader);
        return { frame(number, kOk, extra) };
    case Kind::ComTest: {
        QList<QByteArray> frames;
        // One request yields kComTestFrames frames with rising numbers, which wrap from 255 to 0.
        const QByteArray block(kComTestBlockSize, char(0x7B));
        for (int i = 0; i < kComTestFrames; ++i)
            frames.append(frame(quint8(number + i), entry->answerTag, block + extra));
        return frames;
    }
    case Kind::CurrentValues: {
        const int channels = int(readBigEndian(payload, 0, 2));
        QByteArray data = bigEndian(m_state.sampleNumber, 4);
        for (int i = 0; i < channels; ++i) {
            // The configured values repeat when more channels are asked for: two values serve five
            // channels as 0, 1, 0, 1, 0. An empty list gives zeros and must be caught before the
            // modulo.
            const QPair<quint16, quint32> value = m_state.currentValues.isEmpty()
                ? qMakePair(quint16(0), quint32(0))
                : m_state.currentValues.at(i % m_state.currentValues.size());
            data.append(bigEndian(value.first, 2));
            data.append(bigEndian(value.second, 4));
        }
        return { frame(number, entry->answerTag, data + extra) };
    }
    case Kind::FlashPage: {
        const quint32 at = quint32(readBigEndian(payload, 0, 4));
        return pageFrames(number, at, at, false);
    }
    case Kind::FlashPages: {
        if (m_faults.refuseRangeReadsWith)
            return refuse(*m_faults.refuseRangeReadsWith);
        const quint32 first = quint32(readBigEndian(payload, 0, 4));
        const quint32 last = quint32(readBigEndian(payload, 4, 4));
        // Counts the pages by walking the range. The walk gives up at 41, so a last page that is
        // far away or never met cannot keep it going; exactly 40 pages are still accepted.
        int pages = 1;
        for (quint32 at = first; at != last && pages <= 40; at = UnitFlash::nextPage(at))
            ++pages;
        // Packed addresses compare like (lun, block, page), so a plain number comparison finds a
        // reversed range.
        if (last < first || pages > 40)
            return refuse(kWrongArgumentLength);
        return pageFrames(number, first, last, true);
    }
    case Kind::Query:
        break;
    }

    QByteArray data;
    if (tag == "<GetSerial>") {
        // The empty list makes handle() return without sending anything.
        if (m_faults.ignoreGetSerial)
            return {};
        data = bigEndian(m_faults.serialZero ? 0 : m_state.serial, 8);
        // Counts down: the first answers carry 9 bytes, the later ones the normal 8.
        if (m_faults.serialAnswersTooLong > 0) {
            --m_faults.serialAnswersTooLong;
            data.append('\0');
        }
    } else if (tag == "<GetFirmware>") {
        // The field is always 16 bytes: longer text is cut, shorter text is filled with zeros.
        data = m_state.firmware.left(16);
        data.append(QByteArray(16 - data.size(), '\0'));
    } else if (tag == "<GetBatVoltage>") {
        data = bigEndian(m_state.batteryMillivolts, 2);
    } else if (tag == "<GetIsCharging>") {
        data = bigEndian(m_state.charging, 1);
    } else if (tag == "<GetChgCurrent>") {
        data = bigEndian(m_state.chargingCurrent, 1);
    } else if (tag == "<GetState>") {
        data = bigEndian(m_state.state, 1);
    } else if (tag == "<GetBtleAddr>") {
        data = bigEndian(m_state.btleAddress, 8);
    } else if (tag == "<GetDoriEUI>") {
        data = bigEndian(m_state.doriEUI, 8);
    } else if (tag == "<GetDoriNID>") {
        data = bigEndian(m_state.doriNID, 8);
    } else if (tag == "<GetFeatures>") {
        data = bigEndian(m_state.features, 8);
    } else if (tag == "<GetBtAddr>") {
        data = bigEndian(m_state.btAddress, 8);
    } else if (tag == "<GetConnected>") {
        data = bigEndian(m_state.connectedInterfaces, 1);
    } else if (tag == "<GetLastAddr>") {
        data = bigEndian(m_state.lastAddress, 4);
    }
    return { frame(number, entry->answerTag, data + extra) };
}

QByteArray UnitSimulator::readPage(quint32 packed) const
{
    // The test pattern goes before everything else: while this feature is on, any address returns
    // the bytes 00 to FF over and over, whatever is stored there.
    if (m_state.features & (quint64(1) << kComTestFeature)) {
        QByteArray pattern(kPageSize, '\0');
        for (int i = 0; i < kPageSize; ++i)
            pattern[i] = char(i % 256);
        return pattern;
    }
    const QByteArray generated = fullFlashPageAt(packed);
    if (!generated.isEmpty())
        return generated;
    const QByteArray stored = m_state.flash.value(packed);
    // A page without an entry reads as erased flash, and a partly filled one gets its 0xFF tail
    // only here; the map holds just the written bytes.
    return stored.isEmpty() ? QByteArray(kPageSize, char(0xFF)) : UnitFlash::page(stored);
}

// Sends first to last, both included. The loop ends only on reaching last, so the caller must have
// made sure it can be reached; the range branch of answer() does so with its page count.
QList<QByteArray> UnitSimulator::pageFrames(quint8 number, quint32 first, quint32 last, bool range)
{
    QList<QByteArray> frames;
    int limit = -1;
    if (range) {
        // Used up by one range read; -1 means no limit. A limit of 0 produces no frames, so the
        // host hears nothing.
        limit = m_faults.rangeStopsAfter;
        m_faults.rangeStopsAfter = -1;
    }
    quint8 k = 0;
    for (quint32 at = first;; at = UnitFlash::nextPage(at), ++k) {
        if (limit >= 0 && frames.size() >= limit)
            break;
        QByteArray data = readPage(at);
        // The counter runs on across requests and starts the comparison at 0, so badPageFrame
        // picks a frame by its place in the whole traffic, while badPageAt picks it by address.
        bool damaged = m_pageFramesSent++ == m_faults.badPageFrame;
        if (m_faults.badPageAt && *m_faults.badPageAt == at) {
            damaged = true;
            // Unless it is to be kept, the damage happens once and a second read of the page
            // succeeds.
            if (!m_faults.badPageAtKept)
                m_faults.badPageAt.reset();
        }
        if (damaged) {
            // A delta of -3 cuts three bytes off the page, 5 adds five bytes of 0x5A.
            if (m_faults.pageLengthDelta < 0)
                data.chop(-m_faults.pageLengthDelta);
            else
                data.append(QByteArray(m_faults.pageLengthDelta, char(0x5A)));
        }
        frames.append(frame(quint8(number + k), QByteArrayLiteral("<SndFlashPage>"), data));
        if (at == last)
            break;
    }
    return frames;
}

void UnitSimulator::send(const QByteArray& bytes)
{
    if (m_faults.answerDelayMs > 0) {
        ++m_pendingAnswers;
        // The bytes are captured by value because the caller's buffer is gone when the timer
        // fires. With this as context, the call is dropped if the simulator is destroyed first.
        QTimer::singleShot(m_faults.answerDelayMs, this, [this, bytes] {
            --m_pendingAnswers;
            writeNow(bytes);
        });
    } else
        writeNow(bytes);
}

void UnitSimulator::writeNow(const QByteArray& bytes)
{
    // Without a chunk size everything is one piece; with 1000, an answer of 2500 bytes leaves as
    // 1000, 1000 and 500.
    const int chunk = m_faults.chunkSize > 0 ? m_faults.chunkSize : bytes.size();
    for (int at = 0; at < bytes.size(); at += chunk) {
        const QByteArray piece = bytes.mid(at, chunk);
        if (m_master >= 0) {
            const char* p = piece.constData();
            qsizetype left = piece.size();
            while (left > 0) {
                // The master is non-blocking, so a write may take only part of the piece; p and
                // left keep track of the rest.
                const ssize_t written = ::write(m_master, p, size_t(left));
                if (written < 0) {
                    if (errno == EINTR)
                        continue;
                    if (errno == EAGAIN) {
                        // The host reads slower than the unit writes: wait until it took some.
                        fd_set set;
                        FD_ZERO(&set);
                        FD_SET(m_master, &set);
                        ::select(m_master + 1, nullptr, &set, nullptr, nullptr);
                        continue;
                    }
                    return;
                }
                p += written;
                left -= written;
            }
        } else {
            emit bytesToHost(piece);
        }
    }
}

bool UnitSimulator::openPty()
{
    // Ends an earlier plug first, which emits linkDropped() if there was one.
    unplug();
    int master = -1;
    int slave = -1;
    char name[256] = {};
    if (::openpty(&master, &slave, name, nullptr, nullptr) != 0) {
        m_error = QStringLiteral("openpty: ") + QString::fromLocal8Bit(strerror(errno));
        return false;
    }
    // Raw before anyone opens the slave: no echo, no line editing, no CR/LF translation.
    termios tio {};
    if (::tcgetattr(slave, &tio) == 0) {
        ::cfmakeraw(&tio);
        ::tcsetattr(slave, TCSANOW, &tio);
    }
    // The host gets a path that exists only while this plug lasts: pseudo-terminal numbers are
    // reused at once, so a stale "/dev/pts/N" may soon be another unit's link.
    const QString ptyPath = QString::fromLocal8Bit(name);
    // The directory is made at the first plug and kept for later ones; only the link inside
    // changes.
    if (!m_linkDir)
        m_linkDir = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/velkor-unit-XXXXXX"));
    // The counter keeps the name unique when the system hands out the same terminal number again:
    // 7-1, then 7-2.
    const QString link = m_linkDir->path() + QLatin1Char('/') + QFileInfo(ptyPath).fileName() + QLatin1Char('-')
        + QString::number(++m_plugs);
    // On failure the members still hold -1 from unplug(), so only the local descriptors need
    // closing.
    if (!m_linkDir->isValid() || !QFile::link(ptyPath, link)) {
        m_error = QStringLiteral("cannot link the pseudo-terminal ") + ptyPath + QStringLiteral(" in ") + QDir::tempPath();
        ::close(master);
        ::close(slave);
        return false;
    }
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
    m_master = master;
    // The unit keeps its own slave descriptor open, so the master does not read as hung up
    // while the host has not opened the slave yet.
    m_slave = slave;
    // Holds the link and not the device path; unplug() removes the file of this name.
    m_slavePath = link;
    m_notifier = new QSocketNotifier(m_master, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &UnitSimulator::readMaster);
    return true;
}

void UnitSimulator::readMaster()
{
    char chunk[4096];
    // Reads until the non-blocking descriptor is empty. m_master is tested again on each round in
    // case handling the bytes has closed the link.
    while (m_master >= 0) {
        const ssize_t n = ::read(m_master, chunk, sizeof chunk);
        if (n > 0) {
            receive(QByteArray(chunk, int(n)));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        break;
    }
}

void UnitSimulator::unplug()
{
    // Remembered before the descriptors are reset, so a second call emits nothing. The signal
    // comes last, when the members already show the unplugged state and a slot may plug in again.
    const bool wasPlugged = m_master >= 0;
    delete m_notifier;
    m_notifier = nullptr;
    if (m_master >= 0)
        ::close(m_master);
    if (m_slave >= 0)
        ::close(m_slave);
    m_master = -1;
    m_slave = -1;
    if (wasPlugged) {
        QFile::remove(m_slavePath);
        emit linkDropped();
    }
}

// ---- recording ----

qint64 UnitSimulator::rawValue(int t, int c, quint32 n, int width, bool isSigned)
{
    // The number of values that fit the width, 65536 for two bytes. The width must stay below 8,
    // or the shift leaves the 64-bit range.
    const qint64 span = qint64(1) << (8 * width);
    // Depends on nothing but the arguments, so the same sample can be computed again for
    // comparison. The primes keep tracks and components apart.
    qint64 v = (qint64(n) * 7919 + t * 104729 + c * 15485863) % span;
    // Folds the upper half to negative values: track 0, component 0, sample 5 with two bytes gives
    // 39595, which becomes -25941.
    if (isSigned && v >= span / 2)
        v -= span;
    return v;
}

qint64 UnitSimulator::turnedFieldValue(quint16 trackId, quint32 n)
{
    // Round and round about z while tilting up and down: the direction sweeps the whole sphere
    // every few thousand samples.
    constexpr double kTwoPi = 6.28318530717958647692;
    const double a = kTwoPi * double(n) / 700.0;
    const double b = 1.3 * std::sin(kTwoPi * double(n) / 2300.0);
    const double direction[3] = { std::cos(a) * std::cos(b), std::sin(a) * std::cos(b), std::sin(b) };
    // Moves the centre of the sphere away from zero, so each axis swings by up to 48 around its
    // own offset.
    const double offset[3] = { 20.0, -35.0, 12.0 };
    // The caller lets only the low digits 0 to 2 through; 3 would read past the arrays.
    const int axis = trackId & 0x3;
    // Converts to counts of 0.15. At sample 0 the direction is (1, 0, 0), so the axes give 453,
    // -233 and 80.
    return std::llround((offset[axis] + 48.0 * direction[axis]) / 0.15);
}

// Writes the whole table anew from the entries, to lun 0, block 1, page 0. It has to follow each
// change of tableEntries, as page reads see only the flash map.
void UnitSimulator::writeTable()
{
    QByteArray table;
    for (const QByteArray& entry : qAsConst(m_state.recorder.tableEntries))
        table += entry;
    m_state.flash.insert(UnitFlash::address(0, 1, 0), table);
}

void UnitSimulator::eraseRecordings()
{
    Recorder& recorder = m_state.recorder;
    // A default Recorder supplies the first free page, so its value is defined in one place only.
    const Recorder fresh;
    for (auto it = m_state.flash.begin(); it != m_state.flash.end();) {
        // Block 0 of lun 0 is spared; the table and everything behind it go.
        if (it.key() >= UnitFlash::address(0, 1, 0))
            it = m_state.flash.erase(it);
        else
            ++it;
    }
    recorder.tableEntries.clear();
    recorder.nextFreePage = fresh.nextFreePage;
}

void UnitSimulator::startRecording()
{
    if (m_fullFlash) {
        startFullFlashRecording();
        return;
    }
    Recorder& recorder = m_state.recorder;
    // Tracks and frequency are copied at the start, so setup commands that arrive later do not
    // alter a running recording.
    m_recordTracks = tracksToRecord();
    m_recordFrequency = baseFrequency();
    const QByteArray id = m_state.stored.value("<SetMeasID>");
    // If no identifier was set, the lookup gives an empty array and the recording gets 0.
    m_recordingId = id.size() == 8 ? readBigEndian(id, 0, 8) : 0;
    m_headerPage = recorder.nextFreePage;
    m_state.flash.insert(m_headerPage, UnitFlash::recordingHeader(m_recordFrequency, m_recordingId, 0,
                                                                  { headerSection(m_recordTracks) }));
    recorder.recordedTracks.insert(m_recordingId, m_recordTracks);
    // Remembers the place of the open entry, which stopRecording() replaces with a closed one.
    m_tableIndex = recorder.tableEntries.size();
    recorder.tableEntries.append(UnitFlash::tableEntry(m_recordingId, m_headerPage, std::nullopt));
    writeTable();
    recorder.recorded[m_recordingId].clear();
    m_currentPage = UnitFlash::nextPage(m_headerPage);
    m_openPage.clear();
    // Counts sample pages only, without the header page: maxPages 3 allows the header and three
    // pages of samples.
    m_openPageIndex = 1;
    m_nextSample = 0;
    m_recording = true;
    m_state.state = kStateRunning;
    m_recordClock.start();
    // The timer is created and connected once; connecting again at each start would run every tick
    // several times.
    if (!m_recordTimer) {
        m_recordTimer = new QTimer(this);
        connect(m_recordTimer, &QTimer::timeout, this, &UnitSimulator::recordDueSamples);
    }
    m_recordTimer->start(recorder.writeIntervalMs);
}

quint16 UnitSimulator::baseFrequency() const
{
    const QByteArray configured = m_state.stored.value("<SetBaseFreq>");
    // A frequency set by the host goes before the recorder's own default.
    return configured.size() == 2 ? quint16(readBigEndian(configured, 0, 2)) : m_state.recorder.baseFrequency;
}

QVector<UnitSimulator::RecordTrack> UnitSimulator::tracksToRecord() const
{
    const Recorder& recorder = m_state.recorder;
    if (!recorder.tracksFromSetup || m_state.tracks.isEmpty())
        return recorder.tracks;
    // "<AddTrack>": serial (8 bytes), channel (2), down-sampling (2), visible (1), configuration (1).
    QVector<RecordTrack> tracks;
    for (const QByteArray& payload : qAsConst(m_state.tracks)) {
        const quint16 channel = quint16(readBigEndian(payload, 8, 2));
        // A down-sampling of 0 is raised to 1, because the value later serves as a divisor.
        const quint16 down = qMax<quint16>(1, quint16(readBigEndian(payload, 10, 2)));
        const quint8 configuration = quint8(payload.at(13));
        const auto listed = std::find_if(recorder.tracks.cbegin(), recorder.tracks.cend(),
                                         [channel](const RecordTrack& t) { return t.header.trackId == channel; });
        const quint16 sensor = channel & 0xFFF0u;
        // Channel 0x121 splits into sensor 0x120 and axis 1 and counts as motion; 0x123 does not,
        // its low digit is above 2.
        const bool motion = (sensor == 0x110 || sensor == 0x120 || sensor == 0x130) && (channel & 0xFu) <= 2;
        RecordTrack track;
        const std::optional<RecordTrack> contacts = gaitTrack(channel, down, configuration);
        // A listed track wins over a contact track, and that over a motion track. A channel that
        // matches none gets data width 0: it appears in the header but contributes no samples.
        if (listed != recorder.tracks.cend())
            track = *listed;
        else if (contacts)
            track = *contacts;
        else if (motion)
            track = { { channel, 2, down, configuration }, { 2 }, true };
        else
            track = { { channel, 0, down, configuration }, {}, true };
        // A listed track keeps its own down-sampling; only the configuration index is taken from
        // the host's request.
        track.header.configIndex = configuration;
        tracks.append(track);
    }
    return tracks;
}

UnitFlash::HeaderSection UnitSimulator::headerSection(const QVector<RecordTrack>& tracks) const
{
    UnitFlash::HeaderSection section { m_state.serial, {} };
    for (const RecordTrack& track : tracks)
        section.tracks.append(track.header);
    return section;
}

QByteArray UnitSimulator::sampleValues(const QVector<RecordTrack>& tracks, quint32 n, bool live, quint16* flags,
                                       QMap<quint16, QVector<qint64>>* fieldsOf) const
{
    QByteArray values;
    *flags = 0;
    int position = 0;
    // Gait and turning apply to recordings only; live values have their own source.
    const bool running = !live && recordsGait(tracks);
    const bool turned = !live && m_state.recorder.turnedInEveryDirection;
    for (int t = 0; t < tracks.size(); ++t) {
        const RecordTrack& track = tracks.at(t);
        if (track.header.dataWidth == 0)
            continue;
        // A runner's foot reports its ground contacts only at touchdown and toe-off.
        const bool due = n % qMax<quint16>(1, track.header.downSampling) == 0
                         && (!running || gaitSampleDue(track.header.trackId, n));
        if (due) {
            *flags |= quint16(1u << position);
            QVector<qint64> fields;
            for (int c = 0; c < track.componentWidths.size(); ++c) {
                const int width = track.componentWidths.at(c);
                const qint64 raw = live             ? liveValue(track.header.trackId, t, c, n, width, track.isSigned)
                    : running            ? gaitValue(track.header.trackId, t, c, n, width, track.isSigned)
                    : track.activity     ? activityValue(track.header.trackId, n, m_recordFrequency)
                    : turned && (track.header.trackId & 0xFFF0u) == 0x130 && (track.header.trackId & 0xFu) <= 2
                        ? turnedFieldValue(track.header.trackId, n)
                        : rawValue(t, c, n, width, track.isSigned);
                // The cast keeps the two's complement bits and bigEndian cuts them to the width:
                // -25941 in two bytes is 9A AB.
                values += bigEndian(quint64(raw), width);
                fields.append(raw);
            }
            fieldsOf->insert(track.header.trackId, fields);
        }
        // A track that is not due still uses up its flag bit, one of width 0 does not. With widths
        // 2, 0, 2 and only the third due, the flags are 0b10.
        ++position;
    }
    return values;
}

void UnitSimulator::recordDueSamples()
{
    Recorder& recorder = m_state.recorder;
    // The target comes from the elapsed time and not from the number of ticks, so a late tick
    // catches up. After 500 ms at 256 Hz with a time scale of 2, 256 samples are due.
    quint64 due = quint64(std::floor(double(m_recordClock.elapsed()) * m_recordFrequency * recorder.timeScale / 1000.0));
    if (recorder.maxSamples > 0)
        due = qMin<quint64>(due, recorder.maxSamples);
    QMap<quint16, QMap<quint32, QVector<qint64>>>& recorded = recorder.recorded[m_recordingId];
    for (; m_nextSample < due; ++m_nextSample) {
        const quint32 n = m_nextSample;
        quint16 flags = 0;
        QMap<quint16, QVector<qint64>> fields;
        const QByteArray values = sampleValues(m_recordTracks, n, false, &flags, &fields);
        const QByteArray packet = UnitFlash::samplePacket(flags, n, values, recorder.sampleCheck);
        // A packet is never split: if it does not fit, the open page is stored and the packet
        // starts the next one. When the page limit stops the loop, m_nextSample stays put, so
        // later calls stop at the same sample.
        if (m_openPage.size() + packet.size() > UnitFlash::kPageSize) {
            // The recording's pages are full: this sample, and every later one, stays out.
            if (recorder.maxPages > 0 && m_openPageIndex >= recorder.maxPages)
                break;
            m_state.flash.insert(m_currentPage, m_openPage);
            m_currentPage = UnitFlash::nextPage(m_currentPage);
            ++m_openPageIndex;
            m_openPage.clear();
        }
        // Noted only after the packet has found room, so recorded lists just the samples that
        // reach the flash.
        for (auto it = fields.cbegin(); it != fields.cend(); ++it)
            recorded[it.key()].insert(n, it.value());
        m_openPage += packet;
    }
    // The unfinished page is stored too, so the host can read the newest samples during the
    // recording; the next tick overwrites it with a longer version.
    if (!m_openPage.isEmpty())
        m_state.flash.insert(m_currentPage, m_openPage);
}

void UnitSimulator::stopRecording()
{
    if (m_fullFlash) {
        stopFullFlashRecording();
        return;
    }
    // Writes the samples that fell due since the last tick; the last page is known only after
    // this.
    recordDueSamples();
    m_recordTimer->stop();
    // The last page written holds samples; without any, the recording is its header alone.
    const quint32 last = m_openPage.isEmpty() ? m_headerPage : m_currentPage;
    Recorder& recorder = m_state.recorder;
    // Same identifier and header page as the open entry, now with the stop half filled in.
    recorder.tableEntries[m_tableIndex] = UnitFlash::tableEntry(m_recordingId, m_headerPage, last);
    writeTable();
    // The next recording's header follows directly behind this one's last page, even in the middle
    // of a block.
    recorder.nextFreePage = UnitFlash::nextPage(last);
    m_recording = false;
    m_state.state = kStateIdle;
}
