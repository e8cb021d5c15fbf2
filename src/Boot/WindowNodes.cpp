/*
 * Gives boot windows their parent and their nodes, throwing where either is missing so that
 * callers can use the returned references without a null check.
 */
#include "Boot/WindowNodes.h"

#include "Boot/Booter.h"
#include "engine/scene/Template.h"

namespace Ostrin::RunTime::Boot {

engine::Transform& BootUiRoot() {
    Booter* booter = Booter::instance();
    if (!booter) throw std::runtime_error("boot windows: there is no boot driver");
    // Checked apart from the driver, so the message tells which of the two is missing.
    if (!booter->uiRoot) throw std::runtime_error("boot windows: the boot driver found no scene object 'UIRoot'");
    return *booter->uiRoot;
}

engine::GameObject& InstantiateWindow(const std::string& templateName, engine::Transform& parent) {
    auto windowTemplate = engine::Template::Load(templateName);
    if (!windowTemplate) throw std::runtime_error("boot windows: the template '" + templateName + "' is missing");
    return windowTemplate->Instantiate(&parent);
}

}  // namespace Ostrin::RunTime::Boot
