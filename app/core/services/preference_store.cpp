#include "preference_store.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace vesk {

namespace {

std::unique_ptr<QSettings> open(const QString &filePath)
{
    PreferenceStore::refuseUnlessAFile(filePath.isEmpty() ? PreferenceStore::defaultFilePath() : filePath);
    if (filePath.isEmpty())
        return std::make_unique<QSettings>();
    return std::make_unique<QSettings>(filePath, QSettings::IniFormat);
}

[[noreturn]] void wrongType(const QString &key, const char *expected, const QVariant &value)
{
    throw PreferenceStoreError(QStringLiteral("preference \"%1\" holds %2, not %3")
                                   .arg(key, QString::fromLatin1(value.typeName()), QString::fromLatin1(expected)));
}

[[noreturn]] void failed(const char *what, const QString &path, int error)
{
    throw PreferenceStoreError(
        QStringLiteral("%1 %2: %3").arg(QString::fromLatin1(what), path, QString::fromLocal8Bit(std::strerror(error))));
}

using Stat = struct stat;

// The file holds secrets (the free session's key and token), so it and its
// folder are the user's alone. Creating the file 0600 before QSettings first
// writes it matters: QSettings replaces the file through a temporary copy
// that is created 0600 and then given the mode of the file it replaces, or
// 0666 less the umask when there is none yet.
void protect(const QString &filePath, bool create)
{
    const QString folderPath = QFileInfo(filePath).absolutePath();
    const QByteArray folder = QFile::encodeName(folderPath);
    if (create && ::mkdir(folder.constData(), 0700) != 0 && errno != EEXIST) {
        // Missing parents are ordinary folders; only the last one is ours.
        QDir().mkpath(QFileInfo(folderPath).absolutePath());
        if (::mkdir(folder.constData(), 0700) != 0 && errno != EEXIST)
            failed("cannot create the folder of", filePath, errno);
    }
    Stat folderStat {};
    // A folder that is not ours (a shared place a test or embedder chose)
    // is left as it is; the file's own mode still protects it.
    if (::stat(folder.constData(), &folderStat) == 0 && S_ISDIR(folderStat.st_mode) && folderStat.st_uid == ::geteuid()
        && (folderStat.st_mode & 077) != 0 && ::chmod(folder.constData(), 0700) != 0)
        failed("cannot restrict the folder of", filePath, errno);

    // Non-blocking: a FIFO put in the file's place must not hang the UI.
    const int flags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | (create ? O_CREAT : 0);
    const int fd = ::open(QFile::encodeName(filePath).constData(), flags, 0600);
    if (fd < 0) {
        if (!create && errno == ENOENT)
            return;
        failed("cannot open", filePath, errno);
    }
    Stat fileStat {};
    const bool statted = ::fstat(fd, &fileStat) == 0;
    int error = statted ? 0 : errno;
    const bool regular = statted && S_ISREG(fileStat.st_mode);
    if (regular && (fileStat.st_mode & 077) != 0 && ::fchmod(fd, fileStat.st_mode & 0700) != 0)
        error = errno;
    ::close(fd);
    if (statted && !regular)
        throw PreferenceStoreError(QStringLiteral("not a regular file: %1").arg(filePath));
    if (error != 0)
        failed("cannot restrict", filePath, error);
}

// Qt's INI reader stops at some damage (a stray quote) and skips other
// (binary junk); what it did not read, the next write leaves out for good.
// QSettings parses a file once for all its instances and reports a failure
// only to the one that parsed it, so the check parses a private copy.
bool isDamaged(const QString &filePath)
{
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QTemporaryFile copy(QFileInfo(filePath).absolutePath() + QStringLiteral("/.check-XXXXXX"));
    // A folder that takes no new file may still let QSettings write the file
    // in place: the write goes on unchecked, as it always did.
    if (!copy.open() || copy.write(file.readAll()) < 0 || !copy.flush()) {
        qDebug().noquote() << QStringLiteral("PreferenceStore: check failed: ") + copy.errorString();
        return false;
    }
    QSettings probe(copy.fileName(), QSettings::IniFormat);
    probe.allKeys();
    return probe.status() == QSettings::FormatError;
}

// Keeps a damaged file beside the live one exactly as it was, for the user
// or support to recover from, and starts the live one afresh with what could
// be read from it.
std::unique_ptr<QSettings> setAside(std::unique_ptr<QSettings> settings, const QString &storePath)
{
    const QString path = settings->fileName();
    QList<std::pair<QString, QVariant>> readable;
    for (const QString &key : settings->allKeys())
        readable.append({key, settings->value(key)});
    settings.reset();
    const QString kept = path + QStringLiteral(".damaged-")
        + QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMddTHHmmsszzz"));
    if (::rename(QFile::encodeName(path).constData(), QFile::encodeName(kept).constData()) != 0)
        failed("cannot set aside the damaged", path, errno);
    qWarning().noquote() << QStringLiteral("PreferenceStore: read failed: the file was damaged; kept as %1").arg(kept);
    protect(path, true);
    auto fresh = open(storePath);
    for (const auto &[key, value] : readable)
        fresh->setValue(key, value);
    return fresh;
}

} // namespace

PreferenceStoreError::PreferenceStoreError(const QString &what) : std::runtime_error(what.toStdString())
{
}

PreferenceStore::PreferenceStore(QString filePath) : m_filePath(std::move(filePath))
{
    // A file left readable to others by an older version is closed at once,
    // not at the next write.
    try {
        protect(this->filePath(), false);
    } catch (const PreferenceStoreError &error) {
        qDebug().noquote() << "PreferenceStore: protecting the file failed:" << error.what();
    }
}

// Opening a FIFO or a device for reading can wait for ever, and QSettings
// opens its file as it is made; what stands in the file's place is looked
// at first, without opening it.
void PreferenceStore::refuseUnlessAFile(const QString &filePath)
{
    Stat info {};
    if (::stat(QFile::encodeName(filePath).constData(), &info) == 0 && !S_ISREG(info.st_mode))
        throw PreferenceStoreError(QStringLiteral("not a regular file: %1").arg(filePath));
}

std::optional<QString> PreferenceStore::fileProblem(const QString &filePath)
{
    const QString path = filePath.isEmpty() ? defaultFilePath() : filePath;
    const auto problem = [](const char *what, const QString &at, int error) {
        return QStringLiteral("%1 %2: %3")
            .arg(QString::fromLatin1(what), at, QString::fromLocal8Bit(std::strerror(error)));
    };
    const QByteArray file = QFile::encodeName(path);
    Stat info {};
    if (::stat(file.constData(), &info) == 0) {
        if (!S_ISREG(info.st_mode))
            return QStringLiteral("not a regular file: %1").arg(path);
        if (::access(file.constData(), R_OK) != 0)
            return problem("cannot read", path, errno);
        if (::access(file.constData(), W_OK) != 0)
            return problem("cannot write", path, errno);
    } else if (const int error = errno; error != ENOENT || ::lstat(file.constData(), &info) == 0) {
        // Also a link whose file is gone (a moved dotfiles folder): every
        // write would fail through it.
        return problem("cannot open", path, error);
    }
    // Every write replaces the file with a new one made beside it, so its
    // folder must take new files; a folder not there yet is made in the
    // nearest one that is.
    QString folder = QFileInfo(path).absolutePath();
    while (::stat(QFile::encodeName(folder).constData(), &info) != 0 && errno == ENOENT && folder != u'/')
        folder = QFileInfo(folder).absolutePath();
    if (::access(QFile::encodeName(folder).constData(), W_OK | X_OK) != 0)
        return problem("cannot write in", folder, errno);
    return std::nullopt;
}

QString PreferenceStore::defaultFilePath()
{
    // Where QSettings keeps the application's user settings on this platform.
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + u'/'
        + QCoreApplication::organizationName() + u'/' + QCoreApplication::applicationName() + QStringLiteral(".conf");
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
    // INI reads an unquoted comma in a hand-edited line as a list; what the
    // person typed there is still one text.
    if (value.metaType().id() == QMetaType::QStringList)
        return value.toStringList().join(QLatin1String(", "));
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
    protect(settings->fileName(), true);
    if (isDamaged(settings->fileName()))
        settings = setAside(std::move(settings), m_filePath);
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

void PreferenceStore::setStrings(const QList<std::pair<QString, std::optional<QString>>> &values)
{
    QStringList keys;
    for (const auto &entry : values)
        keys << entry.first;
    write(keys.join(QStringLiteral("\", \"")), [&](QSettings &s) {
        for (const auto &[key, value] : values) {
            if (value)
                s.setValue(key, *value);
            else
                s.remove(key);
        }
    });
}

} // namespace vesk
