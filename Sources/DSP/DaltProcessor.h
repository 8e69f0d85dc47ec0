#pragma once
// The processor of the running edition's kits: the left and right ground contacts that the foot
// units detected, merged onto their sample numbers and cut to the run, the units' Mahony
// orientation, stride rate and flight time with their smoothed versions, and the averages per
// split of the run. Kit-level tracks are stored under the kit id. A kit without the contacts of
// both feet fails the run (ProcessingFailed with the reason) and is left unprocessed.

#include "DSP/Processor.h"

class DaltKit;

class DaltProcessor : public Processor
{
    Q_OBJECT

public:
    DaltProcessor();

    void startProcessing() override;
    QString SetupIdentifier() override;
    QString AppIdentifier() override;

    // Cuts one track of a unit or kit to the run window of the measurement's run attributes.
    void trimTrack(quint64 device, Track::TrackIDs trackID);
    // Stride rate and flight time of the kit from its left and right contact tracks.
    void calcStrideRateFlightRatio(DaltKit* kit);
    // One averages row for the whole run and one per split between the kit's split tags.
    void calcSplitBasedAverages(DaltKit* kit);

private:
    // Merges the contacts of the four unit inputs into the kit's tracks and cuts them to the run.
    void mergeKitContacts(DaltKit* kit);
    // What the kit lacks of the run's contacts (left and right), for the user; empty when both
    // feet have contacts in the run.
    QString missingContacts(DaltKit* kit) const;
    // The signed sample number (from the measurement start) of a run attribute's date-time;
    // false when the attribute is no valid date-time.
    bool runSampleNumber(int attribute, qint64* sampleNumber) const;
};
