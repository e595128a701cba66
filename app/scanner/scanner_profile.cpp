/*
 * Finds and loads the scanner's ICC profile from the Profile folder of the shared support.
 * scannerProfileFileName tries the model-specific names first, and the generic name only when
 * there is no scanner object. loadScannerProfile resolves the folder, picks the file by that
 * search, reads it whole under a size cap and hands the bytes to lcms2, keeping only RGB profiles.
 */
#include "scanner_profile.h"

#include "console_lines.h"
#include "quorvane_scanner.h"
#include "regular_file.h"
#include "shared_support.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <string>

namespace lumenfield {

namespace {

// Larger files are no profile of a scanner, and lcms2 takes 32-bit sizes.
constexpr qint64 kLargestProfile = qint64{64} << 20;

// Only a regular file counts, so a folder with the profile's name is passed over.
std::optional<QString> existing(const QString& folder, const QString& name)
{
    const QString path = folder + QLatin1Char('/') + name;
    if (QFileInfo(path).isFile()) return path;
    return std::nullopt;
}

} // namespace

std::optional<QString> scannerProfileFolder()
{
    const std::filesystem::path shared = platform::sharedSupportFolder();
    if (shared.empty()) return std::nullopt;
    // Converted with Qt's file-name encoding, which loadScannerProfile reverses with encodeName
    // when it opens the file.
    return QFile::decodeName((shared / "Profile").c_str());
}

std::optional<QString> scannerProfileFileName(const QuorvaneScanner* scanner, VekScanSource source,
                                              const QString& folder)
{
    const bool film = isFilm(source);
    if (scanner == nullptr)
        return existing(folder, film ? QStringLiteral("vqgentk.icm") : QStringLiteral("vqgenrk.icm"));
    const SCANNERINFO info = scanner->info();
    const auto name = [&](const char* suffix) {
        // For model 0x12 and sub-model 0x3a4 with a film source, the first name tried is
        // vq0012_03a4xt.icm and the second vq0012_03a4tk.icm.
        return QString::asprintf("vq%04x_%04x%s.icm", unsigned{info.masterModelCode}, unsigned{info.subModelCode},
                                 suffix);
    };
    if (auto path = existing(folder, name(film ? "xt" : "xr"))) return path;
    return existing(folder, name(film ? "tk" : "rk"));
}

ColorProfile loadScannerProfile(const QuorvaneScanner* scanner, VekScanSource source,
                                const std::optional<QString>& folder)
{
    const std::optional<QString> from = folder ? folder : scannerProfileFolder();
    if (!from) return nullptr;
    const std::optional<QString> path = scannerProfileFileName(scanner, source, *from);
    if (!path) return nullptr;
    std::optional<std::string> data;
    if (const std::optional<platform::RegularFile> file =
            platform::RegularFile::open(QFile::encodeName(*path).constData(), kLargestProfile))
        data = file->readAll();
    if (!data) {
        printLineFormatted("Error loading scanner profile data: %s", std::strerror(errno));
        return nullptr;
    }
    // An empty file is passed over without a printed line, so lcms2 is never given zero bytes.
    if (data->empty()) return nullptr;
    ColorProfile profile(cmsOpenProfileFromMem(data->data(), static_cast<cmsUInt32Number>(data->size())));
    // A profile in any other colour space is dropped, and null is answered.
    if (profile && cmsGetColorSpace(profile.get()) != cmsSigRgbData) profile.reset();
    return profile;
}

} // namespace lumenfield
