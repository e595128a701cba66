// The program's settings file: "<organisation>/<application>.conf" in the user's configuration
// folder (~/.config/Lumenfield/Lumenfield.conf), read and written through QSettings.
#pragma once

#include <QSettings>
#include <QString>

#include <memory>

namespace lumenfield {

// The settings file's path.
QString settingsFilePath();

// The store over the settings file when nothing, or a regular file of at most 64 MiB, stands at its
// path. Anything else there (a FIFO, which would hold the program at its start for ever, a link to
// a device, a folder, a larger file) is left alone and taken as missing: the store is over no file
// (its fileName() is empty), starts empty and writes nothing; a line tells why.
std::unique_ptr<QSettings> openSettingsStore();

} // namespace lumenfield
