#include "settings_file.h"

#include "console_lines.h"
#include "regular_file.h"

#include <QCoreApplication>
#include <QFile>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>

namespace lumenfield {

namespace {

// Room for a long text prefix, which the output settings cut when they load it.
constexpr qint64 kLargestSettingsFile = qint64{64} << 20;

} // namespace

QString settingsFilePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + u'/' +
        QCoreApplication::organizationName() + u'/' + QCoreApplication::applicationName() + QStringLiteral(".conf");
}

std::unique_ptr<QSettings> openSettingsStore()
{
    const QString path = settingsFilePath();
    // Qt's own reading opens the file by its name, and waits on a FIFO: what stands there is looked
    // at first, without waiting.
    if (platform::RegularFile::open(QFile::encodeName(path).constData(), kLargestSettingsFile) || errno == ENOENT)
        return std::make_unique<QSettings>(path, QSettings::IniFormat);
    const char* why = errno == EISDIR ? "it is a folder"
        : errno == EINVAL             ? "it is not a regular file"
        : errno == EFBIG              ? "it is larger than any settings file"
                                      : std::strerror(errno);
    printLineFormatted("The settings file %s is not used, and the settings are not stored: %s", qPrintable(path), why);
    return std::make_unique<QSettings>(QString(), QSettings::IniFormat);
}

} // namespace lumenfield
