/*
 * Gathers the machine's facts through a replaceable source and copies them into the service's
 * fields, from which the display name is built. Until initialize() has run, the fields are empty
 * and the name is "Unknown Device".
 */
#include "device_info_service.h"

#include <QSysInfo>

namespace vesk {

namespace {

// Blank text counts as unknown and becomes none; other text is trimmed.
std::optional<QString> nonEmpty(const QString &text)
{
    return text.trimmed().isEmpty() ? std::nullopt : std::optional<QString>(text.trimmed());
}

} // namespace

DeviceInfoService::DeviceInfoService(FactsSource source) : m_source(std::move(source))
{
}

DeviceFacts DeviceInfoService::machineFacts()
{
    DeviceFacts facts;
    facts.machineId = nonEmpty(QString::fromLatin1(QSysInfo::machineUniqueId()));
    facts.hostName = nonEmpty(QSysInfo::machineHostName());
    // "debian" + "12" → "Debian 12"; falls back to the kernel when the
    // distribution is unknown.
    QString product = QSysInfo::productType();
    QString version = QSysInfo::productVersion();
    // Name and version are replaced together, so a kernel name is not paired with a distribution's
    // version.
    if (product.isEmpty() || product == QLatin1String("unknown")) {
        product = QSysInfo::kernelType();
        version = QSysInfo::kernelVersion();
    }
    // An empty string has no first character to read, hence the check.
    if (!product.isEmpty())
        product[0] = product.at(0).toUpper();
    // Without a usable version the label is the name alone, such as "Debian" with no trailing
    // space.
    facts.osLabel
        = nonEmpty(version.isEmpty() || version == QLatin1String("unknown") ? product : product + u' ' + version);
    return facts;
}

QCoro::Task<> DeviceInfoService::initialize()
{
    const DeviceFacts facts = m_source();
    m_deviceId = facts.machineId;
    m_computerName = facts.hostName;
    m_osLabel = facts.osLabel;
    m_deviceType = QStringLiteral("linux");
    m_initialized = true;
    co_return;
}

QString DeviceInfoService::getFullDeviceName() const
{
    if (m_computerName && m_osLabel)
        return QStringLiteral("%1 (%2)").arg(*m_computerName, *m_osLabel);
    if (m_computerName)
        return *m_computerName;
    if (m_osLabel)
        return *m_osLabel;
    return QStringLiteral("Unknown Device");
}

} // namespace vesk
