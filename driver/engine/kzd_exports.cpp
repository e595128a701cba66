/*
 * C entry points over one process-wide scanner object. Each forwarder passes its record to the
 * same-named member of the object that gpQRXV3Scanner points to. It writes DRV_NO_INSTANCE into
 * the record's status when there is none, and DRV_NO_MEMORY when the member throws. CreateInstance
 * makes an object for the caller and does not set gpQRXV3Scanner itself.
 */
#include "kzd_exports.h"

#include <new>

CKzdScanner* gpQRXV3Scanner = nullptr;

namespace {

// Calls `op` on the current instance; the status tells when there is none or it threw.
template <typename Record, typename Op> void forward(Record* r, Op op)
{
    // A null record gets no status at all, since there is nowhere to write it.
    if (r == nullptr) return;
    if (gpQRXV3Scanner == nullptr) {
        r->header.set_status(DRV_NO_INSTANCE);
        return;
    }
    try {
        (gpQRXV3Scanner->*op)(r);
    } catch (...) {
        r->header.set_status(DRV_NO_MEMORY);
    }
}

} // namespace

extern "C" {

int32_t CreateInstance(void** out, CInterface* device)
{
    // With nowhere to put the object, nothing is made and 0 is answered.
    if (out == nullptr) return 0;
    try {
        *out = new CKzdScanner(device);
        return DRV_SUCCESS.code();
    } catch (...) {
        *out = nullptr;
        return DRV_NO_MEMORY.code();
    }
}

void ReleaseInstance(CKzdScanner* object)
{
    delete object;
}

#define VARNOTH_FORWARDER(name, record)                                                                                \
    void name(record* r)                                                                                               \
    {                                                                                                                  \
        forward(r, &CKzdScanner::name);                                                                                \
    }
// Expands into one exported void function for each name VARNOTH_FORWARDERS lists, each named after
// the member it calls.
VARNOTH_FORWARDERS(VARNOTH_FORWARDER)
#undef VARNOTH_FORWARDER

void vEraseCaliData(stEraseCaliData* r)
{
    if (r == nullptr) return;
    if (gpQRXV3Scanner == nullptr) {
        // This record takes its result through set_result rather than a header status.
        r->set_result(DRV_NO_INSTANCE);
        return;
    }
    try {
        gpQRXV3Scanner->vEraseCaliData(r);
    } catch (...) {
        r->set_result(DRV_NO_MEMORY);
    }
}

void vGetPowerSetting(stPowerSetting* r)
{
    forward(r, &CKzdScanner::vScannerGetPowerSetting);
}

void vSetPowerSetting(stPowerSetting* r)
{
    forward(r, &CKzdScanner::vScannerSetPowerSetting);
}

int32_t vPaperReady()
{
    // With no instance, or when the call throws, the paper state reads as unread.
    if (gpQRXV3Scanner == nullptr) return KZD_PAPER_STATE_UNREAD;
    try {
        return gpQRXV3Scanner->vPaperReady();
    } catch (...) {
        return KZD_PAPER_STATE_UNREAD;
    }
}

} // extern "C"
