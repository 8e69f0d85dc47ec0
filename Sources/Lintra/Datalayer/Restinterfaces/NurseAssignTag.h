#pragma once
// Assigns a beacon tag to a staff member ("api/Staff/AssignTag"). The lists show the new tag after their next load.

#include "RestInterface.h"

class HospitalController;

class NurseAssignTag : public RestInterface
{
    Q_OBJECT
public:
    // No parent: the controller keeps (and deletes) it. No request at construction.
    NurseAssignTag(HospitalController* controller, QMutex* tokenRenewalMutex);

    // The assignment body of the stored tag and id.
    QJsonObject buildJSONstructure() const;

public slots:
    // Stores the tag and the id, then posts the assignment.
    void assignTagToNurse(QString TagId, QString id);
    void post();

protected:
    using RestInterface::parseServerResponse;
    void parseServerResponse(QJsonObject object) override;

private:
    [[maybe_unused]] HospitalController* controller;  // the owner; the assignment does not use it
    QString NurseId;
    QString AssignedTag;
};
