#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace engine {

// A value of a console option.
using DebugOptionValue = std::variant<bool, int, double, std::string>;

// How the console shows an option: its group, its label, the limits of its number control.
struct DebugOptionAnnotations {
    std::string category;     // "" for the default group
    std::string displayName;  // "" to show the member's name
    std::optional<std::pair<double, double>> numberRange;
};

// One entry of the options panel: a property (read and written) or an action (a button).
struct DebugOptionInfo {
    std::string name;
    DebugOptionAnnotations annotations;
    bool isAction = false;
};

// The members an options container shows, with their annotations. A container type
// describes itself with a static Describe(Container&, DebugOptionsBuilder&).
class DebugOptionsBuilder {
public:
    // A property of type bool, int, double or std::string, read and written through get and set.
    template <class Value, class Get, class Set>
    DebugOptionsBuilder& Property(std::string name, Get get, Set set, DebugOptionAnnotations annotations = {}) {
        static_assert(std::is_constructible_v<DebugOptionValue, Value>);
        Option option{{std::move(name), std::move(annotations), false}};
        option.get = [get] { return DebugOptionValue(Value(get())); };
        option.set = [set](const DebugOptionValue& value) { set(std::get<Value>(value)); };
        option.kind = DebugOptionValue(Value{}).index();
        options_.push_back(std::move(option));
        return *this;
    }
    DebugOptionsBuilder& Action(std::string name, std::function<void()> invoke, DebugOptionAnnotations annotations = {}) {
        Option option{{std::move(name), std::move(annotations), true}};
        option.invoke = std::move(invoke);
        options_.push_back(std::move(option));
        return *this;
    }

private:
    friend class DebugConsole;
    struct Option {
        DebugOptionInfo info;
        std::size_t kind = 0;  // index of the property's type in DebugOptionValue
        std::function<DebugOptionValue()> get;
        std::function<void(const DebugOptionValue&)> set;
        std::function<void()> invoke;
    };
    std::vector<Option> options_;
};

// The in-game debug console (host emulation): an options panel built from the members of
// one options container. The container is made and registered once a scene has loaded
// (the first one, in a game); the player, or a test, lists, reads and sets its options.
// Number controls keep values within their annotated range. Main thread only.
class DebugConsole {
public:
    static DebugConsole& Instance();

    // The game's options container type.
    template <class Container>
    void UseOptionsContainer() {
        makeContainer_ = [](DebugOptionsBuilder& options) {
            auto container = std::make_shared<Container>();
            Container::Describe(*container, options);
            return std::shared_ptr<void>(container);
        };
    }
    // Forgets the container; the next scene load makes a new one.
    void Reset();

    bool hasOptions() const { return container_ != nullptr; }
    std::vector<DebugOptionInfo> Options() const;
    // Throw std::invalid_argument for an unknown option or a value of another type.
    DebugOptionValue Get(std::string_view name) const;
    void Set(std::string_view name, DebugOptionValue value);
    void Invoke(std::string_view name);

private:
    DebugConsole();
    void OnSceneLoaded();
    const DebugOptionsBuilder::Option& Find(std::string_view name, bool action) const;

    std::function<std::shared_ptr<void>(DebugOptionsBuilder&)> makeContainer_;
    std::shared_ptr<void> container_;
    DebugOptionsBuilder options_;
};

}  // namespace engine
