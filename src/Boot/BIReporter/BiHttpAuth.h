#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Ostrin::RunTime::Boot {

// The credentials that sign analytics reports: a token sent in "X-Token" and a key
// appended to the signature input. None until the game logic sets them. Main thread only.
class BiHttpAuth {
public:
    using Key = std::shared_ptr<std::vector<std::uint8_t>>;

    // Stores both; the key array itself is kept, not a copy.
    static void SetCredentials(std::optional<std::string> token, Key sessionKey16);
    static void Clear();
    // The token ("" when none) and the key (null when none).
    static void GetCredentials(std::string& token, Key& sessionKey16);

private:
    static inline std::optional<std::string> _token;
    static inline Key _sessionKey16;
};

}  // namespace Ostrin::RunTime::Boot
