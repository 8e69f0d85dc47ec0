// Stores a kit of the activity edition (KEVRO) in the storage session of the settings in use, as
// the kit screen leaves a new kit once its units are chosen: a name, the hip and the backpack
// unit, no heart-rate belt, configured. run.sh --demo KEVRO runs it in the demo's home, so the
// demo's two simulated units form a kit that can record at once.
// Usage: velkor_demo_kit <name> <hip serial> <backpack serial>   (serials hexadecimal)

#include "Datalayer/KevroKit.h"
#include "DefaultSettings.h"
#include "Helper.h"
#include "Velkor.h"
#include "VelkorHelper.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QTextStream>

int main(int argc, char* argv[])
{
    VelkorHelper::getInstance()->setCompanyAndProduct("Velkor", "Velkor");
    Helper::getInstance()->setCompanyAndProduct("Velkor", "Velkor");
    QCoreApplication::setOrganizationName("Velkor");
    QCoreApplication app(argc, argv);
    QTextStream err(stderr);
    const QStringList args = app.arguments();
    const QRegularExpression serial(QStringLiteral("^[0-9a-f]{1,16}$"));
    if (args.size() != 4 || !serial.match(args.at(2)).hasMatch() || !serial.match(args.at(3)).hasMatch()) {
        err << "usage: velkor_demo_kit <name> <hip serial> <backpack serial> (serials in lower-case hexadecimal)\n";
        return 2;
    }
    DefaultSettings::forceDefaultAppSettings(QStringLiteral("KEVRO"));
    DefaultSettings::setupDefaultSettings();
    if (Helper::getInstance()->getBasePath().isEmpty() || !VelkorHelper::assureAllDirectoriesExist()) {
        err << "no storage folder\n";
        return 1;
    }
    Velkor::RegisterCustomTypes();
    KevroKit kit(Helper::generateId64Bit());
    kit.setKitAttribute(KevroKit::ATTR_KIT_NAME, args.at(1));
    kit.setKitAttribute(KevroKit::ATTR_HIP_SERIAL, args.at(2));
    kit.setKitAttribute(KevroKit::ATTR_BACKPACK_SERIAL, args.at(3));
    kit.setKitAttribute(KevroKit::ATTR_HR_ADDRESS, QString());
    kit.setKitAttribute(KevroKit::ATTR_HR_NAME, QString());
    kit.setKitAttribute(KevroKit::ATTR_HR_TYPE, QString());
    kit.setKitAttribute(KevroKit::ATTR_KIT_STATE, QVariant(int(KevroKit::STATE_CONFIGURED)));
    if (!kit.saveToDiskImmediate()) {
        err << "the kit could not be saved\n";
        return 1;
    }
    QTextStream(stdout) << kit.getKitAttribute(KevroKit::ATTR_KIT_NAME).toString() << ' ' << QString::number(kit.getId(), 16)
                        << '\n';
    return 0;
}
