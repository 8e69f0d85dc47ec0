/*
 * Builds the texts that name a player and a tag, as a suffixed name or a translated description.
 * Both start from FileNameFromPlayer, so a null kit leaves the player part empty and a null tag
 * gives the player name alone.
 */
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
    // Tags at other positions add no suffix.
    if (tag->getDevicePosition() == VereravuZuvoro::HUMAN_POS_LEFT_SHIN)
        name += QStringLiteral("-LeftShin");
    else if (tag->getDevicePosition() == VereravuZuvoro::HUMAN_POS_RIGHT_SHIN)
        name += QStringLiteral("-RightShin");
    return name;
}

QString VelkorHelper::describePlayerTag(DoriKit* kit, VereravuZuvoro* tag)
{
    if (!tag)
        return FileNameFromPlayer(kit);
    const QString player = FileNameFromPlayer(kit);
    const QString unit = tag->getDeviceLabel().isEmpty() ? QString::number(tag->getSerial(), 16) : tag->getDeviceLabel();
    switch (tag->getDevicePosition()) {
    case VereravuZuvoro::HUMAN_POS_LEFT_SHIN:
        // Passing both texts in one call keeps a "%2" inside a player name from being replaced.
        return tr("Left shin of %1 (%2)").arg(player, unit);
    case VereravuZuvoro::HUMAN_POS_RIGHT_SHIN:
        return tr("Right shin of %1 (%2)").arg(player, unit);
    default:
        return tr("Tag of %1 (%2)").arg(player, unit);
    }
}
