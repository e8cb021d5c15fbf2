/*
 * Fills ChannelParams from JSON by giving BindObject one reader per member name; the readers write
 * straight into the caller's object.
 */
#include "Boot/ChannelParams.h"

namespace Ostrin::RunTime::Boot {

void from_json(const RecordBinding::Json& json, ChannelParams& params) {
    using namespace RecordBinding;
    BindObject(json, "ChannelParams",
               {{"OnAppleSignup", [&](const Json& v) { params.OnAppleSignup = Flag(v, "ChannelParams.OnAppleSignup"); }},
                {"AppleSignupVersion", [&](const Json& v) {
                     // Reset before the type check, so JSON null leaves the list absent, whereas
                     // an empty array gives a list that is present but empty.
                     params.AppleSignupVersion.reset();
                     if (v.is_null()) return;
                     if (!v.is_array()) Mismatch("ChannelParams.AppleSignupVersion", "a list", v);
                     auto& versions = params.AppleSignupVersion.emplace();
                     for (const auto& element : v) versions.push_back(Text(element, "ChannelParams.AppleSignupVersion"));
                 }}});
}

}  // namespace Ostrin::RunTime::Boot
