/*
 * Runs each read or write as a callback on a QSettings object that lives for that one call, and
 * judges the result by the status it ends with.
 */
#include "core/preferences.h"

#include <QSettings>

#include <functional>

namespace brimvale::preferences {
namespace {

// The status is taken after `use` has run, so it covers errors met inside the callback.
QSettings::Status open(const std::function<void(QSettings&)>& use)
{
    QSettings settings(QSettings::NativeFormat, QSettings::UserScope, QString::fromUtf8("Brimvale"),
                       QString::fromUtf8("BrimvaleLauncher"));
    use(settings);
    return settings.status();
}

} // namespace

std::optional<QString> readText(const QString& key)
{
    QVariant value;
    if (open([&](QSettings& settings) { value = settings.value(key); }) != QSettings::NoError)
        return std::nullopt;
    // The type is checked before converting: a stored integer 5 gives nullopt, not "5".
    if (!value.isValid() || value.typeId() != QMetaType::QString)
        return std::nullopt;
    return value.toString();
}

bool writeText(const QString& key, const QString& value, QString* reason)
{
    QString where;
    const QSettings::Status status = open([&](QSettings& settings) {
        settings.setValue(key, value);
        // Without this the write could wait for the destructor, which runs after the status was
        // read, and a refusal would be reported as success.
        settings.sync();
        where = settings.fileName();
    });
    if (status != QSettings::NoError && reason) {
        *reason = (status == QSettings::AccessError ? QString::fromUtf8("no write access to ")
                                                    : QString::fromUtf8("unreadable store at ")) +
                  where;
    }
    return status == QSettings::NoError;
}

} // namespace brimvale::preferences
