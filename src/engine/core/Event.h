#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace engine {

// A list of listeners invoked in the order they were added. Listeners may add or
// remove listeners while the event is being invoked; removed ones are not called.
template <class... Args>
class Event {
public:
    using Listener = std::function<void(Args...)>;
    using ListenerId = std::uint64_t;

    ListenerId AddListener(Listener listener) {
        auto entry = std::make_shared<Entry>(Entry{nextId_, std::move(listener), true});
        entries_.push_back(entry);
        return nextId_++;
    }
    void RemoveListener(ListenerId id) {
        std::erase_if(entries_, [id](const auto& e) {
            if (e->id != id) return false;
            e->alive = false;
            return true;
        });
    }
    void RemoveAllListeners() {
        for (auto& e : entries_) e->alive = false;
        entries_.clear();
    }
    std::size_t ListenerCount() const { return entries_.size(); }

    void Invoke(Args... args) const {
        auto snapshot = entries_;
        for (auto& e : snapshot) {
            if (e->alive) e->listener(args...);
        }
    }

private:
    struct Entry {
        ListenerId id;
        Listener listener;
        bool alive;
    };
    std::vector<std::shared_ptr<Entry>> entries_;
    ListenerId nextId_ = 1;
};

}  // namespace engine
