// The Wi-Fi networks of the settings screen: the controller is the screens' road to them.
#include "Lintra/Controller/HospitalController.h"
#include "Lintra/Controller/WifiConfigurations.h"

QString HospitalController::addWiFiConfig(QString SSID, QString password, QString priority)
{
    return WifiConfigurations::refusalText(WifiConfigurations::add(SSID, password, priority));
}

void HospitalController::deleteWifiConfig(QString SSID)
{
    WifiConfigurations::remove(SSID);
}

bool HospitalController::deleteWifiConfigAt(int line, QString SSID)
{
    return WifiConfigurations::removeAt(line, SSID);
}

QJsonObject HospitalController::getWifiConfigurations() const
{
    return WifiConfigurations::list();
}
