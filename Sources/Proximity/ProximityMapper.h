#pragma once
// Turns the proximity detector's averaged tag strengths into the nurse at the bed and the room
// the bed is in, once a second, and writes them into the bed parameters. Which tag belongs to
// whom comes from the ward lists the hospital controller loads. GUI thread only.
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

class HospitalBedParameters;
class HospitalController;
class ProximityDetector;

class ProximityMapper : public QObject
{
    Q_OBJECT

public:
    struct nurseInfo
    {
        QString name;
        QString id;
    };

    static constexpr int kUpdateIntervalMs = 1000;

    ProximityMapper(QObject* parent, HospitalBedParameters* params, ProximityDetector* detector,
                    HospitalController* hospitalController);

    // The names of all nurses: those heard within the window first (closest first), then the
    // rest in ascending text order.
    QStringList getNursesByProximity() const;
    void noNurse();
    void debugProx();

    QTimer* getUpdateTimer() { return &updateTimer; }

public slots:
    void newNextProximity(QString tag);
    void nextProximityGone(QString tag);
    void updateProximity();
    void updateNurses();
    // The room number of a room tag, else the name of a nurse tag, else the address itself.
    QString getTagName(QString Mac);
    void noRoom();
    void loadRooms();

private:
    HospitalBedParameters* params = nullptr;
    ProximityDetector* detector = nullptr;
    HospitalController* hospitalController = nullptr;
    // Tag address -> {nurse name, nurse id} and {room number, room id}. Items without a tag are
    // left out: an empty address must not match anything.
    QMap<QString, nurseInfo> nurses;
    QMap<QString, nurseInfo> rooms;
    QTimer updateTimer;
};
