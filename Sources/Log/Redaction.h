#pragma once
// Masks secrets before a text reaches a log: bearer tokens and Authorization headers,
// passwords, pass codes and tokens in URL queries, form bodies and JSON members, and whole
// answer bodies that carry credentials (token and pairing answers).

#include <QByteArray>
#include <QJsonValue>
#include <QString>
#include <QUrl>

namespace Redaction {

// The text that stands in for a masked value.
QString mask();

// True for names of fields that hold secrets: passwords, pass phrases, pass codes, PINs,
// tokens, keys and secrets (compared without case; "TokenExpiryDate" counts as well).
bool isSecretName(const QString& name);

// The URL with the values of secret query items and any user password masked.
QString url(const QUrl& url);

// A header value fit for a log: Authorization and Proxy-Authorization keep only their
// scheme ("Bearer <redacted>"); secret-named headers are masked; others pass unchanged.
QString header(const QByteArray& name, const QByteArray& value);

// The JSON value with every member of a secret name masked, at any depth.
QJsonValue json(const QJsonValue& value);

// Free text (log lines, answer bodies, error strings) with bearer/basic credentials,
// secret query and form values and secret JSON string or number members masked.
QString text(const QString& text);

// Stand-in for a body that must not be logged at all: only its length is kept.
QString withheld(const QString& body);

// Stand-in for a body with personal data (patients): only the number of records and their
// ids ("Id", "GuidId" and the like) are kept; a body that is no JSON is withheld.
QString idsAndCounts(const QString& body);

} // namespace Redaction
