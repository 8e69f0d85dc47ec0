#pragma once
// What the bedside's end-to-end tests start the program with: the HTTPS hospital peer, a
// temporary sysfs tree with the alarm pins, the bed simulator behind a link in a temporary
// folder, a sudo on PATH that records its arguments and succeeds (the clock is never really
// set), and the program's home with the settings every bedside run shares.

#include "support/BedBoardSimulator.h"
#include "support/HospitalPeer.h"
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
