#pragma once
// Drives one message against a unit the way the message engine will: compose, write, start
// the retry timer, hand every answer frame to tryToParse, send the same frame again when the
// message wants a retry, and compose it anew for its next step when an accepted answer leaves
// it rescheduled (page walks, block erases, page ranges). The unit is the simulator, in process (answers arrive queued, as from
// a link) or on its pseudo-terminal (the test opens the slave like a serial port).

#include "Communication/Messages/Message.h"
#include "UnitSimulator.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QSocketNotifier>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

class UnitExchange : public QObject
{
public:
    enum Link { Pipe, Pty };

    UnitExchange(UnitSimulator* unit, Link link)
        : m_unit(unit)
    {
        if (link == Pipe) {
            connect(unit, &UnitSimulator::bytesToHost, this, &UnitExchange::onBytes, Qt::QueuedConnection);
            return;
        }
        if (!unit->isPlugged() && !unit->openPty())
            return;
        m_fd = ::open(unit->slavePath().toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (m_fd >= 0) {
            m_notifier = new QSocketNotifier(m_fd, QSocketNotifier::Read, this);
            connect(m_notifier, &QSocketNotifier::activated, this, &UnitExchange::readSlave);
        }
    }

    ~UnitExchange() override
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }

    bool isOpen() const { return m_fd >= 0 || !m_notifier; }
    int framesHandedOver() const { return m_frames; }

    // Sends the message and keeps it going until it is done or failed.
    void start(Message* message)
    {
        m_message = message;
        connect(message, &Message::messageTimeout, this, [this] {
            if (m_message && m_message->wantsToRetry())
                send(true);
        });
        send(false);
    }

private:
    void send(bool retry)
    {
        m_message->setIsARetry(retry);
        const QByteArray frame = m_message->Compose();
        m_message->startRetryTimer();
        if (m_fd >= 0) {
            const ssize_t written = ::write(m_fd, frame.constData(), size_t(frame.size()));
            Q_UNUSED(written)
        } else {
            m_unit->receive(frame);
        }
    }

    void readSlave()
    {
        char chunk[8192];
        while (true) {
            const ssize_t n = ::read(m_fd, chunk, sizeof chunk);
            if (n > 0) {
                onBytes(QByteArray(chunk, int(n)));
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n == 0 || (n < 0 && errno != EAGAIN)) {
                // The unit went away (the master was closed).
                m_notifier->setEnabled(false);
            }
            break;
        }
    }

    // Collects across reads and hands over each frame cut at the end token.
    void onBytes(const QByteArray& bytes)
    {
        m_buffer.append(bytes);
        int end;
        while ((end = m_buffer.indexOf(Message::kEndStreamToken)) >= 0) {
            const QByteArray frame = m_buffer.left(end + Message::kEndStreamToken.size());
            m_buffer.remove(0, frame.size());
            if (m_message && !m_message->done() && !m_message->failed()) {
                ++m_frames;
                if (m_message->tryToParse(frame) && !m_message->done() && !m_message->failed()
                    && m_message->reschedule())
                    send(false);
            }
        }
    }

    UnitSimulator* m_unit;
    QPointer<Message> m_message;
    QByteArray m_buffer;
    int m_fd = -1;
    QSocketNotifier* m_notifier = nullptr;
    int m_frames = 0;
};
