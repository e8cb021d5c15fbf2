#include "Boot/BootTextLink.h"

#include "engine/scene/GameObject.h"

namespace Ostrin::RunTime::Boot {

void BootTextLink::Awake() { m_RichText = GetComponent<engine::RichTextLabel>(); }

void BootTextLink::OnPointerClick(const engine::PointerEventData& eventData) {
    if (!m_RichText) return;
    const int index = m_RichText->FindIntersectingLink(eventData.position, eventData.pressEventCamera);
    if (index < 0) return;
    // A handler may change the label's text: the id is copied first.
    const std::string id = m_RichText->links()[std::size_t(index)].id;
    onClickLink.Invoke(id);
}

}  // namespace Ostrin::RunTime::Boot
