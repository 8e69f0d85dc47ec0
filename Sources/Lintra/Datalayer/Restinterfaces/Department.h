#pragma once
// One department of the hospital.
// Built from one answer element and never changed: the properties are read-only for the
// screens and their change signals are never emitted. Owned by its list object.

#include <QObject>
#include <QString>

class Department : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString DepartmentID READ getDepartmentID NOTIFY departmentIDChanged)
    Q_PROPERTY(QString DepartmentName READ getDepartmentName NOTIFY departmentNameChanged)
public:
    Department(const QString& departmentID, const QString& departmentName);
    ~Department() override;

    QString getDepartmentID() const { return departmentID; }
    QString getDepartmentName() const { return departmentName; }

signals:
    void departmentIDChanged();
    void departmentNameChanged();

private:
    QString departmentID;
    QString departmentName;
};
