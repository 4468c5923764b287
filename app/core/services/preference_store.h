#pragma once

#include <QList>
#include <QString>

#include <optional>
#include <stdexcept>
#include <utility>

namespace vesk {

class PreferenceStoreError : public std::runtime_error
{
public:
    explicit PreferenceStoreError(const QString &what);
};

// The platform's persistent key-value store of booleans, integers and texts:
// an INI file under the user's config folder (QSettings). Reading a key as a
// type it does not hold throws PreferenceStoreError, as does a failed write.
// Every call opens the file anew, so two stores on one file agree.
class PreferenceStore
{
public:
    // The default location, or a given file (tests).
    explicit PreferenceStore(QString filePath = {});

    std::optional<bool> getBool(const QString &key) const;
    std::optional<qint64> getInt(const QString &key) const;
    std::optional<QString> getString(const QString &key) const;
    bool contains(const QString &key) const;

    void setBool(const QString &key, bool value);
    void setInt(const QString &key, qint64 value);
    void setString(const QString &key, const QString &value);
    void remove(const QString &key);
    // Several texts in one rewrite of the file; an absent value removes its
    // key. Each single write above rewrites and syncs the whole file.
    void setStrings(const QList<std::pair<QString, std::optional<QString>>> &values);

    QString filePath() const;
    // The file of the default location, worked out without opening it.
    static QString defaultFilePath();
    // Throws unless `filePath` is a regular file or nothing at all; it never
    // opens the file.
    static void refuseUnlessAFile(const QString &filePath);
    // Why `filePath` (empty: the default one) cannot be read or kept up to
    // date, or none when it can (also when it is not there yet but can be
    // made). Looks without opening or creating anything.
    static std::optional<QString> fileProblem(const QString &filePath = {});

private:
    template<class Write>
    void write(const QString &key, Write apply);

    QString m_filePath;
};

} // namespace vesk
