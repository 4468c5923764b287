/*
 * Adds typed values to the untyped cells and defines the provider objects that create them. A new
 * value goes through ValueNode::setValue(), which tells listeners and then invalidates the cells
 * that watch this one. Asynchronous cells store an AsyncValue the same way: build() puts them into
 * loading and starts work whose result is accepted only if generation, epoch and life token still
 * match. Notifier cells create their object on the first build, keep it across rebuilds and hand
 * it a fresh Ref each time. Nodes hold a reference to their provider, so providers must outlive
 * the container.
 */
#pragma once

// The kinds of state cell. See provider_container.h for the model.

#include "provider_container.h"

#include <QCoro/QCoroTask>

#include <map>
#include <optional>

namespace vesk {

// ----- typed value storage shared by every kind -----

template<class T>
class ValueNode : public CellNode
{
public:
    using Value = T;
    using Listener = std::function<void(const T *previous, const T &next)>;

    using CellNode::CellNode;

    // Needs a completed first setValue(). The container calls ensureFresh() before handing out a
    // value; asynchronous cells already satisfy this while loading, because the loading state is
    // itself a stored value.
    const T &value() const
    {
        if (!m_value)
            throw std::logic_error("cell read before it was computed: " + name().toStdString());
        return *m_value;
    }

    // Ids only grow and the map is ordered by them, so listeners are called in the order they were
    // added. The immediate call passes a null previous value. The returned Subscription must be
    // kept, as dropping it removes the listener again.
    Subscription addListener(Listener fn, bool fireImmediately)
    {
        const auto id = m_nextListenerId++;
        m_listeners.emplace(id, fn);
        if (fireImmediately && m_value)
            fn(nullptr, *m_value);
        return Subscription(lifeToken(), [this, id] { m_listeners.erase(id); });
    }

protected:
    bool hasListeners() const override { return !m_listeners.empty(); }

    void setValue(T next)
    {
        // For a type with ==, storing an equal value stops here: 5 over 5 tells nobody, while 5 to
        // 6 calls listeners with (5, 6). A type without == counts as changed on each store.
        if constexpr (requires(const T &a) { a == a; }) {
            if (m_value && *m_value == next)
                return;
        }
        std::optional<T> previous = std::move(m_value);
        m_value = std::move(next);
        if (!previous)
            return; // first value: nobody can have listened to a change yet
        // A listener may add or remove listeners while it runs, which would break iteration over
        // the live map. The loop walks a copy and looks up each id again, so one removed by an
        // earlier listener is skipped and one added now waits for the next change.
        const auto listeners = m_listeners;
        for (const auto &[id, fn] : listeners) {
            if (m_listeners.count(id))
                fn(&*previous, *m_value);
        }
        propagateChange();
    }

    bool hasValue() const { return m_value.has_value(); }

private:
    std::optional<T> m_value;
    std::map<std::uint64_t, Listener> m_listeners;
    std::uint64_t m_nextListenerId = 0;
};

// ----- Provider<T>: a plain computed value -----

template<class T>
class ComputedNode : public ValueNode<T>
{
public:
    using Create = std::function<T(Ref)>;
    ComputedNode(ProviderContainer &c, const ProviderBase &p, Create create)
        : ValueNode<T>(c, p), m_create(std::move(create))
    {
    }

protected:
    // A rebuild that gives an equal value ends in setValue() without reaching the dependents, so a
    // chain of computed cells stops recomputing where nothing differs.
    void build() override { this->setValue(m_create(this->makeRef())); }

private:
    Create m_create;
};

template<class T>
class Provider : public ProviderBase
{
public:
    using Value = T;
    using Node = ComputedNode<T>;
    using Create = typename Node::Create;

    Provider(QString name, Create create) : ProviderBase(std::move(name)), m_create(std::move(create)) { }

    std::unique_ptr<CellNode> createNode(ProviderContainer &c) const override
    {
        return std::make_unique<Node>(c, *this, m_create);
    }
    // The replacement node is still built with *this, so it keeps this provider's name and is
    // found under the same key. The lambda holds a raw pointer to the provider, which must live
    // until the cell is created.
    Override overrideWith(Create create) const
    {
        return {this, [this, create](ProviderContainer &c) { return std::make_unique<Node>(c, *this, create); }};
    }
    Override overrideWithValue(T value) const
    {
        return overrideWith([value](Ref) { return value; });
    }

private:
    Create m_create;
};

// ----- StateProvider<T>: settable, with a computed initial value -----

template<class T>
class StateNode : public ComputedNode<T>
{
public:
    using ComputedNode<T>::ComputedNode;
    // Changes the value without a new generation, so Refs of the current computation stay mounted.
    // The next rebuild runs the create function again and replaces what was set here.
    void set(T value) { this->setValue(std::move(value)); }
};

template<class T>
class StateProvider : public ProviderBase
{
public:
    using Value = T;
    using Node = StateNode<T>;
    using Create = typename Node::Create;

    StateProvider(QString name, Create initial) : ProviderBase(std::move(name)), m_initial(std::move(initial)) { }

    std::unique_ptr<CellNode> createNode(ProviderContainer &c) const override
    {
        return std::make_unique<Node>(c, *this, m_initial);
    }
    // Replaces the initial value only; the cell is still a StateNode and can be set afterwards.
    Override overrideWithValue(T value) const
    {
        return {this, [this, value](ProviderContainer &c) {
                    return std::make_unique<Node>(c, *this, [value](Ref) { return value; });
                }};
    }

private:
    Create m_initial;
};

// ----- asynchronous cells -----

// Holds an AsyncValue<T>, runs computations and lets callers await the result.
template<class T>
class AsyncNode : public ValueNode<AsyncValue<T>>
{
public:
    using ValueNode<AsyncValue<T>>::ValueNode;

    // The settled value, or the settled error rethrown.
    QCoro::Task<T> future()
    {
        // Taken before suspending, because the node may be destroyed while the caller waits. After
        // resuming, the token is checked before `this` is touched again.
        auto life = this->lifeToken();
        // A loop and not a single test: a waiter resumed earlier in the same round may have
        // invalidated the cell, which is then loading again when this one runs.
        while (this->value().isLoading()) {
            co_await Settled {this};
            if (life.expired())
                throw CellDisposedError(QStringLiteral("async cell"));
        }
        co_return this->value().requireValue();
    }

    // Waiters are resumed even if setValue() dropped an equal value, since they wait for the cell
    // to settle and not for a change. The value is read again after setValue() because a listener
    // may have put the cell back into loading.
    void setAsync(AsyncValue<T> value)
    {
        this->setValue(std::move(value));
        if (!this->value().isLoading())
            resumeWaiters();
    }

protected:
    // Carries the last good value into a loading or error state, so readers can go on showing it.
    // It is empty before the first value.
    std::optional<T> previousValue() const { return this->hasValue() ? this->value().value() : std::nullopt; }

    void beginLoading() { setAsync(AsyncValue<T>::loading(previousValue())); }

    // Runs one computation; its result counts only while it is the newest
    // and nobody has set the value by hand since it started.
    void start(QCoro::Task<T> task) { run(std::move(task), this->generation(), m_epoch, this->lifeToken()); }

public:
    // A value set by hand wins over a computation still running.
    void supersede() { ++m_epoch; }

protected:
private:
    // Suspends without testing anything, as future() has just seen the loading state. With one
    // thread, nothing can settle the cell between that test and the push.
    struct Settled
    {
        AsyncNode *node;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> h) { node->m_waiters.push_back(h); }
        void await_resume() const noexcept { }
    };

    // generation, epoch and life are copies taken when the work started, so they can be compared
    // with the node's present state after the await.
    QCoro::Task<> run(QCoro::Task<T> task, std::uint64_t generation, std::uint64_t epoch, std::weak_ptr<void> life)
    {
        // Result and failure are both kept until after the try block, so that an outdated
        // computation is dropped in the same way whether it succeeded or threw.
        std::optional<T> result;
        std::exception_ptr failure;
        try {
            result = co_await std::move(task);
        } catch (...) {
            failure = std::current_exception();
        }
        // The life token comes first, because the other two tests read members of a node that may
        // be gone. Work started in generation 3 is dropped once the cell is in generation 4; work
        // started at epoch 0 is dropped after a manual set has raised the epoch to 1.
        if (life.expired() || generation != this->generation() || epoch != m_epoch)
            co_return;
        if (failure)
            setAsync(AsyncValue<T>::error(failure, previousValue()));
        else
            setAsync(AsyncValue<T>::data(std::move(*result)));
    }

    void resumeWaiters()
    {
        // The list is emptied before anybody is resumed: a resumed coroutine may call future()
        // again and append to m_waiters, which would invalidate an iteration over it.
        auto waiters = std::move(m_waiters);
        m_waiters.clear();
        for (auto h : waiters)
            h.resume();
    }

    // Coroutines suspended in future(); they are left suspended if the
    // container ends first (the container lives as long as the process).
    std::vector<std::coroutine_handle<>> m_waiters;
    // Counts manual sets. It is separate from the generation because a manual set must outdate the
    // running work without making the cell's Refs unmounted.
    std::uint64_t m_epoch = 0;
};

template<class T>
class FutureNode : public AsyncNode<T>
{
public:
    using Create = std::function<QCoro::Task<T>(Ref)>;
    FutureNode(ProviderContainer &c, const ProviderBase &p, Create create)
        : AsyncNode<T>(c, p), m_create(std::move(create))
    {
    }

protected:
    void build() override
    {
        // Loading has to come first. A QCoro task runs eagerly up to its first suspension and may
        // even finish inside start(), and a later beginLoading() would then hide the finished
        // result.
        this->beginLoading();
        this->start(m_create(this->makeRef()));
    }

private:
    Create m_create;
};

template<class T>
class FutureProvider : public ProviderBase
{
public:
    using Value = AsyncValue<T>;
    using Node = FutureNode<T>;
    using Create = typename Node::Create;

    FutureProvider(QString name, Create create) : ProviderBase(std::move(name)), m_create(std::move(create)) { }

    std::unique_ptr<CellNode> createNode(ProviderContainer &c) const override
    {
        return std::make_unique<Node>(c, *this, m_create);
    }
    Override overrideWith(Create create) const
    {
        return {this, [this, create](ProviderContainer &c) { return std::make_unique<Node>(c, *this, create); }};
    }
    Override overrideWithValue(T value) const
    {
        // The coroutine never suspends, so the cell passes from loading to data within build().
        return overrideWith([value](Ref) -> QCoro::Task<T> { co_return value; });
    }

private:
    Create m_create;
};

// ----- StreamProvider<T> -----

// Feeds a stream cell; items from an outdated computation are dropped.
template<class T>
class StreamSink
{
public:
    StreamSink(AsyncNode<T> *node, std::uint64_t generation)
        : m_node(node), m_generation(generation), m_life(node->lifeToken())
    {
    }
    // Ignored once the cell has been rebuilt or destroyed, so a producer may hold its sink longer
    // than the computation that received it.
    void add(T item) const
    {
        if (current())
            m_node->setAsync(AsyncValue<T>::data(std::move(item)));
    }
    void addError(std::exception_ptr error) const
    {
        // The last item stays available beside the error.
        if (current())
            m_node->setAsync(AsyncValue<T>::error(error, m_node->value().value()));
    }
    // m_node is a raw pointer, so the life token is tested before the generation is read through
    // it.
    bool current() const { return !m_life.expired() && m_node->generation() == m_generation; }

private:
    AsyncNode<T> *m_node;
    std::uint64_t m_generation;
    std::weak_ptr<void> m_life;
};

template<class T>
class StreamNode : public AsyncNode<T>
{
public:
    using Create = std::function<void(Ref, StreamSink<T>)>;
    StreamNode(ProviderContainer &c, const ProviderBase &p, Create create)
        : AsyncNode<T>(c, p), m_create(std::move(create))
    {
    }

protected:
    void build() override
    {
        // The create function may add its first item right away; entering the loading state
        // afterwards would overwrite that item.
        this->beginLoading();
        m_create(this->makeRef(), StreamSink<T>(this, this->generation()));
    }

private:
    Create m_create;
};

template<class T>
class StreamProvider : public ProviderBase
{
public:
    using Value = AsyncValue<T>;
    using Node = StreamNode<T>;
    using Create = typename Node::Create;

    StreamProvider(QString name, Create create) : ProviderBase(std::move(name)), m_create(std::move(create)) { }

    std::unique_ptr<CellNode> createNode(ProviderContainer &c) const override
    {
        return std::make_unique<Node>(c, *this, m_create);
    }
    Override overrideWith(Create create) const
    {
        return {this, [this, create](ProviderContainer &c) { return std::make_unique<Node>(c, *this, create); }};
    }

private:
    Create m_create;
};

// ----- notifiers: objects that own a cell's value and change it -----

// Base of a notifier whose value is a plain T. build() gives the value
// whenever the cell is computed (first read, and after a watched cell
// changed); methods change it with setState().
template<class T>
class Notifier
{
public:
    using State = T;
    virtual ~Notifier() = default;
    virtual T build(Ref ref) = 0;

    // Usable only after the cell has a value. The node pointer is set after construction, so a
    // constructor must not call state() or ref(), and during the very first build() state() throws
    // because nothing is stored yet.
    const T &state() const { return m_node->value(); }
    Ref ref() const { return *m_ref; }

protected:
    void setState(T value) { m_node->set(std::move(value)); }

private:
    template<class>
    friend class NotifierNode;
    StateNode<T> *m_node = nullptr;
    std::optional<Ref> m_ref;
};

template<class N>
class NotifierNode : public StateNode<typename N::State>
{
public:
    using T = typename N::State;
    using Factory = std::function<std::unique_ptr<N>()>;

    // The base receives a function that captures this before m_factory is initialised. That works
    // because the function is not called until build(), after construction has ended.
    NotifierNode(ProviderContainer &c, const ProviderBase &p, Factory factory)
        : StateNode<T>(c, p, [this](Ref ref) { return buildWith(ref); }), m_factory(std::move(factory))
    {
    }
    // The object exists only after the first build, so callers go through the container's
    // notifier(), which runs ensureFresh() first.
    N &notifier() { return *m_notifier; }

private:
    T buildWith(Ref ref)
    {
        // The object is made once and reused, so its own members survive rebuilds. A notifier that
        // keeps per-computation data has to reset it in build().
        if (!m_notifier) {
            m_notifier = m_factory();
            m_notifier->m_node = this;
        }
        // Replaced on each build because a Ref is bound to one generation; the old one would
        // report mounted() as false from here on.
        m_notifier->m_ref = ref;
        return m_notifier->build(ref);
    }

    Factory m_factory;
    std::unique_ptr<N> m_notifier;
};

template<class N>
class NotifierProvider : public ProviderBase
{
public:
    using Value = typename N::State;
    using Node = NotifierNode<N>;
    using Factory = typename Node::Factory;

    explicit NotifierProvider(
        QString name, Factory factory = [] { return std::make_unique<N>(); })
        : ProviderBase(std::move(name)), m_factory(std::move(factory))
    {
    }
    std::unique_ptr<CellNode> createNode(ProviderContainer &c) const override
    {
        return std::make_unique<Node>(c, *this, m_factory);
    }
    Override overrideWith(Factory factory) const
    {
        return {this, [this, factory](ProviderContainer &c) { return std::make_unique<Node>(c, *this, factory); }};
    }

private:
    Factory m_factory;
};

// Base of a notifier whose value is an AsyncValue<T>.
template<class T>
class AsyncNotifier
{
public:
    using State = T;
    virtual ~AsyncNotifier() = default;
    virtual QCoro::Task<T> build(Ref ref) = 0;

    const AsyncValue<T> &state() const { return m_node->value(); }
    Ref ref() const { return *m_ref; }
    QCoro::Task<T> future() { return m_node->future(); }

protected:
    void setState(AsyncValue<T> value)
    {
        // The epoch goes up before the value is stored, so work already running is outdated by the
        // time listeners and waiters react. Without it, a slow build() could finish later and
        // overwrite the value set here.
        m_node->supersede();
        m_node->setAsync(std::move(value));
    }

private:
    template<class>
    friend class AsyncNotifierNode;
    AsyncNode<T> *m_node = nullptr;
    std::optional<Ref> m_ref;
};

template<class N>
class AsyncNotifierNode : public AsyncNode<typename N::State>
{
public:
    using T = typename N::State;
    using Factory = std::function<std::unique_ptr<N>()>;

    AsyncNotifierNode(ProviderContainer &c, const ProviderBase &p, Factory factory)
        : AsyncNode<T>(c, p), m_factory(std::move(factory))
    {
    }
    N &notifier() { return *m_notifier; }

protected:
    void build() override
    {
        if (!m_notifier) {
            m_notifier = m_factory();
            m_notifier->m_node = this;
        }
        Ref ref = this->makeRef();
        // Stored before beginLoading(), whose listeners may call into the notifier and use ref().
        // Since loading is stored before build() runs, state() can be read even during the first
        // build, unlike in a plain Notifier.
        m_notifier->m_ref = ref;
        this->beginLoading();
        this->start(m_notifier->build(ref));
    }

private:
    Factory m_factory;
    std::unique_ptr<N> m_notifier;
};

template<class N>
class AsyncNotifierProvider : public ProviderBase
{
public:
    using Value = AsyncValue<typename N::State>;
    using Node = AsyncNotifierNode<N>;
    using Factory = typename Node::Factory;

    explicit AsyncNotifierProvider(
        QString name, Factory factory = [] { return std::make_unique<N>(); })
        : ProviderBase(std::move(name)), m_factory(std::move(factory))
    {
    }
    std::unique_ptr<CellNode> createNode(ProviderContainer &c) const override
    {
        return std::make_unique<Node>(c, *this, m_factory);
    }
    Override overrideWith(Factory factory) const
    {
        return {this, [this, factory](ProviderContainer &c) { return std::make_unique<Node>(c, *this, factory); }};
    }

private:
    Factory m_factory;
};

// ----- families: one cell per argument -----

// family(arg) gives the provider of that argument's cell; the same argument
// always gives the same provider, so it names the same cell.
template<class P, class Arg>
class ProviderFamily
{
public:
    using Make = std::function<std::unique_ptr<P>(const Arg &)>;
    explicit ProviderFamily(Make make) : m_make(std::move(make)) { }

    // Creates the provider on first use of an argument and keeps it. Cells are keyed by provider
    // address, so that address must not change: each provider sits behind its own unique_ptr. Arg
    // needs an ordering for the map, and the family must outlive containers that hold its cells.
    const P &operator()(const Arg &arg) const
    {
        auto it = m_members.find(arg);
        if (it == m_members.end())
            it = m_members.emplace(arg, m_make(arg)).first;
        return *it->second;
    }

private:
    Make m_make;
    mutable std::map<Arg, std::unique_ptr<P>> m_members;
};

} // namespace vesk
