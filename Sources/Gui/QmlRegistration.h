#pragma once
// How the program's classes show themselves to the screens. A class that exports enumerations
// registers itself under an import URI of its own, version 1.0, as a type the screens can name
// (to read its enumerators or type a property) but never create: controllers and models exist
// once, made by the application object, and a second one built by a screen would act on the
// same hardware, files and service with state of its own.

#include <QString>
#include <QtQml>

namespace QmlRegistration {

template<typename T>
void enumerations(const char* uri, const char* qmlName)
{
    qmlRegisterUncreatableType<T>(uri, 1, 0, qmlName,
                                  QStringLiteral("%1 is made by the program, screens only read it")
                                      .arg(QLatin1String(qmlName)));
}

} // namespace QmlRegistration
