#pragma once

// State cells: the one process-wide container of named, observable values.
//
// A provider is a global, immutable description of a cell: its name and how
// its value is computed. The container holds the cells themselves; a cell is
// created the first time it is read and then lives as long as the container.
//
//   extern const Provider<int> answerProvider;   // defined once in a .cpp:
//   const Provider<int> answerProvider{"answerProvider", [](Ref) { return 42; }};
//   ProviderContainer container;
//   container.read(answerProvider);                       // 42
//
// Readers can
//   - read a cell once                 container.read(p), ref.read(p)
//   - watch it from another cell       ref.watch(p): the watching cell is
//     computed again whenever p's value changes
//   - listen to its changes            container.listen(p, fn, fireImmediately)
//   - set it (StateProvider, notifiers) container.set(p, v), container.notifier(p)
//   - invalidate it                    container.invalidate(p): the value is
//     computed again on the next read, at once when somebody listens
//
// Kinds of cell (see provider.h):
//   Provider<T>               plain computed value
//   StateProvider<T>          settable value with a computed initial value
//   FutureProvider<T>         AsyncValue<T> from a coroutine
//   StreamProvider<T>         AsyncValue<T> fed by a sink, loading until the first item
//   NotifierProvider<N>       value owned by a Notifier<T> object with methods
//   AsyncNotifierProvider<N>  AsyncValue<T> owned by an AsyncNotifier<T>
//
// Asynchronous cells keep their previous value while loading again and after
// an error (AsyncValue). A rebuild started while an older computation still
// runs discards the older result.
//
// Everything runs on one thread (the UI event loop); there are no locks.

#include "async_value.h"

#include <QString>

#include <coroutine>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <unordered_map>
#include <vector>

namespace vesk {

class ProviderContainer;
class ProviderBase;
class Ref;

// A listener registration; closing it (or destroying it) stops the calls.
class Subscription
{
public:
    Subscription() = default;
    Subscription(std::weak_ptr<void> alive, std::function<void()> cancel);
    Subscription(Subscription &&other) noexcept;
    Subscription &operator=(Subscription &&other) noexcept;
    Subscription(const Subscription &) = delete;
    Subscription &operator=(const Subscription &) = delete;
    ~Subscription();

    void close();
    bool isActive() const;

private:
    std::weak_ptr<void> m_alive;
    std::function<void()> m_cancel;
};

// Thrown when a cell is used after its container is gone.
class CellDisposedError : public std::logic_error
{
public:
    explicit CellDisposedError(const QString &name);
};

// One cell of a container. Typed subclasses hold the value.
class CellNode
{
public:
    CellNode(ProviderContainer &container, const ProviderBase &provider);
    virtual ~CellNode();
    CellNode(const CellNode &) = delete;
    CellNode &operator=(const CellNode &) = delete;

    const ProviderBase &provider() const { return m_provider; }
    ProviderContainer &container() const { return m_container; }
    QString name() const;

    // Computes the value when it is missing or out of date.
    void ensureFresh();
    // Marks the value out of date; recomputes at once if anybody listens.
    void invalidate();

    std::uint64_t generation() const { return m_generation; }
    std::weak_ptr<void> lifeToken() const { return m_life; }

protected:
    // Computes the value for the current generation (calls setValue).
    virtual void build() = 0;
    virtual bool hasListeners() const = 0;
    // Called after the value changed: listeners were told, dependents follow.
    void propagateChange();
    Ref makeRef();

private:
    friend class Ref;
    friend class ProviderContainer;

    void addDependency(CellNode *dependency);
    void clearDependencies();
    void runDisposers();
    bool isActive() const;

    ProviderContainer &m_container;
    const ProviderBase &m_provider;
    std::set<CellNode *> m_dependencies;
    std::set<CellNode *> m_dependents;
    std::vector<std::function<void()>> m_disposers;
    std::vector<Subscription> m_ownedSubscriptions;
    bool m_dirty = true;
    bool m_building = false;
    std::uint64_t m_generation = 0;
    std::shared_ptr<int> m_life = std::make_shared<int>(0);
};

// Replaces how one cell is created, for tests and embedders.
struct Override
{
    const ProviderBase *provider = nullptr;
    std::function<std::unique_ptr<CellNode>(ProviderContainer &)> make;
};

class ProviderBase
{
public:
    explicit ProviderBase(QString name) : m_name(std::move(name)) { }
    virtual ~ProviderBase() = default;
    ProviderBase(const ProviderBase &) = delete;
    ProviderBase &operator=(const ProviderBase &) = delete;

    const QString &name() const { return m_name; }
    virtual std::unique_ptr<CellNode> createNode(ProviderContainer &container) const = 0;

private:
    QString m_name;
};

// Access to other cells from inside a cell's computation. Cheap to copy;
// coroutines take it by value so it outlives their suspensions.
class Ref
{
public:
    explicit Ref(CellNode *node);

    // Reads p and recomputes this cell whenever p changes.
    template<class P>
    auto watch(const P &provider) const;
    // Reads p once, without a dependency.
    template<class P>
    auto read(const P &provider) const;
    // Waits for an asynchronous cell's value (rethrowing its error) and
    // recomputes this cell whenever p changes.
    template<class P>
    auto future(const P &provider) const;
    // Calls fn on every change of p until this cell is computed again.
    template<class P, class Fn>
    void listen(const P &provider, Fn fn, bool fireImmediately = false) const;
    template<class P>
    auto &notifier(const P &provider) const;
    template<class P>
    void invalidate(const P &provider) const;
    void invalidateSelf() const;
    // Runs fn when this computation is replaced or the container ends.
    void onDispose(std::function<void()> fn) const;
    // False once the cell has been computed again or its container is gone:
    // asynchronous computations check this after each await.
    bool mounted() const;
    ProviderContainer &container() const;

private:
    CellNode *live() const;

    CellNode *m_node;
    std::uint64_t m_generation;
    std::weak_ptr<void> m_life;
};

class ProviderContainer
{
public:
    explicit ProviderContainer(std::vector<Override> overrides = {});
    ~ProviderContainer();
    ProviderContainer(const ProviderContainer &) = delete;
    ProviderContainer &operator=(const ProviderContainer &) = delete;

    template<class P>
    auto read(const P &provider)
    {
        auto &n = node(provider);
        n.ensureFresh();
        return n.value();
    }

    // fn(const Value *previous, const Value &next); previous is null on the
    // immediate call.
    template<class P, class Fn>
    Subscription listen(const P &provider, Fn fn, bool fireImmediately = false)
    {
        auto &n = node(provider);
        n.ensureFresh();
        return n.addListener(std::move(fn), fireImmediately);
    }

    template<class P, class V>
    void set(const P &provider, V &&value)
    {
        auto &n = node(provider);
        n.ensureFresh();
        n.set(std::forward<V>(value));
    }

    template<class P>
    auto &notifier(const P &provider)
    {
        auto &n = node(provider);
        n.ensureFresh();
        return n.notifier();
    }

    template<class P>
    auto future(const P &provider)
    {
        auto &n = node(provider);
        n.ensureFresh();
        return n.future();
    }

    template<class P>
    void invalidate(const P &provider)
    {
        if (auto it = m_nodes.find(&provider); it != m_nodes.end())
            it->second->invalidate();
    }

    // True when the cell has been created in this container.
    bool exists(const ProviderBase &provider) const { return m_nodes.count(&provider) > 0; }
    bool disposing() const { return m_disposing; }

    template<class P>
    typename P::Node &node(const P &provider)
    {
        return static_cast<typename P::Node &>(nodeFor(provider));
    }

private:
    CellNode &nodeFor(const ProviderBase &provider);

    std::unordered_map<const ProviderBase *, Override> m_overrides;
    std::unordered_map<const ProviderBase *, std::unique_ptr<CellNode>> m_nodes;
    bool m_disposing = false;
};

// ----- Ref templates -----

template<class P>
auto Ref::watch(const P &provider) const
{
    auto &dependency = container().node(provider);
    dependency.ensureFresh();
    if (mounted())
        m_node->addDependency(&dependency);
    return dependency.value();
}

template<class P>
auto Ref::read(const P &provider) const
{
    return container().read(provider);
}

template<class P>
auto Ref::future(const P &provider) const
{
    auto &dependency = container().node(provider);
    dependency.ensureFresh();
    if (mounted())
        m_node->addDependency(&dependency);
    return dependency.future();
}

template<class P, class Fn>
void Ref::listen(const P &provider, Fn fn, bool fireImmediately) const
{
    CellNode *self = live();
    self->m_ownedSubscriptions.push_back(container().listen(provider, std::move(fn), fireImmediately));
}

template<class P>
auto &Ref::notifier(const P &provider) const
{
    return container().notifier(provider);
}

template<class P>
void Ref::invalidate(const P &provider) const
{
    container().invalidate(provider);
}

} // namespace vesk
