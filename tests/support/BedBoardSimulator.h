#pragma once
// Starts the bed-board simulator (tests/peers/bedboard_sim.py, Debian's python3) as a child
// process on a pseudo-terminal and drives it through its control commands. The program
// opens link(): a symbolic link that follows the simulator across unplug and replug.

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace VelkorTest {

class BedBoardSimulator
{
public:
    // linkPath: where the simulator keeps the link to its pseudo-terminal.
    explicit BedBoardSimulator(const QString& linkPath, bool trace = false);
    ~BedBoardSimulator();

    bool isRunning() const { return m_ok; }
    QString link() const { return m_link; }

    // Sends one control command and waits for its "OK"; false on "ERR" or no answer.
    bool command(const QString& line);
    // Valid requests received so far per board and request letter ("b0G" -> count).
    QMap<QString, int> counts();
    // "RX <hex>" lines received so far (with trace on), as raw request bytes.
    QList<QByteArray> requests();

    // The boards hang as a stopped process does (SIGSTOP): the pseudo-terminal stays open and
    // nothing answers; thaw() lets them go on (SIGCONT).
    void freeze();
    void thaw();
    // Ends the simulator's process at once (SIGKILL): its pseudo-terminal closes and the link
    // goes, until another simulator makes it anew. No command works afterwards.
    void end();

private:
    QString waitForLine(const QString& prefix, int timeoutMs);

    QProcess m_process;
    QString m_link;
    QByteArray m_buffer;
    QList<QByteArray> m_requests;
    bool m_ok = false;
    bool m_frozen = false;
};

} // namespace VelkorTest
