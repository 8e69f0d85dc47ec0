#pragma once
// Access to the forced and default settings tables (DefaultSettingsTable.cpp).

#include "DefaultSettings.h"

struct DefaultSettingsTable
{
    static const DefaultSettings::ForcedRow* forced(int* count);
    // The debug message of an edition's forced layer, or nullptr.
    static const char* forcedMessage(const QString& edition);
    static const DefaultSettings::Row* defaults(int* count);
    static bool isMigratedSecret(const QString& key);
};
