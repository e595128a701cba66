// What every operation of the host library answers: a 16-bit code, whose one test of success is
// ok(). A command passes the driver's answer on as it came (SE_OK, SE_NOT_SUPPORTED or a negative
// code of the plug-in boundary); the library's own operations answer SE_OK or one of the SE_HOST_
// codes of its two layers (se_host_session.h, se_host.h), which keep the numbers the host library
// has always given. What a result means for the user is said by resultText, the one place where a
// code becomes words.
#pragma once

#include "se_boundary.h"

#include <cstdint>
#include <ostream>
#include <string>

namespace lumenfield {

class SEResult {
public:
    constexpr explicit SEResult(int16_t code) : code_(code) {}

    // The operation did what it was asked: the code is SE_OK.
    constexpr bool ok() const { return code_ == SE_OK; }
    constexpr int16_t code() const { return code_; }

    constexpr bool operator==(const SEResult&) const = default;

private:
    int16_t code_;
};

inline constexpr SEResult SE_SUCCESS{SE_OK};

// What `result` means for the user, as the windows show it: what happened and what to do, in whole
// sentences, with the number in brackets at the end for a bug report, e.g. "The scanner did not
// answer in time, or the transfer over USB failed. Check that it is switched on and its cable is
// plugged in, then try again. (Result -188.)". Every code of the plug-in boundary and of the host
// library has words of its own; any other number is told as an answer the program does not know.
std::string resultText(SEResult result);

inline std::ostream& operator<<(std::ostream& out, SEResult result)
{
    return out << result.code();
}

} // namespace lumenfield
