/*
 * Stores a setting through Helper, but removes it through QSettings on the user-scope INI file
 * named by Helper's company and product.
 */
#include "TestSecrets.h"

#include "Helper.h"

#include <QSettings>

void TestSecrets::store(const QString& key, const QString& value) const
{
    Helper::getInstance()->setSetting(key, value, true);
}

void TestSecrets::remove(const QString& key) const
{
    Helper* helper = Helper::getInstance();
    QSettings(QSettings::IniFormat, QSettings::UserScope, helper->company(), helper->product()).remove(key);
}
