#include "VelkorHelper.h"

#include "Datalayer/DoriKit.h"
#include "Datalayer/VereravuZuvoro.h"

QString VelkorHelper::FileNameFromPlayer(DoriKit* kit)
{
    return kit ? kit->getPlayerName() : QString();
}

QString VelkorHelper::FileNameFromPlayerAndTag(DoriKit* kit, VereravuZuvoro* tag)
{
    QString name = FileNameFromPlayer(kit);
    if (!tag)
        return name;
    if (tag->getDevicePosition() == VereravuZuvoro::HUMAN_POS_LEFT_SHIN)
        name += QStringLiteral("-LeftShin");
    else if (tag->getDevicePosition() == VereravuZuvoro::HUMAN_POS_RIGHT_SHIN)
        name += QStringLiteral("-RightShin");
    return name;
}
