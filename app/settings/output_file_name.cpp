/*
 * Builds output file names from prefix, suffix and format, and joins them to the output folder. It
 * also cuts a prefix to what a file name can hold, and makes the numbered names tried beside a
 * taken file. prefixThatFits measures against the longest name that outputFileName can give.
 */
#include "output_file_name.h"

#include "output_settings.h"

#include <QFile>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <cstdio>
#include <limits>

namespace lumenfield {

namespace {

QString numbering(int n)
{
    // n counts from 0, so numbering(1) is " (2)" and the first extra name is numbered 2.
    return QStringLiteral(" (") + QString::number(n + 1) + u')';
}

// The bytes of the widest suffix and extension a name can end with.
qsizetype widestTail()
{
    // Every format is tried because the extensions differ in length. The most negative number
    // prints as 20 characters with its minus sign, more than any padding, so this gives the
    // longest suffix.
    qsizetype widest = 0;
    for (OutputFormat format : allCases<OutputFormat>()) {
        const QString tail =
            outputFileName(QString(), true, std::numeric_limits<qint64>::min(), kSuffixLengths.max, format);
        widest = std::max(widest, QFile::encodeName(tail).size());
    }
    return widest;
}

} // namespace

QString composeOutputName(const QString& prefix, bool isAutoSuffix, qint64 suffixNumber, qint64 suffixLength,
                          OutputFormat format)
{
    QString name = prefix;
    for (QChar& c : name)
        if (c == u'/' || c == QChar(0)) c = u'_';
    if (isAutoSuffix) {
        // The width is an argument, never part of a format built from data.
        const int width = static_cast<int>(std::clamp(suffixLength, kSuffixLengths.min, kSuffixLengths.max));
        char digits[32];
        // For example, number 7 at length 3 gives "007"; at length 9 the width is clamped to 5,
        // giving "00007". The 32-byte buffer holds any 64-bit number.
        std::snprintf(digits, sizeof digits, "%0*lld", width, static_cast<long long>(suffixNumber));
        name += u'-' + QString::fromLatin1(digits);
    }
    return name + u'.' + QLatin1StringView(formatInfo(format).extension);
}

QString outputFileName(const QString& prefix, bool isAutoSuffix, qint64 suffixNumber, qint64 suffixLength,
                       OutputFormat format)
{
    return composeOutputName(prefix, isAutoSuffix, suffixNumber, suffixLength, format).toLower();
}

QString outputFilePath(const OutputSettings& settings)
{
    return settings.directoryPath() + u'/' +
        outputFileName(settings.prefix(), settings.isAutoSuffix(), settings.suffixNumber(), settings.suffixLength(),
                       settings.format());
}

QString prefixThatFits(const QString& prefix)
{
    // Computed once, on the first call; the tail depends only on constants.
    static const qsizetype room = kLongestFileName - widestTail();
    // No character of the part that can fit takes less than one code unit: the rest is not looked at.
    const QString head = prefix.left(room + 1);
    QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, head);
    qsizetype kept = 0;
    qsizetype bytes = 0;
    // Each grapheme is measured in the bytes of its lower-cased file-system encoding, so
    // multi-byte characters count in full and a character is kept only whole.
    for (qsizetype next = characters.toNextBoundary(); next > 0; next = characters.toNextBoundary()) {
        bytes += QFile::encodeName(head.mid(kept, next - kept).toLower()).size();
        if (bytes > room) break;
        kept = next;
    }
    return kept == prefix.size() ? prefix : prefix.left(kept);
}

PathParts splitPath(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    const QString name = path.mid(slash + 1);
    const qsizetype dot = name.lastIndexOf(u'.');
    // With no '/', lastIndexOf gives -1, so the folder is empty and the name is the whole path.
    if (dot < 0) return {path.left(slash + 1), name, QString(), false};
    return {path.left(slash + 1), name.left(dot), name.mid(dot + 1), true};
}

QString numberedPath(const QString& path, int n)
{
    if (n <= 0) return path;
    const PathParts parts = splitPath(path);
    // For example, ".hidden" with n = 1 gives ".hidden (2)", and "notes" gives "notes (2)".
    if (!parts.dotted || parts.stem.isEmpty()) return path + numbering(n);
    return parts.folder + parts.stem + numbering(n) + u'.' + parts.extension;
}

qsizetype longestNumbering()
{
    return numbering(kNumberedNames - 1).size();
}

} // namespace lumenfield
