/*
 * Runs the dependency graph between cells: when one is computed, what it invalidates and when its
 * callbacks are released. A read creates the node if needed and calls ensureFresh(), and watching
 * from a computation records edges in both directions. A changed value reaches dependents through
 * propagateChange(), while invalidate() recomputes at once for an active cell and otherwise marks
 * its dependents out of date too. Generation, dirty flag and life token together tell a Ref
 * whether its computation is still current.
 */
#include "provider_container.h"

#include <exception>

namespace vesk {

// An exception_ptr cannot be inspected directly, so it is rethrown and caught here. Null gives an
// empty string.
QString describeError(const std::exception_ptr &error)
{
    if (!error)
        return {};
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

// ----- Subscription -----

Subscription::Subscription(std::weak_ptr<void> alive, std::function<void()> cancel)
    : m_alive(std::move(alive)), m_cancel(std::move(cancel))
{
}

Subscription::Subscription(Subscription &&other) noexcept
    : m_alive(std::move(other.m_alive)), m_cancel(std::move(other.m_cancel))
{
    // A moved-from std::function has an unspecified state, so it is emptied explicitly; the source
    // then counts as closed.
    other.m_cancel = nullptr;
}

Subscription &Subscription::operator=(Subscription &&other) noexcept
{
    if (this != &other) {
        close();
        m_alive = std::move(other.m_alive);
        m_cancel = std::move(other.m_cancel);
        other.m_cancel = nullptr;
    }
    return *this;
}

Subscription::~Subscription()
{
    close();
}

void Subscription::close()
{
    // The cancel function may hold a raw pointer to its node, as the one from addListener() does,
    // so it must not run once the life token has expired. A second close() does nothing.
    if (m_cancel && !m_alive.expired())
        m_cancel();
    m_cancel = nullptr;
    m_alive.reset();
}

bool Subscription::isActive() const
{
    return m_cancel && !m_alive.expired();
}

CellDisposedError::CellDisposedError(const QString &name)
    : std::logic_error("cell used after its container ended: " + name.toStdString())
{
}

// ----- CellNode -----

CellNode::CellNode(ProviderContainer &container, const ProviderBase &provider)
    : m_container(container), m_provider(provider)
{
}

CellNode::~CellNode() = default;

QString CellNode::name() const
{
    return m_provider.name();
}

void CellNode::ensureFresh()
{
    if (!m_dirty)
        return;
    if (m_building)
        throw std::logic_error("cells depend on each other in a cycle: " + name().toStdString());
    // The old computation is taken down before the new one starts. Dropping its edges lets build()
    // record only what it watches this time.
    runDisposers();
    clearDependencies();
    // Cleared, and the generation raised, before build(): a Ref counts as mounted only with a
    // clean cell and a matching generation, and an unmounted watch() would record no dependency.
    m_dirty = false;
    m_building = true;
    ++m_generation;
    try {
        build();
    } catch (...) {
        m_building = false;
        // A failed build leaves the cell dirty, so the next read tries again.
        m_dirty = true;
        throw;
    }
    m_building = false;
}

void CellNode::invalidate()
{
    if (m_container.disposing() || m_dirty)
        return;
    m_dirty = true;
    runDisposers();
    // If B watches A and B has a listener, A is recomputed now and B follows only if A's value
    // differs. With no listener anywhere, both are just marked dirty and nothing is computed.
    if (isActive()) {
        ensureFresh();
        return;
    }
    // Nobody looks now: everything computed from this cell is out of date
    // too and is computed again when next read.
    const auto dependents = m_dependents;
    for (CellNode *dependent : dependents)
        dependent->invalidate();
}

void CellNode::propagateChange()
{
    // A dependent that recomputes drops and adds its edges in m_dependents, so the loop walks a
    // copy and skips cells that have stopped watching in the meantime.
    const auto dependents = m_dependents;
    for (CellNode *dependent : dependents) {
        if (m_dependents.count(dependent))
            dependent->invalidate();
    }
}

Ref CellNode::makeRef()
{
    return Ref(this);
}

void CellNode::addDependency(CellNode *dependency)
{
    m_dependencies.insert(dependency);
    dependency->m_dependents.insert(this);
}

void CellNode::clearDependencies()
{
    for (CellNode *dependency : m_dependencies)
        dependency->m_dependents.erase(this);
    m_dependencies.clear();
}

void CellNode::runDisposers()
{
    // Moved out first, so a callback that registers something new cannot disturb the lists being
    // worked through. Subscriptions close before the disposers run.
    auto subscriptions = std::move(m_ownedSubscriptions);
    m_ownedSubscriptions.clear();
    subscriptions.clear();
    auto disposers = std::move(m_disposers);
    m_disposers.clear();
    for (auto &fn : disposers)
        fn();
}

// Listeners further down count as well: a cell watched by a cell with a listener is active.
bool CellNode::isActive() const
{
    if (hasListeners())
        return true;
    for (const CellNode *dependent : m_dependents) {
        if (dependent->isActive())
            return true;
    }
    return false;
}

// ----- Ref -----

Ref::Ref(CellNode *node) : m_node(node), m_generation(node->generation()), m_life(node->lifeToken())
{
}

bool Ref::mounted() const
{
    // The order matters, as m_node may dangle once the token has expired.
    return !m_life.expired() && m_node->generation() == m_generation && !m_node->m_dirty;
}

// Checks life but not generation, so an outdated Ref can still read cells; it just no longer adds
// dependencies.
CellNode *Ref::live() const
{
    if (m_life.expired())
        throw CellDisposedError(QStringLiteral("(ended)"));
    return m_node;
}

ProviderContainer &Ref::container() const
{
    return live()->container();
}

void Ref::invalidateSelf() const
{
    if (mounted())
        m_node->invalidate();
}

void Ref::onDispose(std::function<void()> fn) const
{
    if (mounted())
        m_node->m_disposers.push_back(std::move(fn));
    else
        fn(); // this computation is already outdated
}

// ----- ProviderContainer -----

ProviderContainer::ProviderContainer(std::vector<Override> overrides)
{
    // Keyed by provider address. For two overrides of one provider the first stays, since
    // emplace() does not replace.
    for (auto &o : overrides)
        m_overrides.emplace(o.provider, std::move(o));
}

ProviderContainer::~ProviderContainer()
{
    // From here nodeFor() throws and invalidate() does nothing, so disposers cannot create cells
    // while the map is being walked. They run while the nodes still exist; the edges are cleared
    // before nodes are destroyed in no particular order.
    m_disposing = true;
    for (auto &[provider, node] : m_nodes)
        node->runDisposers();
    for (auto &[provider, node] : m_nodes) {
        node->m_dependencies.clear();
        node->m_dependents.clear();
    }
    m_nodes.clear();
}

CellNode &ProviderContainer::nodeFor(const ProviderBase &provider)
{
    if (m_disposing)
        throw CellDisposedError(provider.name());
    if (auto it = m_nodes.find(&provider); it != m_nodes.end())
        return *it->second;
    auto o = m_overrides.find(&provider);
    auto node = o != m_overrides.end() ? o->second.make(*this) : provider.createNode(*this);
    return *m_nodes.emplace(&provider, std::move(node)).first->second;
}

} // namespace vesk
