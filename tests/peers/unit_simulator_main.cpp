// The unit simulator on a pseudo-terminal, for manual runs and for tests that start it as a
// process: prints the slave's path on the first line of its output and serves the unit until
// it is terminated (the system closes the pair) (or, with --unplug-after, until that many milliseconds have passed).
// With --freeze-on the program stops itself (SIGSTOP) when the unit receives that request, as a
// unit that hangs does; SIGCONT lets it answer the request and go on.
// With --link the unit is reached through a symbolic link of that name, which follows it through
// a reboot into its bootloader (--bootloader-link names the bootloader's link) and back; the
// program then ends when the unit leaves its link for good (or on SIGTERM or SIGINT).
#include "UnitSimulator.h"

#include <QFile>
#include <QSocketNotifier>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {
// Joins the signal handler to the event loop: requestQuit() writes to end 1 and a socket notifier
// in main() watches end 0. Both stay -1 until socketpair() fills them, and the handler is
// installed only after that has succeeded.
int quitPipe[2] = { -1, -1 };
// Runs as a signal handler, possibly in the middle of any other call, so it may use
// async-signal-safe functions only. write() is one of them; QCoreApplication::quit() is not, which
// is why quitting is left to the notifier.
void requestQuit(int)
{
    // The value does not matter, one readable byte is enough to wake the notifier. The negation in
    // front of the cast uses the result of write(), since a plain cast to void does not silence
    // every compiler's unused-result warning.
    const char byte = 1;
    (void)!::write(quitPipe[1], &byte, 1);
}
}

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTextStream>
#include <QTimer>

// Reads the options, copies them into the unit and its bootloader, opens the pseudo-terminal,
// makes the link, prints the path and then runs the event loop. The settings come before
// openPty(), so the unit is configured before a client can reach it.
int main(int argc, char* argv[])
{
    // Has to exist before the parser processes the arguments and before the timers and the
    // notifier are made. It is declared ahead of the unit, so it also outlives it.
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Sensor unit simulator on a pseudo-terminal"));
    parser.addHelpOption();
    // Option values arrive as text and are converted further down, where text that is no number
    // turns into 0 instead of an error.
    const QCommandLineOption serial(QStringLiteral("serial"), QStringLiteral("Unit serial, hexadecimal."),
                                    QStringLiteral("hex"));
    const QCommandLineOption firmware(QStringLiteral("firmware"), QStringLiteral("Firmware text (16 bytes at most)."),
                                      QStringLiteral("text"));
    const QCommandLineOption drop(QStringLiteral("drop"), QStringLiteral("Drop the next k answers."), QStringLiteral("k"));
    const QCommandLineOption delay(QStringLiteral("delay"), QStringLiteral("Answer this many ms late."),
                                   QStringLiteral("ms"));
    const QCommandLineOption chunk(QStringLiteral("chunk"), QStringLiteral("Split every write into chunks of n bytes."),
                                   QStringLiteral("n"));
    const QCommandLineOption wrongNumber(QStringLiteral("wrong-number"), QStringLiteral("Answer with the wrong number."));
    const QCommandLineOption extraByte(QStringLiteral("extra-byte"), QStringLiteral("Answer with one data byte too many."));
    const QCommandLineOption refuse(QStringLiteral("refuse"), QStringLiteral("Refuse every request with this code."),
                                    QStringLiteral("code"));
    const QCommandLineOption junk(QStringLiteral("junk"), QStringLiteral("Send these bytes in front of every answer."),
                                  QStringLiteral("text"));
    const QCommandLineOption ignoreSerial(QStringLiteral("ignore-getserial"), QStringLiteral("Do not answer <GetSerial>."));
    const QCommandLineOption serialZero(QStringLiteral("serial-zero"), QStringLiteral("Answer <GetSerial> with 0."));
    const QCommandLineOption leave(QStringLiteral("leave-after-farewell"),
                                   QStringLiteral("Drop the link right after the OK to <Reboot> or <PowerOff>."));
    const QCommandLineOption junkOnly(QStringLiteral("junk-only"),
                                      QStringLiteral("Answer every request with n junk bytes and no frame."),
                                      QStringLiteral("n"));
    const QCommandLineOption unplugAfter(QStringLiteral("unplug-after"), QStringLiteral("Unplug after this many ms."),
                                         QStringLiteral("ms"));
    const QCommandLineOption acceptSecondStart(QStringLiteral("accept-second-record-start"),
                                               QStringLiteral("Answer OK to the record switch while recording."));
    const QCommandLineOption serveInvalid(QStringLiteral("serve-invalid-addresses"),
                                          QStringLiteral("Serve page reads outside the flash as erased pages."));
    const QCommandLineOption link(QStringLiteral("link"), QStringLiteral("Symbolic link to the unit's pseudo-terminal."),
                                  QStringLiteral("path"));
    const QCommandLineOption bootloaderLink(QStringLiteral("bootloader-link"),
                                            QStringLiteral("Symbolic link to the bootloader's pseudo-terminal."),
                                            QStringLiteral("path"));
    const QCommandLineOption firmwareAfterFlash(QStringLiteral("firmware-after-flash"),
                                                QStringLiteral("Firmware text after a completed flash."),
                                                QStringLiteral("text"));
    const QCommandLineOption dropLinkOn(QStringLiteral("drop-link-on"),
                                        QStringLiteral("Drop the link, unanswered, on the first request of this tag."),
                                        QStringLiteral("tag"));
    const QCommandLineOption splitReady(QStringLiteral("split-ready"),
                                        QStringLiteral("The bootloader's \"ready\" leaves in two writes."));
    // Has a default value, so value() yields "4" when the option is not given and the assignment
    // below needs no isSet() check.
    const QCommandLineOption unitState(QStringLiteral("state"),
                                       QStringLiteral("The state the unit reports at start (2 idle, 4 running; default 4)."),
                                       QStringLiteral("number"), QStringLiteral("4"));
    const QCommandLineOption fullFlash(
        QStringLiteral("full-flash"),
        QStringLiteral("A recording fills every data page; its pages are made from their number as they are read."));
    const QCommandLineOption fullFlashPages(
        QStringLiteral("full-flash-pages"),
        QStringLiteral("With --full-flash: the recording holds this many sample pages, not every data page."),
        QStringLiteral("pages"));
    const QCommandLineOption edition(QStringLiteral("edition"),
                                     QStringLiteral("Record as the units of this edition do (KEVRO: 64 Hz, its own "
                                                    "counts and steps)."),
                                     QStringLiteral("code"));
    // An option must be registered before process() runs, or its use on the command line ends the
    // program as an unknown option. A new option therefore needs an entry in one of these lists as
    // well as its declaration.
    parser.addOptions({ serial, firmware, drop, delay, chunk, wrongNumber, extraByte, refuse, junk, ignoreSerial,
                        serialZero, leave, junkOnly, unplugAfter, acceptSecondStart, serveInvalid, link, bootloaderLink,
                        firmwareAfterFlash, dropLinkOn, splitReady, unitState, fullFlash });
    parser.addOptions({ edition, fullFlashPages });
    const QCommandLineOption timeScale(QStringLiteral("time-scale"),
                                       QStringLiteral("Recordings take samples this many times faster (default 1)."),
                                       QStringLiteral("factor"));
    const QCommandLineOption freezeOn(QStringLiteral("freeze-on"),
                                      QStringLiteral("Stop the program (SIGSTOP) on a request of this tag."),
                                      QStringLiteral("tag"));
    const QCommandLineOption freezeSkip(QStringLiteral("freeze-skip"),
                                        QStringLiteral("Let this many requests of the --freeze-on tag pass first."),
                                        QStringLiteral("n"));
    parser.addOptions({ timeScale, freezeOn, freezeSkip });
    // Ends the program by itself for --help and for unknown options; at that point no
    // pseudo-terminal and no link exists that would have to be cleaned up.
    parser.process(app);

    UnitSimulator unit;
    // Assigned only when given, so the unit otherwise keeps the serial it was constructed with.
    // The text is read in base 16: "1A" gives 26.
    if (parser.isSet(serial))
        unit.state().serial = parser.value(serial).toULongLong(nullptr, 16);
    // The cast keeps the low eight bits, so 260 arrives as 4.
    unit.state().state = quint8(parser.value(unitState).toUInt());
    // Latin-1 gives one byte per character, so the cut at 16 counts bytes and cannot split a
    // character: of a 20-character text the last four are lost.
    if (parser.isSet(firmware))
        unit.state().firmware = parser.value(firmware).toLatin1().left(16);
    // A reference, so the assignments below change the unit's own faults and not a copy.
    UnitSimulator::Faults& faults = unit.faults();
    // An option that is not given has an empty value, which toInt() turns into 0. The numeric
    // faults can therefore be assigned without asking whether they were set.
    faults.dropAnswers = parser.value(drop).toInt();
    faults.answerDelayMs = parser.value(delay).toInt();
    faults.chunkSize = parser.value(chunk).toInt();
    faults.wrongNumber = parser.isSet(wrongNumber);
    faults.extraDataByte = parser.isSet(extraByte);
    // Checked with isSet(), unlike the numbers above: an absent option must leave the default in
    // place and not become refusal code 0. The code is a signed byte, so negative codes can be
    // given.
    if (parser.isSet(refuse))
        faults.refuseWith = qint8(parser.value(refuse).toInt());
    faults.junkBetweenFrames = parser.value(junk).toLatin1();
    faults.ignoreGetSerial = parser.isSet(ignoreSerial);
    faults.serialZero = parser.isSet(serialZero);
    faults.leaveAfterFarewell = parser.isSet(leave);
    faults.junkInsteadOfAnswers = parser.value(junkOnly).toInt();
    faults.acceptSecondRecordStart = parser.isSet(acceptSecondStart);
    faults.serveInvalidAddresses = parser.isSet(serveInvalid);
    faults.dropLinkOn = parser.value(dropLinkOn).toLatin1();
    unit.setFullFlash(parser.isSet(fullFlash));
    // Passes 0 when the option is absent.
    unit.setFullFlashPages(parser.value(fullFlashPages).toUInt());
    if (parser.isSet(edition))
        unit.recordAsEditionUnit(parser.value(edition));
    if (parser.isSet(timeScale))
        unit.state().recorder.timeScale = parser.value(timeScale).toDouble();
    faults.freezeOn = parser.value(freezeOn).toLatin1();
    faults.freezeSkip = parser.value(freezeSkip).toInt();
    // The lambda runs directly inside the emitting call, so the process stops in the middle of
    // handling the request. raise() returns after SIGCONT, and the handling goes on from there.
    // SIGSTOP cannot be caught or ignored.
    QObject::connect(&unit, &UnitSimulator::freezeRequested, [] { ::raise(SIGSTOP); });

    UnitBootloader& bootloader = unit.bootloader();
    // An empty path means that no link is wanted; the creation below and the clean-up at the end
    // both test for it.
    bootloader.unitLink = parser.value(link);
    bootloader.bootloaderLink = parser.value(bootloaderLink);
    bootloader.firmwareAfterFlash = parser.value(firmwareAfterFlash).toLatin1().left(16);
    bootloader.splitReady = parser.isSet(splitReady);

    // Fails before a link is made or a path printed, so a starting test sees exit code 1 and
    // nothing on standard output.
    if (!unit.openPty()) {
        QTextStream(stderr) << unit.errorString() << '\n';
        return 1;
    }
    if (!bootloader.unitLink.isEmpty()) {
        // QFile::link() does not replace an existing name, so a link left by an earlier run that
        // was killed has to go first. remove() takes away the link itself, not its target; its
        // result is ignored because usually there is nothing to remove.
        QFile::remove(bootloader.unitLink);
        if (!QFile::link(unit.slavePath(), bootloader.unitLink)) {
            QTextStream(stderr) << "cannot make the link " << bootloader.unitLink << '\n';
            return 1;
        }
    }
    // Printed after the link is made, so whoever has read this line can already use the link.
    // Qt::endl flushes; without that the line could sit in the buffer while a test waits for it on
    // a pipe.
    QTextStream(stdout) << unit.slavePath() << Qt::endl;
    // A reboot into the bootloader and back drops the link and opens a new one at once: the
    // program ends only when the unit stays without one.
    QObject::connect(&unit, &UnitSimulator::linkDropped, &app, [&] {
        // The zero timer puts the check off until control is back in the event loop. Asking
        // isPlugged() right inside the signal would also see the short gap of a reboot and end the
        // program.
        QTimer::singleShot(0, &app, [&] {
            if (!unit.isPlugged())
                app.quit();
        });
    });
    // SIGTERM and SIGINT end the event loop, so the links are removed on the way out.
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, quitPipe) == 0) {
        // Owned by the application object. The byte is not read back, since the first activation
        // already ends the loop.
        auto* notifier = new QSocketNotifier(quitPipe[0], QSocketNotifier::Read, &app);
        QObject::connect(notifier, &QSocketNotifier::activated, &app, &QCoreApplication::quit);
        // Installed only when the socket pair exists. Without it the default action stays, and the
        // signals still end the program, though without the clean-up below.
        std::signal(SIGTERM, requestQuit);
        std::signal(SIGINT, requestQuit);
    }
    // The time counts from here, shortly before the event loop starts, not from the launch of the
    // process.
    if (parser.isSet(unplugAfter))
        QTimer::singleShot(parser.value(unplugAfter).toInt(), &unit, &UnitSimulator::unplug);
    const int status = app.exec();
    // Both names are tried, because the program can be ended while the unit is in either mode.
    // Removing a link that is not there merely returns false.
    for (const QString& path : { bootloader.unitLink, bootloader.bootloaderLink }) {
        if (!path.isEmpty())
            QFile::remove(path);
    }
    // Is 0 after quit(), whether a signal or the loss of the link ended the loop.
    return status;
}
