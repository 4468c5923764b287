#pragma once

#include "core/providers/provider_container.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>

namespace vesk {

// A stream of events that keeps no history: a listener hears what is
// published while it listens, nothing before. Closing ends it for good.
template<class T>
class Broadcast
{
public:
    using Listener = std::function<void(const T &)>;

    Broadcast() = default;
    Broadcast(const Broadcast &) = delete;
    Broadcast &operator=(const Broadcast &) = delete;

    // A closed stream takes no listeners: the subscription returned is inert.
    Subscription listen(Listener fn)
    {
        if (m_closed)
            return {};
        const auto id = m_nextId++;
        m_listeners.emplace(id, std::move(fn));
        return Subscription(m_life, [this, id] { m_listeners.erase(id); });
    }

    void publish(const T &item)
    {
        if (m_closed)
            return;
        // A listener may cancel itself or others, or add listeners, while
        // it is being told: those added now hear only the next item.
        const auto listeners = m_listeners;
        for (const auto &[id, fn] : listeners) {
            if (m_listeners.count(id))
                fn(item);
        }
    }

    void close()
    {
        m_closed = true;
        m_listeners.clear();
    }

    bool isClosed() const { return m_closed; }
    bool hasListeners() const { return !m_listeners.empty(); }

private:
    std::map<std::uint64_t, Listener> m_listeners;
    std::uint64_t m_nextId = 0;
    bool m_closed = false;
    std::shared_ptr<int> m_life = std::make_shared<int>(0);
};

} // namespace vesk
