#pragma once
// What the bedside's end-to-end tests start the program with: the HTTPS hospital peer, a
// temporary sysfs tree with the alarm pins, the bed simulator behind a link in a temporary
// folder, a sudo on PATH that records its arguments and succeeds (the clock is never really
// set), and the program's home with the settings every bedside run shares.

#include "support/BedBoardSimulator.h"
#include "support/HospitalPeer.h"
#include "support/ProcessOutput.h"
#include "support/TemporarySysfs.h"
#include "support/VelkorProcess.h"

#include <QStringList>
#include <memory>

namespace VelkorTest {

class BedsideRig
{
public:
    // Starts the peer and the simulator (an empty bed) and prepares the program's home; false
    // with `error` set when a part did not come up.
    bool setUp(QString* error);
    // Stops the program's peers in reverse order.
    void tearDown();

    // Waits for the empty bed's calibration ("calibration success" in the program's output). The
    // program skips a calibration whose window holds too few samples, which a loaded machine that
    // drops polls can cause, and waits for the bed to turn empty again: the sensor then drops out
    // and comes back, a few rounds at most. False with `error` set when no calibration came.
    bool calibrateEmptyBed(ProcessOutput& out, QString* error);

    // The recording sudo's calls, one line each ("-n date -s @<seconds>").
    QStringList sudoCalls() const;
    void clearSudoCalls() const;

    std::unique_ptr<HospitalPeer> peer;
    std::unique_ptr<TemporarySysfs> sysfs;
    std::unique_ptr<BedBoardSimulator> sim;
    std::unique_ptr<VelkorProcess> velkor;
    QString binDir;
};

} // namespace VelkorTest
