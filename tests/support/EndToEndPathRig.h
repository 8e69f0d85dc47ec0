#pragma once
// The rig of a unit edition's whole-path test: the edition's program as a process in a home of
// its own, simulated units on pseudo-terminals behind links of stable names that follow them into
// their bootloader and back ("Interfaces/ExtraSerialPorts", "Updater/ExtraBootloaderPorts"), a
// WebDAV share on port 443 of a loopback address of its own (rclone over HTTPS) and a firmware
// server on loopback publishing an index, one newer image of the edition's unit model and its
// digest, all trusted through the test CA. The program runs an end-to-end script ("VELKOR_E2E_SCRIPT") and answers one line per
// step; the rig reads those lines as they come, saves a screenshot per step into a folder of the
// build tree and ends the program with SIGTERM.
//
// The units live in this process: their event handling runs whenever the test waits through the
// rig (or QTest::qWait), and what they recorded can be read from them directly.

#include "ProcessOutput.h"
#include "UpdateServer.h"
#include "VelkorProcess.h"
#include "WebdavShare.h"

#include "UnitSimulator.h"

#include <QMap>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariantMap>

#include <memory>
#include <vector>

namespace VelkorTest {

class EndToEndPathRig
{
public:
    // One step line of the program: "E2E <name> ok <detail>" or "E2E <name> failed <reason>".
    struct StepResult
    {
        bool seen = false; // the line came before the time ran out or the program ended
        bool ok = false;
        QString detail;    // detail or reason
    };

    // edition: the code ("MIRVO"); model: the unit model code, the last four characters of the
    // units' firmware texts ("B4MT"); shotFolder: the screenshot folder's name below
    // <build>/screenshots.
    EndToEndPathRig(const QString& edition, const QString& model, const QString& shotFolder);
    ~EndToEndPathRig();

    // The old and new firmware texts of the units: revision (12 digits) and model.
    QByteArray oldFirmware() const { return m_oldRevision + m_model.toLatin1(); }
    QByteArray newFirmware() const { return m_newRevision + m_model.toLatin1(); }

    // A unit with this serial and the old firmware text, its link and bootloader link in the
    // rig's folder; after a completed flash it reports the new firmware text.
    UnitSimulator* addUnit(quint64 serial);
    UnitSimulator* unit(int i) const { return m_units.at(size_t(i)).get(); }
    int unitCount() const { return int(m_units.size()); }

    // The share on port 443 of a loopback address of its own, the firmware server with index,
    // image and digest.
    bool startShare();
    bool startFirmwareServer();
    QString errorString() const { return m_error; }
    WebdavShare* share() const { return m_share.get(); }
    // The image the firmware server publishes.
    QByteArray firmwareImage() const { return m_image; }

    VelkorProcess& program() { return *m_program; }
    // The program's storage folder (trailing "/") and its folder on the share.
    QString storage() const;
    QString shareFolder() const;
    QString shotDir() const { return m_shotDir; }

    // Writes the script, presets the settings (extra settings on top) and starts the program;
    // after terminate() it may start it again, on the same home and storage.
    bool start(const QStringList& script, const QVariantMap& extraSettings = {});
    // Waits for the next step line of `name`; fails at once on another step's line.
    StepResult waitStep(const QString& name, int timeoutMs);
    // waitStep() with the limit in seconds; a step that failed or did not come shows the
    // program's last output.
    StepResult step(const QString& name, int seconds);
    // Waits for "E2E end ok" or "E2E end failed": true for ok.
    bool waitEnd(int timeoutMs);
    // SIGTERM and the wait for the end: true when the program ended normally with status 0.
    bool terminate(int timeoutMs = 60000);
    int exitCode() const { return m_exitCode; }
    bool running() const { return m_process.state() != QProcess::NotRunning; }
    // The program's output so far (standard output, then standard error).
    QString output();
    // The last part of it, for failure messages.
    QString tail(int characters = 6000) { return output().right(characters); }

private:
    QString m_edition;
    QString m_model;
    QByteArray m_oldRevision = "170101000000";
    QByteArray m_newRevision = "190404160238";
    QTemporaryDir m_dir;
    QString m_shotDir;
    std::vector<std::unique_ptr<UnitSimulator>> m_units;
    QStringList m_links;
    QStringList m_bootloaderLinks;
    std::unique_ptr<WebdavShare> m_share;
    std::unique_ptr<UpdateServer> m_firmware;
    QByteArray m_image;
    std::unique_ptr<VelkorProcess> m_program;
    QProcess m_process;
    std::unique_ptr<ProcessOutput> m_output;
    int m_consumed = 0; // output characters already taken by waitStep()
    int m_exitCode = -1;
    QString m_error;
};

} // namespace VelkorTest
