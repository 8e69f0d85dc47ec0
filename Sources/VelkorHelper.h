#pragma once
// The application's helper singleton and the QML context property "helper": settings and
// sessions for the screens, the storage tree, edition identity, text tables and helpers.

#include "Helper.h"

#include <QThread>
#include <QTimer>

class VelkorHelper : public Helper
{
    Q_OBJECT
public:
    static VelkorHelper* getInstance();
    ~VelkorHelper() override;

    // The idle thread "InterfacesThread", created and started by the first getInstance().
    QThread* getInterfacesThread() const { return interfacesThread; }
    // Quits and joins "InterfacesThread" (called once at shut-down).
    void stopInterfacesThread();

    // ---- storage sessions (QML) ----
    Q_INVOKABLE void setSessionSetting(const QStringList& l) const;
    Q_INVOKABLE bool deleteSession(const QString& storagePath) const;
    Q_INVOKABLE bool isBasePathWritable() const;

protected:
    VelkorHelper();

private:
    QTimer ramLogTimer;
    quint32 maxRamUseage = 0;
    QThread* interfacesThread = nullptr;
};
