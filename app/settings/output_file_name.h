// The rules of output file names: the name and path of the next output file, the longest name, the
// names a file takes beside a taken one, and where a name's extension begins.
#pragma once

#include "enumerations.h"
#include "value_range.h"

#include <QString>

namespace lumenfield {

class OutputSettings;

// The longest file name, in bytes, of the file systems the program writes to.
inline constexpr qsizetype kLongestFileName = 255;

// The digits the number suffix is padded to: the lengths the output panel offers and a load accepts,
// and the widths a name is padded to whatever length it is given.
inline constexpr ValueRange<qint64> kSuffixLengths{2, 5};

// prefix + suffix + "." + extension, before lower-casing: what the output panel shows.
//   suffix     empty without the automatic suffix; otherwise "-" and the number printed as %0*lld
//              prints it with the width L = suffixLength limited to kSuffixLengths (so -5 at
//              length 3 gives "--05");
//   extension  the format's (kOutputFormats): "jpeg", "png" or "tiff";
//   prefix     with every '/' and NUL replaced by '_', so that the name stays a name.
QString composeOutputName(const QString& prefix, bool isAutoSuffix, qint64 suffixNumber, qint64 suffixLength,
                          OutputFormat format);

// The same name lower-cased (full Unicode mapping, independent of the locale).
QString outputFileName(const QString& prefix, bool isAutoSuffix, qint64 suffixNumber, qint64 suffixLength,
                       OutputFormat format);

// directoryPath + "/" + the file name of the settings, as plain text: a folder ending in "/" gives
// "//", the folder keeps its case, and the folder is neither examined nor created.
QString outputFilePath(const OutputSettings& settings);

// As much of `prefix` as a file name can hold with the widest suffix and extension after it (those
// of the longest number at the longest offered length, in the format of the longest extension):
// whole characters from the front while the bytes of the name, lower-cased as the file name is,
// stay within kLongestFileName.
QString prefixThatFits(const QString& prefix);

// A path split at the last '/' and at the last '.' after it.
struct PathParts {
    QString folder;    // up to and with the last '/'; empty without one
    QString stem;      // the name up to its last '.'; the whole name without one
    QString extension; // the name after its last '.', without it
    bool dotted = false;
};

PathParts splitPath(const QString& path);

// How many names a file tries beside a taken one: numberedPath(path, 0) to
// numberedPath(path, kNumberedNames - 1).
inline constexpr int kNumberedNames = 1000;

// `path` itself for 0, else the name with " (n + 1)" put before its extension: for scan.tiff
// scan.tiff, scan (2).tiff, scan (3).tiff, ... A name without a dot, or one whose only dot begins it
// (.hidden), has the number put after it.
QString numberedPath(const QString& path, int n);

// The most that numberedPath adds to a name within kNumberedNames: " (1000)".
qsizetype longestNumbering();

} // namespace lumenfield
