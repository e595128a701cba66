// The driver object's two vocabularies of scan sources, and the ways into them. The host's codes
// (SE_SOURCE_...) arrive at the command handlers; an attribute record and a scan setting carry the
// driver object's source bits; a capability query asks about a unit in codes of its own.
#pragma once

#include <se_boundary.h>

#include <cstdint>

// Source bits of an attribute record's ScanSource and of a scan setting's source. With none of the
// others set the source is the flatbed. A capability record answers its sources in these bits.
enum : uint16_t {
    KZD_SOURCE_FLATBED = 0x01,
    KZD_SOURCE_FEEDER = 0x02,
    KZD_SOURCE_TRANSPARENCY = 0x04,
    KZD_SOURCE_FEEDER_BOTH_SIDES = 0x08,
};

// The unit a capability query asks about (the capability record's ScanSource on entry); anything
// else asks about the flatbed.
enum : uint16_t {
    KZD_CAPABILITY_FLATBED = 0x01,
    KZD_CAPABILITY_TRANSPARENCY = 0x08,
    KZD_CAPABILITY_FEEDER = 0x10,
};

// The source bits of a host's source code: the other unit's source (under either code) is the
// feeder, its second side the feeder on both sides, either film the transparency; any other code
// the flatbed.
constexpr uint16_t kzd_source_of_host(uint16_t source)
{
    switch (source) {
    case SE_SOURCE_OTHER_ALIAS:
    case SE_SOURCE_OTHER: return KZD_SOURCE_FEEDER;
    case SE_SOURCE_POSITIVE_FILM:
    case SE_SOURCE_NEGATIVE_FILM: return KZD_SOURCE_TRANSPARENCY;
    case SE_SOURCE_OTHER_BACK: return KZD_SOURCE_FEEDER_BOTH_SIDES;
    default: return KZD_SOURCE_FLATBED;
    }
}

// The source bits of the unit a capability query asks about: the feeder is asked about as it scans
// both sides.
constexpr uint16_t kzd_source_of_capability_query(uint16_t unit)
{
    if (unit & KZD_CAPABILITY_FEEDER) return KZD_SOURCE_FEEDER_BOTH_SIDES;
    if (unit & KZD_CAPABILITY_TRANSPARENCY) return KZD_SOURCE_TRANSPARENCY;
    return KZD_SOURCE_FLATBED;
}
