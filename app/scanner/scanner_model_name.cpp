/*
 * Looks up a scanner's product name in the model table by its codes.
 */
#include "scanner_model_name.h"

#include "model_table.h"

namespace lumenfield {

QString scannerModelName(const SCANNERINFO& info)
{
    return QString::fromUtf8(varnoth_submodel(info.masterModelCode, info.subModelCode).name);
}

} // namespace lumenfield
