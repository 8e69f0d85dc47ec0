#pragma once
// Steps of the program's start that main() runs before the application object exists:
// the on-screen keyboard choice, the early meta types, the window icon and the translation.

#include <QString>

class QTranslator;

class StartUp
{
public:
    // Selects Qt's on-screen keyboard (QT_IM_MODULE) when "Gui/GuiVirtualKeyboard" is true;
    // runs before the Qt application exists and before any default is written, so a missing
    // key counts as false. Returns whether the keyboard was selected.
    static bool selectInputMethod();

    // Types that queued connections carry before any object that queues them exists.
    // Registering a type twice is harmless.
    static void earlyRegiserMetaTypes();

    // The window icon from the resource ":/qml/Velkor.ico"; a missing resource gives an empty
    // icon. Needs the Qt application.
    static void setApplicationIcon();

    // Loads "://Translations/velkor_" + language + ".qm" into the translator and installs it,
    // unless the language is exactly "en"; a file that cannot be loaded is logged as a warning
    // and nothing is installed (the texts stay English). Returns whether the translator was
    // installed.
    static bool installTranslation(QTranslator& translator, const QString& language);

    // Extra trust for a private certificate authority (a hospital's own CA, the end-to-end
    // tests' CA): the PEM file named by the environment variable VELKOR_EXTRA_CA_CERTS adds its
    // certificates to the CAs every TLS connection trusts, with a warning in the log. TLS is still
    // verified in full and the machine's trust store is not touched. Returns how many were added.
    static int trustExtraCaCertificates();

    // Prepares the web view (the bedside's web front-end page) before any screen imports it.
    // Its engine, Chromium, refuses to run as root inside its sandbox and ends the program at the
    // first web page: only for a process running as root, the engine is told to run without its
    // sandbox (QTWEBENGINE_DISABLE_SANDBOX=1, Qt WebEngine's own switch); a value the environment
    // already holds is kept. Returns whether the sandbox was switched off here (the caller logs
    // it once its log is up).
    static bool initializeWebView();

    // The value of "--set-access-code <name>" (or "--set-access-code=<name>") on the command
    // line; a null text when the option is absent, an empty one when it has no value.
    static QString accessCodeRequest(int argc, char* argv[]);

    static const char* const IconPath;
};
