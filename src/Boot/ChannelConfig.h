#pragma once
#include <map>
#include <optional>
#include <string>

#include "Boot/ChannelParams.h"
#include "Boot/ChannelServerEntry.h"
#include "Boot/RecordBinding.h"

namespace Ostrin::RunTime::Boot {

// The channel configuration as the channel server sends it; JSON keys are the field
// names. A field the configuration does not give keeps its default: false, or none.
struct ChannelConfig {
    bool White = false;  // white-list channel: the boot uses the CDN's debug branch
    std::optional<std::string> CDN;
    std::optional<std::string> resFlag;  // a path segment of every CDN address
    std::optional<std::string> Notice;
    std::optional<std::string> UpdateNotice;
    std::optional<std::string> PrivateAgreement_1;
    std::optional<std::string> PrivateAgreement_2;
    std::optional<std::string> BiServer;
    std::optional<ChannelParams> Params;
    // Game servers by server name; a server given as null is there without an entry.
    std::optional<std::map<std::string, std::optional<ChannelServerEntry>>> List;
};

// Record binding: keys match fields in any letter case, unknown keys are ignored, null
// leaves a text, record or collection absent. Throws std::invalid_argument for a value
// that cannot convert (null for White, an object where a text belongs), naming the key.
void from_json(const RecordBinding::Json& json, ChannelConfig& config);

}  // namespace Ostrin::RunTime::Boot
