#pragma once
// The two settings layers written at every start, before anything reads them: the forced
// settings of the edition this program was built for (they overwrite), then the default of
// every key that is still missing (they never overwrite, apart from "Cardio/deviceAddress").

#include "EditionIdentity.h"

#include <QString>

class DefaultSettings
{
public:
    enum class Type { Bool, Int, Real, Text };
    // Where a default value comes from: the row's text, or derived at the moment of writing.
    enum class Source { Fixed, RemoteBranch, SessionUrl };
    enum Flag { Plain = 0, Encrypted = 1, Overwrite = 2 };

    struct Row
    {
        const char* key;
        Type type;
        const char* value;
        Source source;
        int flags;
    };
    struct ForcedRow
    {
        const char* edition;
        const char* key;
        Type type;
        const char* value;
    };

    // Writes the forced settings of the edition (the build's edition unless given) and returns
    // its code. A code that names no edition writes nothing.
    static QString forceDefaultAppSettings(const QString& editionCode = EditionIdentity::buildEditionCode());

    // Writes every missing key with its default, in table order.
    static void setupDefaultSettings();

    // Secrets that older versions kept in clear; an encrypted read of a plain value there
    // encrypts it in place.
    static bool isMigratedSecret(const QString& key);
};
