/*
 * Handles JSON where the exact text matters. parseJson checks and decodes one value of any kind;
 * rawTopLevelMember walks an object with Scanner and returns a member's bytes as written, using
 * parseJson to decode each name. The number functions give numbers a fixed spelling, and the
 * remaining two write strings and objects.
 */
#include "core/json_text.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QJsonValue>
#include <QLocale>

#include <cmath>

namespace brimvale {
namespace {

// A minimal scanner over a document that Qt has already accepted as valid,
// so it only needs to find value boundaries, not to report errors.
class Scanner {
public:
    // Held by reference: the bytes must outlive the scanner.
    explicit Scanner(const QByteArray& json) : m_json(json) {}

    void skipSpace()
    {
        while (m_pos < m_json.size() && QByteArray(" \t\r\n").contains(m_json[m_pos]))
            ++m_pos;
    }
    bool consume(char c)
    {
        skipSpace();
        if (m_pos < m_json.size() && m_json[m_pos] == c) {
            ++m_pos;
            return true;
        }
        return false;
    }
    qsizetype pos() const { return m_pos; }

    // Skips a string starting at the current quote and answers its decoded text.
    QString readString()
    {
        skipSpace();
        const qsizetype start = m_pos;
        skipString();
        // Decoding resolves escapes, so a name written with them still compares equal to the plain
        // key.
        return parseJson(m_json.mid(start, m_pos - start)).toString();
    }

    void skipValue()
    {
        skipSpace();
        if (m_pos >= m_json.size())
            return;
        const char c = m_json[m_pos];
        if (c == '"') {
            skipString();
        } else if (c == '{' || c == '[') {
            skipContainer();
        } else {
            // A number, true, false or null has no closing mark of its own and runs to the next
            // delimiter.
            while (m_pos < m_json.size() && !QByteArray(",]} \t\r\n").contains(m_json[m_pos]))
                ++m_pos;
        }
    }

private:
    void skipString()
    {
        ++m_pos; // opening quote
        // A backslash takes the next byte with it, so an escaped quote does not end the string.
        while (m_pos < m_json.size() && m_json[m_pos] != '"')
            m_pos += m_json[m_pos] == '\\' ? 2 : 1;
        ++m_pos; // closing quote
    }
    void skipContainer()
    {
        // One counter serves both kinds of bracket, because a valid document has them properly
        // paired.
        int depth = 0;
        do {
            const char c = m_json[m_pos];
            // Strings are skipped whole, so brackets inside them do not count: in {"a":"}"} only
            // the last brace closes.
            if (c == '"') {
                skipString();
                continue;
            }
            if (c == '{' || c == '[')
                ++depth;
            else if (c == '}' || c == ']')
                --depth;
            ++m_pos;
        } while (depth > 0 && m_pos < m_json.size());
    }

    const QByteArray& m_json;
    qsizetype m_pos = 0;
};

} // namespace

QJsonValue parseJson(const QByteArray& json)
{
    QJsonParseError error;
    // Inside the added array a bare value such as 5 parses like any other. Empty input then gives
    // no element and 1,2 gives two, so the size check below refuses both.
    const QJsonDocument document = QJsonDocument::fromJson('[' + json + ']', &error);
    if (error.error != QJsonParseError::NoError)
        throw FormatError("FormatException: " + error.errorString().toStdString());
    const QJsonArray wrapper = document.array();
    if (wrapper.size() != 1)
        throw FormatError("FormatException: unexpected text after the JSON value");
    return wrapper.at(0);
}

QString doubleText(double value)
{
    const double magnitude = std::fabs(value);
    // Zero is kept out of the exponent form and comes out as 0.0.
    if (magnitude != 0 && (magnitude >= 1e21 || magnitude < 1e-6)) {
        // Shortest mantissa, exponent with an explicit sign: 1e+21, 1.5e-7.
        QString text = QString::number(value, 'e', QLocale::FloatingPointShortest);
        // For 1.5e-07 the digits start two places after the e, past the sign; stripping zeros, but
        // never the last digit, gives 1.5e-7.
        const qsizetype e = text.indexOf(u'e');
        QString exponent = text.mid(e + 2);
        while (exponent.size() > 1 && exponent.startsWith(u'0'))
            exponent.remove(0, 1);
        return text.left(e) + u'e' + text[e + 1] + exponent;
    }
    QString text = QString::number(value, 'f', QLocale::FloatingPointShortest);
    if (!text.contains(u'.'))
        text += QStringLiteral(".0");
    return text;
}

QString numberLiteralText(const QByteArray& literal)
{
    // The spelling decides: 100 stays 100, while 1e2 becomes 100.0. An integer too large for 64
    // bits fails the conversion and is written as a double.
    const bool integral = !literal.contains('.') && !literal.contains('e') && !literal.contains('E');
    if (integral) {
        bool ok = false;
        const qlonglong value = literal.toLongLong(&ok);
        if (ok)
            return QString::number(value);
    }
    return doubleText(literal.toDouble());
}

std::optional<QByteArray> rawTopLevelMember(const QByteArray& json, const QString& key)
{
    // The caller must pass valid JSON. Anything but an object, or an object without the key, gives
    // nullopt.
    Scanner scanner(json);
    std::optional<QByteArray> found;
    if (!scanner.consume('{'))
        return found;
    if (scanner.consume('}'))
        return found;
    do {
        const QString name = scanner.readString();
        scanner.consume(':');
        scanner.skipSpace();
        // Taken after the spaces, so the slice is the value alone: key b in {"a":1, "b": [2]}
        // gives [2].
        const qsizetype start = scanner.pos();
        scanner.skipValue();
        if (name == key)
            found = json.mid(start, scanner.pos() - start); // later duplicates win
    } while (scanner.consume(','));
    return found;
}

QString jsonStringLiteral(const QString& value)
{
    // Qt escapes strings only as part of a document, so a one-element array is written and its two
    // brackets cut off.
    const QByteArray array = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(array.mid(1, array.size() - 2));
}

QString orderedJsonObject(std::initializer_list<std::pair<const char*, QString>> members)
{
    QString text = QString(u'{');
    // QJsonObject would sort the names; writing the pairs one by one keeps the caller's order.
    for (const auto& [name, value] : members) {
        // Longer than the opening brace means that a member is already there and needs a comma
        // after it.
        if (text.size() > 1)
            text += u',';
        text += jsonStringLiteral(QLatin1String(name)) + u':' + jsonStringLiteral(value);
    }
    return text + u'}';
}

} // namespace brimvale
