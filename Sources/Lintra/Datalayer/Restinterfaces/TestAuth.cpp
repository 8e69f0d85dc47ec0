#include "TestAuth.h"

#include "Log/Redaction.h"

#include <QDebug>

TestAuth::TestAuth(QObject* parent, QMutex* tokenRenewalMutex)
    : RestInterface(parent, tokenRenewalMutex)
{
    // A step of the registration that ends without a usable answer must say so.
    setEmptyAnswerFails(true);
}

void TestAuth::update()
{
    RestApiAddress = baseAddress() + "api/TestAuth";
    RestInterface::update();
}

void TestAuth::parseServerResponse(QJsonObject object)
{
    qDebug() << " TestAuthAnswer: " << Redaction::json(object).toObject();
}
