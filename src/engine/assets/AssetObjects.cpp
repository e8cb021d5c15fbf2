/*
 * Builds asset objects from raw content: DecodeAsset picks the class by kind, and the base class
 * derives the short name from the location.
 */
#include "engine/assets/AssetObjects.h"

namespace engine::assets {
namespace {
// "ui/main.view.json" gives "main.view"; a leading dot is no extension, so "ui/.config" gives
// ".config".
std::string NameOf(std::string_view location) {
    const auto slash = location.find_last_of('/');
    auto file = slash == std::string_view::npos ? location : location.substr(slash + 1);
    const auto dot = file.find_last_of('.');
    return std::string(dot == std::string_view::npos || dot == 0 ? file : file.substr(0, dot));
}
}  // namespace

// NameOf reads location_, not the moved-from parameter, which works because location_ is declared
// before name_.
AssetObject::AssetObject(std::string location) : location_(std::move(location)), name_(NameOf(location_)) {}

TextAsset::TextAsset(std::string location, std::span<const std::uint8_t> content)
    : AssetObject(std::move(location)), content_(content.begin(), content.end()) {}

TemplateAsset::TemplateAsset(std::string location, Template value)
    : AssetObject(std::move(location)), template_(std::move(value)) {}

std::shared_ptr<AssetObject> DecodeAsset(std::string_view location, AssetKind kind, std::span<const std::uint8_t> content) {
    if (kind == AssetKind::Template) {
        return std::make_shared<TemplateAsset>(std::string(location), Template::Parse(content, std::string(location)));
    }
    // Any kind other than Template ends up here as plain bytes.
    return std::make_shared<TextAsset>(std::string(location), content);
}

}  // namespace engine::assets
