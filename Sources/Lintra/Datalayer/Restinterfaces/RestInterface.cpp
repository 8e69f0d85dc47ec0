#include "RestInterface.h"

#include "Clock.h"
#include "Helper.h"
#include "Log/LoggingCategories.h"
#include "Log/Redaction.h"

#include <QDebug>
#include <QJsonDocument>
#include <QMutexLocker>
#include <QSet>
#include <QUrl>

#include <utility>

namespace {

const char* const kBaseAddressKey = "Hospital/RestBaseAdress";
const char* const kAccessTokenKey = "Hospital/AccessToken";
const char* const kAccessTokenHostKey = "Hospital/AccessTokenHost";
const char* const kMaxAnswerBytesKey = "Hospital/MaxAnswerBytes";
// Dynamic properties of a reply: its answer is plain text; it was aborted for its size.
const char* const kTextAnswerProperty = "velkorTextAnswer";
const char* const kOversizedProperty = "velkorOversized";

// The reply's error text fit for a log. The text names the address in decoded form, where a
// blank inside a query value would end the masking early: it is swapped for the encoded form.
QString loggableError(const QNetworkReply* reply)
{
    QString error = reply->errorString();
    const QString encoded = QString::fromLatin1(reply->url().toEncoded());
    for (const QString& shown : { reply->url().toString(), reply->url().toDisplayString() })
        error.replace(shown, encoded);
    return Redaction::text(error);
}

// "host:port" of an address, the identity a token is bound to.
QString hostOf(const QUrl& url)
{
    return url.host().toLower() + QLatin1Char(':') + QString::number(url.port(443));
}

bool isAcceptableBase(const QString& address)
{
    const QUrl url(address, QUrl::StrictMode);
    return url.isValid() && url.scheme() == QLatin1String("https") && !url.host().isEmpty();
}

// The last accepted base address, shared by all request objects.
struct BaseAddressState
{
    QMutex mutex;
    QString accepted = RestInterface::defaultBaseAddress();
    QString lastRefused;
    bool refusing = false;
};

BaseAddressState& baseState()
{
    static BaseAddressState state;
    return state;
}

} // namespace

RestInterface::RestInterface(QObject* parent, QMutex* tokenRenewalMutex)
    : QObject(parent)
    , tokenRenewalMutex(tokenRenewalMutex)
{
}

RestInterface::~RestInterface()
{
    // Both generations belong to this object; an item may sit in both lists only once deleted.
    QSet<QObject*> items;
    for (QObject* o : qAsConst(dataList))
        items.insert(o);
    for (QObject* o : qAsConst(listToDelete))
        items.insert(o);
    qDeleteAll(items);
}

bool RestInterface::IsPartOfTokenRenewal() const
{
    const QByteArray name = metaObject()->className();
    return !(name == "Token" || name == "TestAuth" || name == "Pairing");
}

void RestInterface::setTransferTimeout(int ms)
{
    m_transferTimeoutMs = qMax(1, ms);
}

qint64 RestInterface::maxAnswerBytes()
{
    bool ok = false;
    const qint64 configured = settingOr(QLatin1String(kMaxAnswerBytesKey), DefaultMaxAnswerBytes).toLongLong(&ok);
    return ok && configured > 0 ? configured : DefaultMaxAnswerBytes;
}

QString RestInterface::defaultBaseAddress()
{
    return QStringLiteral("https://hospital.velkor.example/wsDev/");
}

QString RestInterface::baseAddress()
{
    const QString configured = settingOr(kBaseAddressKey, defaultBaseAddress()).toString().trimmed();
    BaseAddressState& state = baseState();
    QMutexLocker lock(&state.mutex);
    if (isAcceptableBase(configured)) {
        state.accepted = configured;
        state.refusing = false;
        return configured;
    }
    // Log each refused value once; the requests keep going to the last accepted address.
    if (!state.refusing || configured != state.lastRefused) {
        state.refusing = true;
        state.lastRefused = configured;
        qCWarning(vkHospitalRest).noquote() << "Base address" << Redaction::text(configured)
                                            << "refused: not an https address; still using"
                                            << state.accepted;
    }
    return state.accepted;
}

QVariant RestInterface::settingOr(const QString& key, const QVariant& fallback)
{
    Helper* helper = Helper::getInstance();
    return helper->settingExists(key) ? helper->getSetting(key) : fallback;
}

QString RestInterface::encodeValue(const QString& value)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

void RestInterface::storeAccessToken(const QByteArray& token, const QUrl& issuer)
{
    Helper* helper = Helper::getInstance();
    helper->setSetting(kAccessTokenKey, token, true);
    helper->setSetting(kAccessTokenHostKey, hostOf(issuer));
}

void RestInterface::clearAccessToken()
{
    Helper* helper = Helper::getInstance();
    helper->setSetting(kAccessTokenKey, QByteArray(), true);
    helper->setSetting(kAccessTokenHostKey, QString());
}

QByteArray RestInterface::accessTokenFor(const QUrl& target)
{
    Helper* helper = Helper::getInstance();
    const QByteArray token = helper->getSetting(kAccessTokenKey, true).toByteArray();
    if (token.isEmpty())
        return token;
    const QString issuer = helper->getSetting(kAccessTokenHostKey).toString();
    if (issuer.isEmpty()) {
        helper->setSetting(kAccessTokenHostKey, hostOf(target));
        return token;
    }
    if (issuer == hostOf(target))
        return token;
    qCWarning(vkHospitalRest).noquote() << "The service host changed from" << issuer << "to" << hostOf(target)
                                        << "- the access token is cleared.";
    clearAccessToken();
    return QByteArray();
}

bool RestInterface::answeredWithCurrentToken() const
{
    const QByteArray token = Helper::getInstance()->getSetting(kAccessTokenKey, true).toByteArray();
    return m_lastAuthorization == QByteArray("Bearer ") + token;
}

void RestInterface::update()
{
    sendGet(buildRequest("application/json"));
}

void RestInterface::post()
{
}

QList<QObject*> RestInterface::getDataList() const
{
    return dataList;
}

void RestInterface::parseServerResponse(QJsonObject)
{
}

void RestInterface::parseServerResponse(QJsonArray)
{
}

void RestInterface::parseServerResponse(const QByteArray&, int statusCode)
{
    if (statusCode == 401)
        emit needToAuthorize();
}

QNetworkRequest RestInterface::buildRequest(const QByteArray& contentType, bool withAuthorization) const
{
    QNetworkRequest request(QUrl(RestApiAddress, QUrl::TolerantMode));
    request.setHeader(QNetworkRequest::ContentTypeHeader, contentType);
    if (withAuthorization) {
        const QByteArray token = accessTokenFor(request.url());
        request.setRawHeader("Authorization", QByteArray("Bearer ") + token);
    }
    // Never follow redirects: an answer must come from the configured https address.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setTransferTimeout(m_transferTimeoutMs);
    return request;
}

QNetworkReply* RestInterface::sendGet(const QNetworkRequest& request)
{
    QNetworkReply* reply = nam.get(request);
    connectReply(reply);
    return reply;
}

QNetworkReply* RestInterface::sendPost(const QNetworkRequest& request, const QByteArray& body)
{
    QNetworkReply* reply = nam.post(request, body);
    connectReply(reply);
    return reply;
}

void RestInterface::expectTextAnswer(QNetworkReply* reply)
{
    if (reply)
        reply->setProperty(kTextAnswerProperty, true);
}

QNetworkReply* RestInterface::postJson(const QJsonObject& body)
{
    return sendPost(buildRequest("application/json"), QJsonDocument(body).toJson(QJsonDocument::Indented));
}

QNetworkReply* RestInterface::postJsonFramed(const char* label, const QJsonObject& body)
{
    logFramed(label, body);
    return postJson(body);
}

void RestInterface::logFramed(const char* label, const QJsonObject& body)
{
    if (vkHospitalRest().isDebugEnabled()) {
        qCDebug(vkHospitalRest).noquote() << "================" << label << "post: ";
        qCDebug(vkHospitalRest) << QJsonDocument(body);
        qCDebug(vkHospitalRest).noquote() << "================ /" + QLatin1String(label) << "post: ";
    }
}

void RestInterface::connectReply(QNetworkReply* reply)
{
    // TLS is verified against the process's default trust store; errors are never ignored.
    connect(reply, &QNetworkReply::finished, this, &RestInterface::processServerAnswer);
    connect(reply, &QNetworkReply::errorOccurred, this, &RestInterface::processError);
    connect(reply, &QNetworkReply::sslErrors, this, &RestInterface::processSslErrors);

    // The answer is held in the reply's buffer of at most the limit (plus the byte that shows
    // it is exceeded): a larger body is never taken in whole, whatever the service sends.
    const qint64 limit = maxAnswerBytes();
    reply->setReadBufferSize(limit + 1);
    connect(reply, &QNetworkReply::metaDataChanged, this, [this, reply, limit]() {
        bool ok = false;
        const qint64 announced = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&ok);
        if (ok && announced > limit)
            abortOversized(reply, limit, announced);
    });
    // Judged at every arrival: the progress signal comes at most every 100 ms, and once the
    // buffer is full no more data (and no more progress) arrives, so a reply judged only there
    // could keep its full buffer until the transfer time-out.
    connect(reply, &QNetworkReply::readyRead, this, [this, reply, limit]() {
        if (reply->bytesAvailable() > limit)
            abortOversized(reply, limit, -1);
    });
    connect(reply, &QNetworkReply::downloadProgress, this, [this, reply, limit](qint64 received, qint64) {
        if (received > limit)
            abortOversized(reply, limit, -1);
    });
}

void RestInterface::abortOversized(QNetworkReply* reply, qint64 limit, qint64 announced)
{
    if (reply->property(kOversizedProperty).toBool())
        return;
    reply->setProperty(kOversizedProperty, true);
    const QString address = Redaction::text(QString::fromLatin1(reply->url().toEncoded()));
    qWarning().noquote() << "Answer of" << address
                         << (announced >= 0 ? QString("announces " + QString::number(announced) + " bytes,")
                                            : QStringLiteral("delivers"))
                         << "more than the limit of" << limit << "bytes: aborted";
    if (!reply->isFinished())
        reply->abort();
}

QString RestInterface::loggableBody(const QString& body) const
{
    QByteArray name = metaObject()->className();
    name = name.mid(name.lastIndexOf(':') + 1);
    // Token and pairing answers are credentials; patient lists are logged as ids and counts.
    if (name == "Token" || name == "Pairing")
        return Redaction::withheld(body);
    if (name == "PatientData")
        return Redaction::idsAndCounts(body);
    return Redaction::text(body);
}

void RestInterface::processServerAnswer()
{
    auto* reply = qobject_cast<QNetworkReply*>(sender());
    if (!reply)
        return;
    reply->deleteLater();
    m_lastAuthorization = reply->request().rawHeader("Authorization");

    // An answer aborted for its size was logged then; it fails like any error, the lists stay.
    const qint64 limit = maxAnswerBytes();
    if (reply->property(kOversizedProperty).toBool() || (reply->isOpen() && reply->bytesAvailable() > limit)) {
        if (!reply->property(kOversizedProperty).toBool())
            abortOversized(reply, limit, -1);
        fail(tr("The answer was too large"));
        return;
    }

    // An aborted reply (time-out) is closed and has nothing to read. The bytes are read once;
    // the hooks and the parser work on them.
    QByteArray bytes = reply->isOpen() ? reply->readAll() : QByteArray();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    handleAnswer(std::move(bytes), status, reply->property(kTextAnswerProperty).toBool(), reply);
}

void RestInterface::takeAnswer(const QByteArray& body, int statusCode, bool textAnswer)
{
    handleAnswer(body, statusCode, textAnswer, nullptr);
}

void RestInterface::handleAnswer(QByteArray bytes, int status, bool textAnswer, const QNetworkReply* reply)
{
    const char* className = metaObject()->className();
    const int nul = bytes.indexOf('\0');
    if (nul >= 0)
        bytes.truncate(nul);
    const bool failed = status < 200 || status > 299 || (reply && reply->error() != QNetworkReply::NoError);
    const auto networkError = [reply, status]() -> QString {
        if (!reply)
            return QStringLiteral("HTTP status ") + QString::number(status);
        QString text;
        QDebug(&text).noquote() << reply->error() << ": " << loggableError(reply);
        return text;
    };
    // The service's word for its status; without one, what kept the answer away.
    const auto failure = [reply, status]() -> QString {
        const QString phrase =
            reply ? reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString().trimmed() : QString();
        if (status > 0)
            return phrase.isEmpty() ? QStringLiteral("HTTP status ") + QString::number(status) : phrase;
        return reply ? loggableError(reply) : QString();
    };

    // A text of the body is made only when the line is logged.
    qCDebug(vkHospitalRest) << className << " Reply from server: " << loggableBody(QString::fromUtf8(bytes));

    if (bytes.isEmpty()) {
        qCDebug(vkHospitalRest) << className << " Empty response ";
        // An empty 2xx answer ends here silently. A failure without a body (refused, unreachable,
        // TLS, time-out, error status) is reported, so that a caller waiting for an answer goes on.
        if (failed) {
            qWarning().noquote() << "Network Error: " << networkError();
            fail(failure());
        } else if (m_emptyAnswerFails) {
            qWarning().noquote() << className << "answered without a body.";
            fail(tr("The answer was empty"));
        }
        return;
    }

    parseServerResponse(bytes, status);

    if (failed) {
        qWarning().noquote() << "Network Error: " << networkError();
        fail(failure());
        return;
    }
    // A text answer (the service's time) is complete with the status hook.
    if (textAnswer) {
        emit updateDone();
        return;
    }
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &parseError);
    bytes.clear();
    if (parseError.error != QJsonParseError::NoError) {
        qWarning().noquote() << "JSON Error: " << int(parseError.error) << ": " << parseError.errorString();
        fail(tr("The answer could not be read"));
    } else {
        // Only a usable answer replaces the list: after an error the screens keep what they show.
        rotateItems();
        if (document.isObject())
            parseServerResponse(document.object());
        else if (document.isArray())
            parseServerResponse(document.array());
        emit updateDone();
    }
}

void RestInterface::fail(const QString& why)
{
    m_lastFailure = why;
    emit updateFailed();
}

void RestInterface::rotateItems()
{
    // The previous generation goes, the current one becomes previous.
    if (dataList != listToDelete) {
        for (QObject* o : qAsConst(listToDelete)) {
            if (!dataList.contains(o))
                o->deleteLater();
        }
        listToDelete = dataList;
    }
    dataList.clear();
}

QString RestInterface::textMember(const QJsonValue& element, const char* member)
{
    // Every answer value is read as a JSON string: a number or a missing member reads as "".
    return element.toObject().value(QLatin1String(member)).toString();
}

qint64 RestInterface::nowMs()
{
    return Clock::instance()->nowMs();
}

QString RestInterface::settingText(const char* key, const QString& fallback)
{
    return settingOr(QLatin1String(key), fallback).toString();
}

void RestInterface::processError(QNetworkReply::NetworkError code)
{
    qWarning() << "something went wrong in networkrequest: " << code;
}

void RestInterface::processSslErrors(const QList<QSslError>& errors)
{
    qWarning() << "something went wrong in networkrequest: " << errors;
}
