/*
 * Fills a ChannelConfig from JSON through a table that pairs each key with a small function
 * converting its value. BindObject walks the table, and the functions write straight into the
 * caller's record, so a value that throws can leave it partly filled.
 */
#include "Boot/ChannelConfig.h"

namespace Ostrin::RunTime::Boot {

void from_json(const RecordBinding::Json& json, ChannelConfig& config) {
    using namespace RecordBinding;
    // Makes the converter for one text field. The inner lambda refers to the record's own field
    // and copies only the pointer to the name, so it stays usable after this call returns, as long
    // as config lives.
    auto text = [](std::optional<std::string>& field, const char* name) {
        return [&field, name](const Json& v) { field = Text(v, name); };
    };
    BindObject(json, "ChannelConfig",
               {{"White", [&](const Json& v) { config.White = Flag(v, "ChannelConfig.White"); }},
                {"CDN", text(config.CDN, "ChannelConfig.CDN")},
                {"resFlag", text(config.resFlag, "ChannelConfig.resFlag")},
                {"Notice", text(config.Notice, "ChannelConfig.Notice")},
                {"UpdateNotice", text(config.UpdateNotice, "ChannelConfig.UpdateNotice")},
                {"PrivateAgreement_1", text(config.PrivateAgreement_1, "ChannelConfig.PrivateAgreement_1")},
                {"PrivateAgreement_2", text(config.PrivateAgreement_2, "ChannelConfig.PrivateAgreement_2")},
                {"BiServer", text(config.BiServer, "ChannelConfig.BiServer")},
                {"Params", [&](const Json& v) { config.Params = Record<ChannelParams>(v, "ChannelConfig.Params"); }},
                {"List", [&](const Json& v) {
                     // Cleared first, so null leaves no list even in a record that held one; an
                     // empty object instead gives a list that is present but empty.
                     config.List.reset();
                     if (v.is_null()) return;
                     if (!v.is_object()) Mismatch("ChannelConfig.List", "an object", v);
                     auto& servers = config.List.emplace();
                     for (const auto& [name, entry] : v.items()) {
                         // The server's key is added to the name, so an error points to the entry,
                         // as in "ChannelConfig.List.s1".
                         servers[name] = Record<ChannelServerEntry>(entry, "ChannelConfig.List." + name);
                     }
                 }}});
}

}  // namespace Ostrin::RunTime::Boot
