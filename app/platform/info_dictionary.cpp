#include "info_dictionary.h"

#include "regular_file.h"

#include <QByteArray>
#include <QXmlStreamReader>

namespace lumenfield {

namespace platform {

namespace {

// An information dictionary holds a handful of short texts.
constexpr std::int64_t kLargestPropertyList = 1 << 20;

// Reads the elements of a <dict> whose start element the reader has just read, up to its end
// element. False when the dict is not a sequence of key and value pairs.
bool readDict(QXmlStreamReader& xml, InfoDictionary& out)
{
    std::optional<QString> key;
    while (xml.readNextStartElement()) {
        if (!key) {
            if (xml.name() != QLatin1String("key")) return false;
            key = xml.readElementText();
            if (xml.hasError()) return false;
            continue;
        }
        if (xml.name() == QLatin1String("key")) return false;
        if (xml.name() == QLatin1String("string")) {
            const QString text = xml.readElementText();
            if (xml.hasError()) return false;
            out[key->toStdString()] = text.toStdString();
        } else {
            // Any other type of value: the key counts as missing.
            out.erase(key->toStdString());
            xml.skipCurrentElement();
        }
        key.reset();
    }
    return !key && !xml.hasError();
}

} // namespace

std::optional<InfoDictionary> readInfoDictionary(const std::filesystem::path& file)
{
    // Read through the path's own bytes (names need not be UTF-8).
    const std::optional<RegularFile> opened = RegularFile::open(file, kLargestPropertyList);
    if (!opened) return std::nullopt;
    const std::optional<std::string> text = opened->readAll();
    if (!text) return std::nullopt;
    QXmlStreamReader xml(QByteArray::fromStdString(*text));
    if (!xml.readNextStartElement() || xml.name() != QLatin1String("plist")) return std::nullopt;
    if (!xml.readNextStartElement() || xml.name() != QLatin1String("dict")) return std::nullopt;
    InfoDictionary dictionary;
    if (!readDict(xml, dictionary)) return std::nullopt;
    // The rest of the document must still be well-formed.
    while (!xml.atEnd()) xml.readNext();
    if (xml.hasError()) return std::nullopt;
    return dictionary;
}

} // namespace platform

} // namespace lumenfield
