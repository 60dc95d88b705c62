/*
 * Masks token values in a JSON body and shortens the result for a diagnostic line. A parse first
 * decides whether the text is JSON at all; only then does a recursive walker go over the same text
 * and collect half-open index ranges, which the masking step replaces while copying everything
 * between them verbatim. The walker's functions share one position, and each leaves it just past
 * what it read, so its caller can carry on from there.
 */
#include "account/body_log.h"

#include "core/json_text.h"

#include <QList>
#include <QPair>

#include <algorithm>

namespace brimvale::account {
namespace {

// Walks a document that the JSON reader has accepted, noting where the value
// of each "token" member lies in the original text. Working on the parsed
// structure rather than on a pattern is what makes escaped names, nesting
// and values of any length come out masked.
class TokenSpans final {
public:
    explicit TokenSpans(const QString& json) : m_json(json) {}

    QList<QPair<qsizetype, qsizetype>> find()
    {
        value();
        // A span is recorded when its value ends, so an inner one comes before the one around it;
        // sorting by start puts the outer first. For {"token":{"token":"a"}} the list turns from
        // (18,21), (9,22) into (9,22), (18,21).
        std::sort(m_spans.begin(), m_spans.end());
        return m_spans;
    }

private:
    QChar at() const { return m_pos < m_json.size() ? m_json[m_pos] : QChar(); }

    void skipSpace()
    {
        while (m_pos < m_json.size() && (at() == u' ' || at() == u'\t' || at() == u'\r' || at() == u'\n'))
            ++m_pos;
    }

    void value()
    {
        skipSpace();
        if (at() == u'{')
            object();
        else if (at() == u'[')
            array();
        else if (at() == u'"')
            string();
        else
            skipScalar();
    }

    void skipScalar()
    {
        while (m_pos < m_json.size() && !QStringView(u",]} \t\r\n").contains(at()))
            ++m_pos;
    }

    void object()
    {
        ++m_pos;
        skipSpace();
        while (m_pos < m_json.size() && at() != u'}') {
            const QString name = string();
            skipSpace();
            ++m_pos; // ':'
            skipSpace();
            const qsizetype start = m_pos;
            value();
            if (name == QLatin1String("token"))
                m_spans.append({start, m_pos});
            skipSpace();
            if (at() == u',')
                ++m_pos;
            skipSpace();
        }
        ++m_pos;
    }

    void array()
    {
        ++m_pos;
        skipSpace();
        while (m_pos < m_json.size() && at() != u']') {
            value();
            skipSpace();
            if (at() == u',')
                ++m_pos;
            skipSpace();
        }
        ++m_pos;
    }

    // Reads a string literal and answers its text with the escapes undone.
    QString string()
    {
        QString text;
        ++m_pos; // opening quote
        while (m_pos < m_json.size() && at() != u'"') {
            if (at() != u'\\') {
                text += at();
                ++m_pos;
                continue;
            }
            const QChar escaped = m_pos + 1 < m_json.size() ? m_json[m_pos + 1] : QChar();
            m_pos += 2;
            switch (escaped.unicode()) {
            case 'b':
                text += u'\b';
                break;
            case 'f':
                text += u'\f';
                break;
            case 'n':
                text += u'\n';
                break;
            case 'r':
                text += u'\r';
                break;
            case 't':
                text += u'\t';
                break;
            case 'u':
                // Four hex digits give one UTF-16 unit; a surrogate pair arrives as two escapes,
                // appended in turn.
                text += QChar(char16_t(m_json.mid(m_pos, 4).toUShort(nullptr, 16)));
                m_pos += 4;
                break;
            default:
                text += escaped; // '"', '\\', '/'
            }
        }
        ++m_pos; // closing quote
        return text;
    }

    const QString& m_json;
    qsizetype m_pos = 0;
    QList<QPair<qsizetype, qsizetype>> m_spans;
};

} // namespace

QString maskTokens(const QString& body)
{
    // The walker checks no syntax itself, so the parse has to succeed first.
    try {
        parseJson(body.toUtf8());
    } catch (const FormatError&) {
        return body;
    }
    QString masked;
    qsizetype copied = 0;
    for (const auto& [start, end] : TokenSpans(body).find()) {
        if (start < copied)
            continue; // inside a value that is masked whole already
        masked += QStringView(body).mid(copied, start - copied);
        masked += QLatin1String("\"***\"");
        copied = end;
    }
    masked += QStringView(body).mid(copied);
    return masked;
}

QString bodyForLog(const QString& body)
{
    // Masking comes before the cut, because a shortened body would no longer parse as JSON and
    // would come back unmasked.
    const QString masked = maskTokens(body);
    if (masked.size() <= maxLoggedBodyLength)
        return masked;
    qsizetype cut = maxLoggedBodyLength;
    // When the unit at index 1023 opens a surrogate pair, the cut moves from 1024 to 1023 so the
    // pair is not split. The length in the note is that of the masked text.
    if (masked[cut - 1].isHighSurrogate())
        --cut;
    return masked.left(cut) + QString::fromUtf8("… (всего %1 символов)").arg(masked.size());
}

} // namespace brimvale::account
