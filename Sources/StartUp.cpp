/*
 * Holds the separate steps that prepare the program: input method, meta types, icon, translation,
 * certificates, web view and the command-line request for an access code. They share no state with
 * each other, but some depend on when they run. The environment variables must be set before Qt
 * reads them, so selectInputMethod belongs before the application object is created.
 */
#include "StartUp.h"

#include "Datalayer/Measurement.h"
#include "Datalayer/Tracks/TrackChunk.h"
#include "Gui/PlotterBackendParameters.h"
#include "Lintra/Datalayer/HospitalBedParameters.h"
#include "VelkorHelper.h"

#include <QApplication>
#include <QDebug>
#include <QHostAddress>
#include <QIcon>
#include <QMap>
#include <QResource>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTranslator>
#include <QVector>
#include <QtWebView>

#include <unistd.h>

const char* const StartUp::IconPath = ":/qml/Velkor.ico";

// Returns whether the variable was set; with the setting off, a QT_IM_MODULE from outside stays in
// force.
bool StartUp::selectInputMethod()
{
    if (!VelkorHelper::getInstance()->getSetting("Gui/GuiVirtualKeyboard").toBool())
        return false;
    qputenv("QT_IM_MODULE", QByteArray("qtvirtualkeyboard"));
    return true;
}

// Queued signal connections can only carry argument types that are registered, so this must run
// before the first such connection with one of these types is made.
void StartUp::earlyRegiserMetaTypes()
{
    // "Kit", "Kit*" and "PlotterBackendParameters" are registered here with their classes.
    qRegisterMetaType<PlotterBackendParameters>("PlotterBackendParameters");
    qRegisterMetaType<TrackChunk*>("TrackChunk*");
    qRegisterMetaType<QHostAddress>("QHostAddress");
    qRegisterMetaType<Measurement>("Measurement");
    qRegisterMetaType<QMap<QString, QString>>();
    qRegisterMetaType<HospitalBedParameters>("HospitalBedParameters");
    qRegisterMetaType<Track*>("Track*");
    qRegisterMetaType<QVector<double>>();
}

void StartUp::setApplicationIcon()
{
    const QString path = QString::fromLatin1(IconPath);
    qDebug().noquote() << "Set App icon:" + path;
    // A size of 0 shows in the log that the icon is not in the resources; QIcon itself reports no
    // error for a missing file.
    qDebug().noquote() << "Icon bytes readable: " + QString::number(QResource(path).size());
    QApplication::setWindowIcon(QIcon(path));
}

// Qt does not take ownership of the translator, so the caller must keep it alive as long as the
// translation is used. "de" loads ://Translations/velkor_de.qm. "en" needs no file and returns
// false without a warning.
bool StartUp::installTranslation(QTranslator& translator, const QString& language)
{
    if (language == QLatin1String("en"))
        return false;
    const QString file = "://Translations/velkor_" + language + ".qm";
    if (!translator.load(file)) {
        qWarning().noquote() << "No translation for the language \"" + language + "\" (" + file
                + "): the screens stay English";
        return false;
    }
    QCoreApplication::installTranslator(&translator);
    return true;
}

int StartUp::trustExtraCaCertificates()
{
    const QString file = qEnvironmentVariable("VELKOR_EXTRA_CA_CERTS");
    if (file.isEmpty())
        return 0;
    const QList<QSslCertificate> certificates = QSslCertificate::fromPath(file, QSsl::Pem);
    if (certificates.isEmpty()) {
        qWarning().noquote() << "No CA certificate read from" << file;
        return 0;
    }
    // The certificates are added to a copy of the default configuration, so the authorities
    // already in it stay. Connections take the result only if they start from the default after
    // this call.
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.addCaCertificates(certificates);
    QSslConfiguration::setDefaultConfiguration(configuration);
    qWarning().noquote() << "Trusting" << certificates.size() << "additional CA certificate(s) from" << file;
    return certificates.size();
}

bool StartUp::initializeWebView()
{
    static const char* const sandboxSwitch = "QTWEBENGINE_DISABLE_SANDBOX";
    // Chromium does not start as root with its sandbox on, so the switch is set for root only. A
    // variable that is already set, to whatever value, is respected.
    const bool switchOff = ::geteuid() == 0 && !qEnvironmentVariableIsSet(sandboxSwitch);
    if (switchOff)
        qputenv(sandboxSwitch, QByteArray("1"));
    // The switch must be in the environment before the web engine starts, hence the order. The
    // return value tells whether it was set here.
    QtWebView::initialize();
    return switchOff;
}

// Works on the raw arguments, so it needs no application object. A null result means that the
// option is absent; an option without a name gives a string that is not null, so the caller can
// tell the two apart.
QString StartUp::accessCodeRequest(int argc, char* argv[])
{
    static const QByteArray option = "--set-access-code";
    for (int i = 1; i < argc; ++i) {
        const QByteArray arg(argv[i]);
        // The name is the next argument, and the first occurrence of the option wins.
        if (arg == option)
            return i + 1 < argc ? QString::fromLocal8Bit(argv[i + 1]) : QString(QLatin1String(""));
        // The form with "=": the option has 17 characters, so "--set-access-code=unlock" is cut at
        // 18 and gives "unlock".
        if (arg.startsWith(option + "="))
            return QString::fromLocal8Bit(arg.mid(option.size() + 1));
    }
    return QString();
}
