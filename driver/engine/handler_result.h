// What a command handler of the open device answers, and in which vocabulary: either a driver
// result (a driver object's status, or a failure the driver found itself), which reaches the host
// only through the boundary's translation (EBase::TransferErrCodePC2Mac), or one of the host's
// codes (SE_OK, SE_NOT_SUPPORTED, SE_END_OF_IMAGE, the SE_ERR_ codes), which reaches it as it is.
// EBase::Entry converts it once, as it leaves the driver.
#pragma once

#include "driver_result.h"

#include <cstdint>

class HandlerResult {
public:
    constexpr HandlerResult(DrvResult driver) : code_(driver.code()), driver_(true) {}
    constexpr HandlerResult(int16_t host) : code_(host), driver_(false) {}
    // A bare number says nothing of its vocabulary (a driver result's code, a flag, a count): it
    // does not become an answer until it is made one of the two.
    template <typename T> HandlerResult(T) = delete;

    constexpr bool isDriverResult() const { return driver_; }
    // The number in its own vocabulary, untranslated: the driver's code or the host's.
    constexpr int32_t code() const { return code_; }

    constexpr bool operator==(const HandlerResult&) const = default;

private:
    int32_t code_;
    bool driver_;
};
