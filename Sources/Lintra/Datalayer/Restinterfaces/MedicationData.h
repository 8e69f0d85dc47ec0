#pragma once
// The medications that can be applied ("api/Medication"), and the application of one of them to
// the patient, which goes through a request object of its own (applicationRequest()).

#include "RestInterface.h"

class MedicationApplication;
class ReportOutbox;

class MedicationData : public RestInterface
{
    Q_OBJECT
public:
    // Sends the first request.
    MedicationData(QObject* parent, QMutex* tokenRenewalMutex);

    // Posts the application of `medicationId` (a medication's GuidId) to the chosen patient,
    // with the last visited nurse as the user. Through the report queue when one is set: returns
    // the report's id there (0 when posted directly).
    quint64 post(QString medicationId);
    void setOutbox(ReportOutbox* outbox) { this->outbox = outbox; }
    // The application body, with the settings read now.
    QJsonObject buildJSONstructure(QString medicationId) const;
    // The request object the applications go through; its owner connects its token renewal.
    RestInterface* applicationRequest() const;

public slots:
    void update() override;

protected:
    using RestInterface::parseServerResponse;
    void parseServerResponse(QJsonArray array) override;

private:
    MedicationApplication* application = nullptr;
    ReportOutbox* outbox = nullptr;
};
