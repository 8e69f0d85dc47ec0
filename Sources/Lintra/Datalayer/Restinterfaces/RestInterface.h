#pragma once
// Base of every request to the hospital web service (HTTPS, JSON, bearer token). It owns the
// network access, composes the shared request forms, judges every answer in one place and
// hands it to the subclass's parse hooks, and keeps the item objects that list requests build.

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QMutex>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QObject>
#include <QSslError>
#include <QString>
#include <QUrlQuery>
#include <QVariant>

class RestInterface : public QObject
{
    Q_OBJECT
public:
    RestInterface(QObject* parent, QMutex* tokenRenewalMutex);
    ~RestInterface() override;

    // False for the classes of the token renewal chain ("Token", "TestAuth", "Pairing").
    bool IsPartOfTokenRenewal() const;

    // Longest time a transfer may go without progress before it is aborted (and fails).
    void setTransferTimeout(int ms);
    int transferTimeout() const { return m_transferTimeoutMs; }
    static constexpr int DefaultTransferTimeoutMs = 30000;

    // The largest answer body read ("Hospital/MaxAnswerBytes", 4 MiB by default: more than any
    // list of a ward). An answer that announces or delivers more is aborted and fails.
    static qint64 maxAnswerBytes();
    static constexpr qint64 DefaultMaxAnswerBytes = 4 * 1024 * 1024;

    // The base address every request lies below: "Hospital/RestBaseAdress" while it is a valid
    // https address; otherwise the refusal is logged and the last accepted address stays in use.
    static QString baseAddress();
    static QString defaultBaseAddress();

    // A setting's value, or `fallback` when the key is absent.
    static QVariant settingOr(const QString& key, const QVariant& fallback);
    // A setting as text, or `fallback` when absent.
    static QString settingText(const char* key, const QString& fallback = QString());

    // A value percent-encoded for a query value or a path segment: it cannot add items or segments.
    static QString encodeValue(const QString& value);

    // The access token belongs to the service host it was issued by ("Hospital/AccessTokenHost").
    // Stores it encrypted together with the host of `issuer`.
    static void storeAccessToken(const QByteArray& token, const QUrl& issuer);
    // Empties the stored token and forgets its host.
    static void clearAccessToken();
    // The stored token when `target` lies on the host that issued it. A token of another host is
    // cleared instead of being sent there. A token stored without a host is taken as the
    // current host's.
    static QByteArray accessTokenFor(const QUrl& target);

    // Processes one answer body as if a reply with that status had delivered it: the status
    // hook, the judgement and the parsers; the items are replaced only by a usable answer. With
    // textAnswer the body is plain text (no JSON). The answers of the network come here as well.
    void takeAnswer(const QByteArray& body, int statusCode, bool textAnswer = false);

    // True when the last answered request carried the token that is stored now: a 401 to a
    // request sent with an older token needs no further renewal.
    bool answeredWithCurrentToken() const;

    // Why the last failed request failed, in words a user may read: the service's word for its
    // status ("Bad Request"), or what kept the answer away ("Connection refused"). Set before
    // updateFailed() is emitted.
    QString lastFailure() const { return m_lastFailure; }

signals:
    void updateDone();
    void updateFailed();
    void needToAuthorize();

public slots:
    // GET to RestApiAddress; subclasses set the address and then run this.
    virtual void update();
    // Nothing in the base; posting subclasses declare their own post operations.
    void post();
    QList<QObject*> getDataList() const;

protected:
    // Parse hooks. The status hook sees every answer that has a body (up to a first NUL byte),
    // before the status is judged; it gets the bytes as read, not a copy.
    virtual void parseServerResponse(QJsonObject object);
    virtual void parseServerResponse(QJsonArray array);
    virtual void parseServerResponse(const QByteArray& body, int statusCode);

    // A request for RestApiAddress with the given content type, the transfer time-out and,
    // unless told otherwise, "Authorization: Bearer " + the stored token.
    QNetworkRequest buildRequest(const QByteArray& contentType, bool withAuthorization = true) const;
    // Sends through nam and connects the reply to the answer processing.
    QNetworkReply* sendGet(const QNetworkRequest& request);
    QNetworkReply* sendPost(const QNetworkRequest& request, const QByteArray& body);
    // Marks a reply whose answer is plain text (a number, a word), not JSON: a 2xx answer is
    // done once the status hook has read it.
    static void expectTextAnswer(QNetworkReply* reply);
    // The JSON post form: indented JSON body, Content-Type "application/json", bearer token.
    QNetworkReply* postJson(const QJsonObject& body);
    // postJson() with the body logged in "vk.HospitalRest" between two marker lines,
    // "================ <label> post: " and "================ /<label> post: ".
    QNetworkReply* postJsonFramed(const char* label, const QJsonObject& body);
    // Those marker lines and the body alone.
    static void logFramed(const char* label, const QJsonObject& body);
    // With `fails` set, an answer without a body (an empty 2xx answer included) emits
    // updateFailed(): for requests whose caller must always hear an outcome.
    void setEmptyAnswerFails(bool fails) { m_emptyAnswerFails = fails; }
    // Empties the list at once; its items live on until the next answer replaces the list.
    void clearItems() { rotateItems(); }

    // A member of an answer element as text; a missing member or one that is no string gives "".
    static QString textMember(const QJsonValue& element, const char* member);
    // Builds one item per element of `array`, in order, and appends it to dataList.
    template<typename Make>
    void appendItems(const QJsonArray& array, Make make)
    {
        for (const QJsonValue& element : array)
            dataList.append(make(element));
    }
    // The current time in milliseconds since the epoch (the program's clock).
    static qint64 nowMs();

    QNetworkAccessManager nam;
    QList<QObject*> dataList;
    QList<QObject*> listToDelete;
    QString RestApiAddress;
    QUrlQuery params;
    QMutex* tokenRenewalMutex;

private slots:
    void processServerAnswer();
    void processError(QNetworkReply::NetworkError code);
    void processSslErrors(const QList<QSslError>& errors);

private:
    void connectReply(QNetworkReply* reply);
    // The answer of `reply` (null: one handed in by takeAnswer()).
    void handleAnswer(QByteArray bytes, int status, bool textAnswer, const QNetworkReply* reply);
    // Aborts a reply whose answer is larger than `limit`, logging it once with its address.
    void abortOversized(QNetworkReply* reply, qint64 limit, qint64 announced);
    // Records why and emits updateFailed().
    void fail(const QString& why);
    // Makes room for the items of a new answer: the current items become the previous
    // generation, and the generation before that is deleted (deferred).
    void rotateItems();
    // The body as it may appear in a log: credentials masked, the answers of "Token" and
    // "Pairing" withheld, those of "PatientData" reduced to record ids and counts.
    QString loggableBody(const QString& body) const;

    int m_transferTimeoutMs = DefaultTransferTimeoutMs;
    bool m_emptyAnswerFails = false;
    QString m_lastFailure;
    // The Authorization header of the request whose answer was processed last.
    QByteArray m_lastAuthorization;
};
