#pragma once
// The set-up controller of the football edition: programs the ultra-wideband network of a pitch
// (roles, short addresses and radio settings of the place's anchors and time master and of the
// shin tags of the chosen players), switches the anchors on for a football measurement and off
// at its end. After setupPlace the tags sample and the anchors do not; setupFerlo starts them.

#include "Controller/SetupController.h"

class DoriKitModel;
class DoriPlace;

class SetupControllerDori : public SetupController
{
    Q_OBJECT

public:
    // Base frequency of every unit of the network (Hz).
    static constexpr quint16 kBaseFrequency = 100;
    // Delay of the one early state refresh after a football start (ms).
    static constexpr int kStateRefreshAfterStartMs = 1000;

    SetupControllerDori(DeviceManager* devManager, MeasurementController* measurementController);

    // The configuration byte of the time-of-arrival track: round-time index in bits 6 and 7, radio
    // mode index in bits 0 to 5. Each index is the number in front of the first ":" of the
    // place's text (" 0: 110_64_2k_CH1", "3: 40Hz"); a text without a leading number reads 0.
    static quint8 radioConfiguration(const QString& modeText, const QString& roundTimeText);

    // Programs the place's anchors (in the place's order) and then the tags of the model's
    // selected kits (row order, tag order within a kit; tags get the addresses 1, 2, ...). When
    // the place has no anchors, or one of these units is offline, nothing is sent and the result
    // is false (placeSetupFailure says why). Every kit of the model is saved in any case. A null
    // place sends nothing and gives true.
    Q_INVOKABLE bool setupPlace(DoriPlace* place, DoriKitModel* kitModel);
    // Why the last setupPlace sent nothing; empty after one that sent the set-up.
    Q_INVOKABLE QString placeSetupFailure() const { return placeFailure; }

public slots:
    // Labels the measurement's tags and adds them to it; labels the anchors of the selected place,
    // ends a stream they run from before, gives them the measurement id and starts their
    // sampling; asks for one early state refresh. A shin unit or an anchor that is offline or does
    // not answer is named in one warning (the anchor is left out of the match; with no anchor left
    // the set-up fails naming the first).
    void setupFerlo(Measurement* measurement);
    // Stops sampling and recording of the anchors of the measurement's selected place.
    void stopDoriRecording(Measurement* measurement);

private:
    // The place selected in the measurement's kit model; null when there is none.
    static DoriPlace* selectedPlace(Measurement* measurement);

    QString placeFailure;
};
