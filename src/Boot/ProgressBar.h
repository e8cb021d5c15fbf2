#pragma once
#include "engine/scene/Ref.h"
#include "engine/ui/CanvasGroup.h"
#include "engine/ui/RichTextLabel.h"
#include "engine/ui/Slider.h"

namespace Ostrin::RunTime::Boot {

// The boot window's progress widgets; the window binds them, the update steps write them.
struct ProgressBar {
    engine::Ref<engine::CanvasGroup> cg;            // alpha of the whole progress block
    engine::Ref<engine::Slider> spr_bar;            // download progress, 0 to 1
    engine::Ref<engine::RichTextLabel> text_status;   // status text of the update steps
    engine::Ref<engine::RichTextLabel> text_percent;  // download percentage
    engine::Ref<engine::RichTextLabel> text_info;     // detail text: retries, sizes, speed
};

}  // namespace Ostrin::RunTime::Boot
