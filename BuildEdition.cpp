// The edition a program is built for: the one translation unit that names it. Every program
// links the core library and one of these, so a second edition costs one compile and a link.
#include "EditionIdentity.h"

#ifndef VELKOR_EDITION_CODE
#define VELKOR_EDITION_CODE "BRIXO"
#endif

QString EditionIdentity::buildEditionCode()
{
    return QStringLiteral(VELKOR_EDITION_CODE);
}
