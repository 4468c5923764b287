#include "preference_store.h"

#include <QRegularExpression>
#include <QSettings>

#include <memory>

namespace vesk {

namespace {

std::unique_ptr<QSettings> open(const QString &filePath)
{
    if (filePath.isEmpty())
        return std::make_unique<QSettings>();
    return std::make_unique<QSettings>(filePath, QSettings::IniFormat);
}

[[noreturn]] void wrongType(const QString &key, const char *expected, const QVariant &value)
{
    throw PreferenceStoreError(QStringLiteral("preference \"%1\" holds %2, not %3")
                                   .arg(key, QString::fromLatin1(value.typeName()), QString::fromLatin1(expected)));
}

} // namespace

PreferenceStoreError::PreferenceStoreError(const QString &what) : std::runtime_error(what.toStdString())
{
}

PreferenceStore::PreferenceStore(QString filePath) : m_filePath(std::move(filePath))
{
}

QString PreferenceStore::filePath() const
{
    return open(m_filePath)->fileName();
}

std::optional<bool> PreferenceStore::getBool(const QString &key) const
{
    const QVariant value = open(m_filePath)->value(key);
    if (!value.isValid())
        return std::nullopt;
    // INI keeps no types: booleans are the texts "true" and "false".
    if (value.metaType().id() == QMetaType::Bool)
        return value.toBool();
    if (value.metaType().id() == QMetaType::QString) {
        if (value.toString() == QLatin1String("true"))
            return true;
        if (value.toString() == QLatin1String("false"))
            return false;
    }
    wrongType(key, "a boolean", value);
}

std::optional<qint64> PreferenceStore::getInt(const QString &key) const
{
    const QVariant value = open(m_filePath)->value(key);
    if (!value.isValid())
        return std::nullopt;
    static const QRegularExpression integer(QStringLiteral("^-?\\d{1,18}$"));
    if (value.metaType().id() == QMetaType::QString && integer.match(value.toString()).hasMatch())
        return value.toString().toLongLong();
    if (value.metaType().id() == QMetaType::LongLong || value.metaType().id() == QMetaType::Int)
        return value.toLongLong();
    wrongType(key, "an integer", value);
}

std::optional<QString> PreferenceStore::getString(const QString &key) const
{
    const QVariant value = open(m_filePath)->value(key);
    if (!value.isValid())
        return std::nullopt;
    if (value.metaType().id() != QMetaType::QString)
        wrongType(key, "text", value);
    return value.toString();
}

bool PreferenceStore::contains(const QString &key) const
{
    return open(m_filePath)->contains(key);
}

template<class Write>
void PreferenceStore::write(const QString &key, Write apply)
{
    auto settings = open(m_filePath);
    apply(*settings);
    settings->sync();
    if (settings->status() != QSettings::NoError)
        throw PreferenceStoreError(QStringLiteral("cannot write \"%1\" to %2").arg(key, settings->fileName()));
}

void PreferenceStore::setBool(const QString &key, bool value)
{
    write(key, [&](QSettings &s) { s.setValue(key, value); });
}

void PreferenceStore::setInt(const QString &key, qint64 value)
{
    write(key, [&](QSettings &s) { s.setValue(key, value); });
}

void PreferenceStore::setString(const QString &key, const QString &value)
{
    write(key, [&](QSettings &s) { s.setValue(key, value); });
}

void PreferenceStore::remove(const QString &key)
{
    write(key, [&](QSettings &s) { s.remove(key); });
}

} // namespace vesk
