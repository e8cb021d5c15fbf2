/*
 * Replaces the current scene with a new one, either read from a JSON resource or made by a
 * callback. The JSON overload parses and validates every root, then hands their instantiation to
 * the callback overload, which does the actual switch: first-load event, destruction of unkept
 * objects, population, waking, new name, loaded event.
 */
#include "engine/scene/SceneManager.h"

#include "engine/app/Resources.h"
#include "engine/scene/Scene.h"
#include "engine/scene/Template.h"

namespace engine {

void SceneManager::LoadScene(const std::string& name) {
    const std::string resource = "Scenes/" + name;
    auto text = Resources::LoadText(resource);
    if (!text) throw std::runtime_error("SceneManager::LoadScene: scene '" + name + "' not found: Resources/" + resource);
    nlohmann::json document;
    try {
        document = nlohmann::json::parse(*text);
    } catch (const nlohmann::json::exception& e) {
        throw TemplateError("scene '" + resource + "': not valid JSON: " + e.what());
    }
    if (!document.is_array()) throw TemplateError("scene '" + resource + "': expected an array of template nodes");

    // Everything is checked before the current scene goes.
    std::vector<Template> roots;
    for (const auto& node : document) roots.push_back(Template::FromJson(node, resource));
    for (const auto& root : roots) root.Validate();
    LoadScene(name, [&] {
        for (const auto& root : roots) root.Instantiate();
    });
}

void SceneManager::LoadScene(const std::string& name, const std::function<void()>& populate) {
    Scene& scene = Scene::Get();
    // Marked before the event is raised, so a handler that itself loads a scene does not raise it
    // again.
    if (!scene.firstLoadDone()) {
        scene.MarkFirstLoadDone();
        beforeFirstSceneLoad().Invoke();
    }
    scene.DestroyUnkept();
    {
        // The batch closes at the end of this block, so components wake before the name changes:
        // an Awake that reads activeSceneName still sees the previous one.
        Scene::AwakeBatch batch;
        populate();
    }
    scene.SetActiveSceneName(name);
    sceneLoaded().Invoke(name);
}

Event<>& SceneManager::beforeFirstSceneLoad() {
    static Event<> event;
    return event;
}

Event<const std::string&>& SceneManager::sceneLoaded() {
    static Event<const std::string&> event;
    return event;
}

const std::string& SceneManager::activeSceneName() { return Scene::Get().activeSceneName(); }

std::vector<GameObject*> SceneManager::GetRootGameObjects() {
    std::vector<GameObject*> roots;
    for (const auto& root : Scene::Get().roots()) {
        // An object in the middle of its destruction is still in the root list while its
        // components' code runs, so it is left out here.
        if (!root->destroying()) roots.push_back(root.get());
    }
    return roots;
}

}  // namespace engine
