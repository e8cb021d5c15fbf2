#pragma once
// Checks the signature of a request to the game's own services, as their servers do:
// the text that the client signed is recomputed from what arrived, and "X-Sign" must be
// the signature of it with the sent "X-Timestamp" (LoginHttpSign).
//
//   const std::string canonical = CanonicalOfTarget(request.target, /*decodeQuery=*/true);
//   if (!SignatureVerifies(request.Header("X-Timestamp"), request.Header("X-Sign"), {}, canonical, {})) ...
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace ostrin::devserver {

// The canonical text of a request target: its path, then its query pairs sorted and
// escaped (decoding them first when the client escaped them: the channel client sends
// the escaped canonical query, the analytics client signs its address as written).
std::string CanonicalOfTarget(std::string_view target, bool decodeQuery);

// Whether the signature verifies: a timestamp of decimal digits only, and the signature
// over body, canonical text, timestamp and key.
bool SignatureVerifies(std::string_view timestamp, std::string_view sign, std::span<const std::uint8_t> body,
                       std::string_view canonical, std::span<const std::uint8_t> key);

}  // namespace ostrin::devserver
