// The product name of a connected scanner, as the toolbar and the preferences show it.
#pragma once

#include "quorvane_scanner.h"

#include <QString>

namespace lumenfield {

// The name the model table gives the scanner's model and sub-model.
QString scannerModelName(const SCANNERINFO& info);

} // namespace lumenfield
