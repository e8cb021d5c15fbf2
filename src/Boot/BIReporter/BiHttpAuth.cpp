/*
 * Holds one set of credentials in static members for the whole process, replaced together and
 * cleared together.
 */
#include "Boot/BIReporter/BiHttpAuth.h"

#include "engine/core/ProcessState.h"

namespace Ostrin::RunTime::Boot {

void BiHttpAuth::SetCredentials(std::optional<std::string> token, Key sessionKey16) {
    // Registering here suffices, as no credentials exist before the first call.
    static const bool registered = (engine::RegisterProcessReset(&BiHttpAuth::Clear), true);
    (void)registered;
    _token = std::move(token);
    _sessionKey16 = std::move(sessionKey16);
}

void BiHttpAuth::Clear() {
    _token.reset();
    _sessionKey16.reset();
}

void BiHttpAuth::GetCredentials(std::string& token, Key& sessionKey16) {
    // An unset token comes out as an empty string, so callers can't tell the two apart.
    token = _token.value_or(std::string());
    sessionKey16 = _sessionKey16;
}

}  // namespace Ostrin::RunTime::Boot
