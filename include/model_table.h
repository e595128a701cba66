// The scanner model the driver serves and what sets its sub-models apart: the product name the
// application shows, the highest resolution it offers and whether the scanner crops and scales its
// scans. The driver, the application and the simulated scanner all read them here, together with
// the longest side a scan may have.
#pragma once

#include "usb_ids.h"

#include <cstddef>
#include <cstdint>

// The model's code: the product id it presents on USB is the model code its inquiry answers and
// the device id the driver gives the host.
constexpr uint16_t VARNOTH_MODEL_CODE = VARNOTH_USB_PRODUCT_ID;

// Where the inquiry record holds the model and sub-model codes, 16 bits little-endian each.
constexpr std::size_t VARNOTH_INQUIRY_MODEL_CODE_AT = 88;
constexpr std::size_t VARNOTH_INQUIRY_SUBMODEL_CODE_AT = 90;

// The name of every scanner the table does not name otherwise.
constexpr char VARNOTH_FAMILY_NAME[] = "Quorvane Velquor";

struct VarnothSubmodel {
    uint16_t code;          // the inquiry's sub-model code
    const char* name;       // the product name the application shows
    uint32_t topResolution; // the highest resolution the application offers, in dots per inch
    bool cropsAndScales;    // scans are cropped and scaled, and a stored calibration serves any quality
};

// One row per sub-model of VARNOTH_MODEL_CODE. A top resolution is the highest one halved any
// number of times (the offered list is built by halving).
constexpr VarnothSubmodel VARNOTH_SUBMODELS[] = {
    {0, "Velquor K5200", 4800, false},
    {1, VARNOTH_FAMILY_NAME, 1200, true},
    {2, "Tessaly K7700 Plus", 4800, false},
};

// The top resolution of another scanner, or of a sub-model the table does not list.
constexpr uint32_t VARNOTH_OTHER_TOP_RESOLUTION = 1200;

// The row of a model and sub-model; another scanner, or a sub-model the table does not list, is
// the family's and neither crops nor scales.
constexpr VarnothSubmodel varnoth_submodel(uint16_t model_code, uint16_t submodel_code)
{
    if (model_code == VARNOTH_MODEL_CODE)
        for (const VarnothSubmodel& row : VARNOTH_SUBMODELS)
            if (row.code == submodel_code) return row;
    return {submodel_code, VARNOTH_FAMILY_NAME, VARNOTH_OTHER_TOP_RESOLUTION, false};
}

// The highest resolution any scanner is offered.
constexpr uint32_t VARNOTH_TOP_RESOLUTION = [] {
    uint32_t top = VARNOTH_OTHER_TOP_RESOLUTION;
    for (const VarnothSubmodel& row : VARNOTH_SUBMODELS)
        if (row.topResolution > top) top = row.topResolution;
    return top;
}();

// The most pixels a side of a scan may have, at the resolution it is scanned at.
constexpr int64_t VARNOTH_MAX_SCAN_PIXELS = 10000;
