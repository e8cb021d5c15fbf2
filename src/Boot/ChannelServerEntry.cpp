/*
 * Fills a ChannelServerEntry from JSON: BindObject gets one reader per member name, and each
 * reader passes its value through Text with the member's full name.
 */
#include "Boot/ChannelServerEntry.h"

namespace Ostrin::RunTime::Boot {

void from_json(const RecordBinding::Json& json, ChannelServerEntry& entry) {
    using namespace RecordBinding;
    BindObject(json, "ChannelServerEntry",
               {{"Name", [&](const Json& v) { entry.Name = Text(v, "ChannelServerEntry.Name"); }},
                {"Login", [&](const Json& v) { entry.Login = Text(v, "ChannelServerEntry.Login"); }},
                {"Gate", [&](const Json& v) { entry.Gate = Text(v, "ChannelServerEntry.Gate"); }}});
}

}  // namespace Ostrin::RunTime::Boot
