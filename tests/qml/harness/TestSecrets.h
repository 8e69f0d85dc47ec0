#pragma once
// Published to the QML tests as `testSecrets`: stores and removes the encrypted settings that the
// screens may only check (the access codes), as provisioning does outside the program.

#include <QObject>
#include <QString>

class TestSecrets : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    Q_INVOKABLE void store(const QString& key, const QString& value) const;
    Q_INVOKABLE void remove(const QString& key) const;
};
