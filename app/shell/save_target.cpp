#include "save_target.h"

#include "output_file_name.h"
#include "output_settings.h"

#include <QFile>

#include <sys/stat.h>

namespace lumenfield {

PathEntry entryAt(const QString& path)
{
    struct stat status {};
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0) return {};
    return {true, S_ISREG(status.st_mode), S_ISDIR(status.st_mode)};
}

QString timestampedPath(const QString& planned, const QDateTime& now)
{
    const PathParts parts = splitPath(planned);
    const QString& stem = parts.stem;
    const QString tail = QStringLiteral(" (") + todayString(now.toLocalTime().date()) + u'_' +
        QString::number(now.toSecsSinceEpoch()) + QStringLiteral(").") + parts.extension;
    // Room is left for the most that numberedPath adds when the writer finds this name taken too.
    const qsizetype room = kLongestFileName - QFile::encodeName(tail).size() - longestNumbering();
    // Whole characters from the front while they fit (one outside the basic plane is two code units).
    qsizetype kept = 0;
    qsizetype bytes = 0;
    while (kept < stem.size()) {
        const qsizetype units = stem.at(kept).isHighSurrogate() && kept + 1 < stem.size() ? 2 : 1;
        bytes += QFile::encodeName(stem.mid(kept, units)).size();
        if (bytes > room) break;
        kept += units;
    }
    return parts.folder + stem.left(kept) + tail;
}

} // namespace lumenfield
