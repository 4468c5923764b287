#pragma once

// The one way a cell reaches QML: a view type mirrors it into a property.
//
//   Q_PROPERTY(QString state READ state NOTIFY stateChanged)
//   QString state() const { return m_state; }
//   CellValue<QString> m_state {container, connectionStateProvider, this, &View::stateChanged, enumKey<...>};
//
// The property holds the converted value and the notify signal fires only
// when that value really changed; the subscription ends with the view.

#include "core/providers/provider_container.h"

#include <QMetaEnum>
#include <QString>

#include <concepts>
#include <utility>
#include <vector>

namespace vesk {

template<class T>
class CellValue
{
public:
    template<class P, class Owner, class Convert>
    CellValue(ProviderContainer &container, const P &provider, Owner *owner, void (Owner::*notify)(), Convert convert)
    {
        m_subscription = container.listen(provider, [this, owner, notify, convert](const auto *, const auto &next) {
            T value = convert(next);
            // Records without equality (a Server is told apart by id only)
            // notify on every change of the cell.
            if constexpr (std::equality_comparable<T>) {
                if (value == m_value)
                    return;
            }
            m_value = std::move(value);
            (owner->*notify)();
        });
        m_value = convert(container.read(provider));
    }

    template<class P, class Owner>
    CellValue(ProviderContainer &container, const P &provider, Owner *owner, void (Owner::*notify)())
        : CellValue(container, provider, owner, notify, [](const auto &value) { return T(value); })
    {
    }

    CellValue(const CellValue &) = delete;
    CellValue &operator=(const CellValue &) = delete;

    operator const T &() const { return m_value; }
    const T &get() const { return m_value; }

private:
    T m_value {};
    Subscription m_subscription;
};

// A view whose properties are derived from several cells at once computes
// them again when any of them changes:
//
//   m_subscriptions = watchCells(container, [this] { update(); }, stateProvider, statsProvider);
template<class Fn, class... P>
std::vector<Subscription> watchCells(ProviderContainer &container, Fn update, const P &...providers)
{
    std::vector<Subscription> subscriptions;
    subscriptions.reserve(sizeof...(P));
    (subscriptions.push_back(container.listen(providers, [update](const auto *, const auto &) { update(); })), ...);
    return subscriptions;
}

// The key of a Q_ENUM_NS value ("connected"): QML compares state by name,
// since lower-case enum keys cannot be reached as Type.key there.
template<class E>
QString enumKey(E value)
{
    return QString::fromLatin1(QMetaEnum::fromType<E>().valueToKey(static_cast<int>(value)));
}

} // namespace vesk
