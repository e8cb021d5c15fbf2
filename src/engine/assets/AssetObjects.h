#pragma once
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/assets/AssetKind.h"
#include "engine/scene/Template.h"

namespace engine::assets {

// An asset loaded from a package.
class AssetObject {
public:
    virtual ~AssetObject() = default;
    virtual AssetKind kind() const = 0;
    // The file name of its location without the extension.
    const std::string& name() const { return name_; }
    const std::string& location() const { return location_; }

protected:
    explicit AssetObject(std::string location);

private:
    std::string location_;
    std::string name_;
};

// A byte file.
class TextAsset : public AssetObject {
public:
    static constexpr AssetKind kKind = AssetKind::Bytes;
    TextAsset(std::string location, std::span<const std::uint8_t> content);
    AssetKind kind() const override { return kKind; }

    // A copy of the content on every call: callers may change it in place.
    std::vector<std::uint8_t> bytes() const { return content_; }
    std::span<const std::uint8_t> view() const { return content_; }
    std::string text() const { return {content_.begin(), content_.end()}; }

private:
    std::vector<std::uint8_t> content_;
};

// A template (prefab): a node tree to instantiate scene objects from.
class TemplateAsset : public AssetObject {
public:
    static constexpr AssetKind kKind = AssetKind::Template;
    TemplateAsset(std::string location, Template value);
    AssetKind kind() const override { return kKind; }

    const Template& value() const { return template_; }

private:
    Template template_;
};

// Decodes an asset's content; throws with the location in the message when it is damaged.
std::shared_ptr<AssetObject> DecodeAsset(std::string_view location, AssetKind kind, std::span<const std::uint8_t> content);

}  // namespace engine::assets
