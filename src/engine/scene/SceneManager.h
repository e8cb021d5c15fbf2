#pragma once
#include <functional>
#include <string>
#include <vector>

#include "engine/core/Event.h"

namespace engine {

class GameObject;

// Scene loading. Loading a scene destroys every top-level object that is not kept
// across scene loads (Object::DontDestroyOnLoad), then builds the new scene's objects;
// their components wake once the whole scene is in place. Loading runs at once: do not
// call it from a component whose object the load destroys.
class SceneManager {
public:
    // Loads the built-in resource "Scenes/<name>": a JSON array of template nodes (see
    // Template), each instantiated at the top level. Throws when the resource is
    // missing or malformed; the current scene is then left as it was.
    static void LoadScene(const std::string& name);
    // Loads a scene whose objects populate makes (tests, tools).
    static void LoadScene(const std::string& name, const std::function<void()>& populate);

    // Raised once per run of the frame loop, before the first scene loads: start-up
    // work that must precede every scene hooks on here.
    static Event<>& beforeFirstSceneLoad();
    // Raised after each scene has loaded, with its name.
    static Event<const std::string&>& sceneLoaded();

    // Empty before the first load.
    static const std::string& activeSceneName();
    static std::vector<GameObject*> GetRootGameObjects();
};

}  // namespace engine
