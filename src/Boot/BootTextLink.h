#pragma once
#include <string>

#include "engine/core/Event.h"
#include "engine/scene/Component.h"
#include "engine/scene/Ref.h"
#include "engine/ui/PointerEvents.h"
#include "engine/ui/RichTextLabel.h"

namespace Ostrin::RunTime::Boot {

// Turns a click on the rich-text label of its object into the id of the link under the
// pointer, handed to every handler of onClickLink.
class BootTextLink : public engine::Component, public engine::IPointerClickHandler {
public:
    engine::Event<const std::string&> onClickLink;

    void OnPointerClick(const engine::PointerEventData& eventData) override;

protected:
    void Awake() override;

private:
    engine::Ref<engine::RichTextLabel> m_RichText;
};

}  // namespace Ostrin::RunTime::Boot
