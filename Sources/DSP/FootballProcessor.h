#pragma once
// The processor of the football edition's ball analysis. Per shin tag it turns the magnitude of
// the compensated magnetometer into a ball-contact index; it gathers the contacts of every tag of
// a player into the player's contact track, whose sample numbers are the radio frames' sequence
// numbers; and it holds the first stage of pass detection, whose table goes to the debug log.
// The attribute "ProcessorId" chooses the work per tag; every run ends with the unification,
// the save and the measurement's processing-complete signal.

#include "DSP/CalqonProcessor.h"

class FootballProcessor : public CalqonProcessor
{
    Q_OBJECT

public:
    // The values of "ProcessorId" this processor knows.
    enum Operation : quint64 {
        KFootballProcessor = 2560,
        KFootball = 2561,
        KSpeedEst = 2562,
        KFootballUnify = 2563,
        KFootballPasses = 2564,
    };

    // A contact-index value counts as a contact above this.
    static constexpr double kContactThreshold = 20.0;
    // Threshold and window of the magnetometer-only contact index, and of the full one.
    static constexpr double kMagOnlyThreshold = 100.0;
    static constexpr double kFullThreshold = 15.0;
    static constexpr double kContactWindow = 3.0;
    // Contacts taken into one pass-detection table.
    static constexpr int kPassTableRows = 10;

    FootballProcessor();
    ~FootballProcessor() override;

    void startProcessing() override;
    void initProcessing() override;
    QString SetupIdentifier() override;
    QString AppIdentifier() override;
    // The "deviceSerial" attribute alone when set, otherwise the tags of every player kit of
    // the measurement (kit order, then tag order).
    QList<quint64> getDevicesToProcess() override;

    // The unit's ball-contact index from its compensated magnetometer magnitude, chunk by chunk;
    // false when an input track is missing. calcBallContact also requires the unit's heading and
    // speed estimation.
    bool calcBallContactOnlyMag(quint64 DeviceSerial);
    bool calcBallContact(quint64 DeviceSerial);
    // Every player's contact track anew from the contact indices of its tags; saves the
    // measurement. Returns true.
    bool unifyBallContacts();
    // The pass stage over the owner's (a unit or a player kit) contact track; false when it has
    // none.
    bool detectPasses(quint64 owner);

    // The player code of the unit's label: 100 n + 1 for "PnR" and 100 n + 2 for "PnL" (n from 1
    // to 8); for the named players' labels of the setting "TELBANE/NamedPlayerLegLabels" (their
    // right and left leg for the first player, then for the second) 101, 102, 201 and 202; 0.0
    // for any other label. Labels compare exactly.
    static double playerCodeFromSerial(quint64 serial);
    // The leg code of a tag's body position: 1 left shin, 2 right shin, 0 otherwise.
    static double legCode(quint8 position);

    static emxArray_real_T* argInit_Unboundedx2_real_T();
    static emxArray_real_T* argInit_Unboundedx4_real_T();

private:
    bool contactIndex(quint64 DeviceSerial, bool withHeadingAndSpeed);
};
