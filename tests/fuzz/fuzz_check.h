// What every fuzz target shares: a failed expectation is a finding, reported
// with the input's text and ended with abort() so libFuzzer keeps the input.
#pragma once

#include <QByteArray>
#include <QString>

#include <cstdio>
#include <cstdlib>

namespace brimvale::fuzz {

[[noreturn]] inline void finding(const char* what, const QString& detail = {})
{
    std::fprintf(stderr, "FINDING: %s\n", what);
    if (!detail.isEmpty())
        std::fprintf(stderr, "  %s\n", detail.toUtf8().constData());
    std::abort();
}

inline void expect(bool ok, const char* what, const QString& detail = {})
{
    if (!ok)
        finding(what, detail);
}

inline QByteArray bytes(const uint8_t* data, size_t size)
{
    return QByteArray(reinterpret_cast<const char*>(data), qsizetype(size));
}

// Quoted with escapes, so a report shows exactly which characters it was.
inline QString shown(const QString& text)
{
    QString out = QLatin1String("\"");
    for (const QChar c : text) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f || c == '"' || c == '\\')
            out += QString::asprintf("\\u%04x", c.unicode());
        else
            out += c;
    }
    return out + QLatin1Char('"');
}

} // namespace brimvale::fuzz
