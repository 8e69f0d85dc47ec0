#pragma once
// The live state of the monitored bed that several parts share: occupancy, centre of mass,
// total force and movement status (from the mobility algorithm), the bed sensor's online flag,
// the nurse at the bed and the detected room (from the proximity mapper), and a few descriptive
// fields. The screens read it as "hospitalBedParams". GUI thread only.
//
// setNurseAtBed, setRoomDetected, setBedOccupied, setRoomIdDetected and setRoomNumberDetected
// announce only a change; every other setter announces every call, also with the same value.

#include <QDateTime>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

class HospitalBedParameters : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString PlaceID READ getPlaceID WRITE setPlaceID NOTIFY placeIDChanged)
    Q_PROPERTY(QString BedID READ getBedID WRITE setBedID NOTIFY bedIDChanged)
    Q_PROPERTY(QString PatientName READ getPatientName WRITE setPatientName NOTIFY patientNameChanged)
    Q_PROPERTY(bool bedOnline READ getBedOnline WRITE setBedOnline NOTIFY bedOnlineChanged)
    Q_PROPERTY(QString NurseID READ getNurseID WRITE setNurseID NOTIFY nurseIDChanged)
    Q_PROPERTY(QString NurseName READ getNurseName WRITE setNurseName NOTIFY nurseNameChanged)
    Q_PROPERTY(QDateTime LastNurseVisit READ getLastNurseVisit WRITE setLastNurseVisit NOTIFY lastNurseVisitChanged)
    Q_PROPERTY(uint AlarmAfterSecs READ getAlarmAfterSecs WRITE setAlarmAfterSecs NOTIFY alarmAfterSecsChanged)
    Q_PROPERTY(bool AlarmEnabled READ getAlarmEnabled WRITE setAlarmEnabled NOTIFY alarmEnabledChanged)
    Q_PROPERTY(bool nurseAtBed READ getNurseAtBed WRITE setNurseAtBed NOTIFY nurseAtBedChanged)
    Q_PROPERTY(bool bedOccupied READ getBedOccupied WRITE setBedOccupied NOTIFY bedOccupiedChanged)
    Q_PROPERTY(double centerOfMass READ getCenterOfMass WRITE setCenterOfMass NOTIFY centerOfMassChanged)
    Q_PROPERTY(double totalForce READ getTotalForce WRITE setTotalForce NOTIFY totalForceChanged)
    Q_PROPERTY(QStringList nurseList READ getNurseList WRITE setNurseList NOTIFY nurseListChanged)
    Q_PROPERTY(bool roomDetected READ getRoomDetected WRITE setRoomDetected NOTIFY roomDetectedChanged)
    Q_PROPERTY(QString roomIdDetected READ getRoomIdDetected WRITE setRoomIdDetected NOTIFY roomIdDetectedChanged)
    Q_PROPERTY(QString roomNumberDetected READ getRoomNumberDetected WRITE setRoomNumberDetected
                   NOTIFY roomNumberDetectedChanged)
    Q_PROPERTY(QString movementStatus READ getMovementStatus WRITE setMovementStatus NOTIFY movementStatusChanged)

public:
    // A nurse counts as present until this long after an absence indication that no presence
    // indication followed.
    static constexpr int kNurseAtBedHoldOffMs = 5000;

    explicit HospitalBedParameters(QObject* parent = nullptr);
    // For the meta-type system: a new object without parent with the descriptive fields, the
    // online flag, the nurse and the detected room of `other`; everything else as new, and the
    // hold-off timer not connected.
    HospitalBedParameters(const HospitalBedParameters& other);
    ~HospitalBedParameters() override = default;

    // The QML type "HospitalBedParams" of the import "HospitalBedParameters" 1.0.
    static void registerQmlType();

    QString getPlaceID() const { return placeID; }
    QString getBedID() const { return bedID; }
    QString getPatientName() const { return patientName; }
    bool getBedOnline() const { return bedOnline; }
    QString getNurseID() const { return nurseID; }
    QString getNurseName() const { return nurseName; }
    QDateTime getLastNurseVisit() const { return lastNurseVisit; }
    uint getAlarmAfterSecs() const { return alarmAfterSecs; }
    bool getAlarmEnabled() const { return alarmEnabled; }
    bool getNurseAtBed() const { return nurseAtBed; }
    Q_INVOKABLE bool getBedOccupied() const { return bedOccupied; }
    double getCenterOfMass() const { return centerOfMass; }
    double getTotalForce() const { return totalForce; }
    QStringList getNurseList() const { return nurseList; }
    bool getRoomDetected() const { return roomDetected; }
    QString getRoomIdDetected() const { return roomIdDetected; }
    QString getRoomNumberDetected() const { return roomNumberDetected; }
    QString getMovementStatus() const { return movementStatus; }

    void setPlaceID(const QString& value);
    void setBedID(const QString& value);
    void setPatientName(const QString& value);
    void setNurseID(const QString& value);
    void setNurseName(const QString& value);
    void setLastNurseVisit(const QDateTime& value);
    void setAlarmAfterSecs(uint value);
    void setAlarmEnabled(bool value);
    void setNurseAtBed(bool value);
    void setRoomDetected(bool value);
    void setRoomIdDetected(const QString& value);
    void setRoomNumberDetected(const QString& value);
    void setNurseList(const QStringList& value);

public slots:
    void setBedOccupied(bool value);
    void setCenterOfMass(double value);
    void setTotalForce(double value);
    void setMovementStatus(const QString& value);
    void setBedOnline(bool value);
    // Presence shows at once; absence only once no presence followed within the hold-off.
    void indicateNurseAtBed(bool value);
    void nurseAtBedTimerTimeout();

signals:
    void placeIDChanged();
    void bedIDChanged();
    void patientNameChanged();
    void bedOnlineChanged();
    void nurseIDChanged();
    void nurseNameChanged();
    void lastNurseVisitChanged();
    void alarmAfterSecsChanged();
    void alarmEnabledChanged();
    void nurseAtBedChanged();
    void bedOccupiedChanged();
    void centerOfMassChanged();
    void totalForceChanged();
    void nurseListChanged();
    void roomDetectedChanged();
    void roomIdDetectedChanged();
    void roomNumberDetectedChanged();
    void movementStatusChanged();

private:
    void initTimer();

    QString placeID = QStringLiteral("Place 1");
    QString bedID = QStringLiteral("Bed 1");
    QString patientName = QStringLiteral("No patient name set");
    bool bedOnline = false;
    QString nurseID = QStringLiteral("0");
    QString nurseName = QStringLiteral("-");
    QDateTime lastNurseVisit;
    quint32 alarmAfterSecs = 7200;
    bool alarmEnabled = true;
    bool nurseAtBed = false;
    bool roomDetected = false;
    QString roomNumberDetected;
    QString roomIdDetected;
    QStringList nurseList;
    QTimer nurseAtBedTimer;
    bool bedOccupied = false;
    double centerOfMass = 0.0;
    double totalForce = 0.0;
    QString movementStatus;
};

Q_DECLARE_METATYPE(HospitalBedParameters)
