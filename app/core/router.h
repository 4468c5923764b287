#pragma once

#include "core/providers/provider.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <memory>

namespace vesk {

// One row of the route table: a path, the screen that shows it (a QML file
// of the VeskVPN module, relative to the app folder; empty while the screen
// is not built) and the navigation data keys the screen reads.
struct Route
{
    QString path;
    QString screen;
    QStringList keys;
    // Keys with a value when the navigation data has none.
    QVariantMap defaults;
    // Fixed properties of the screen (the servers screen's `embedded` form).
    QVariantMap properties;
};

// Where the router is: the path asked for, the screen it shows (the
// page-not-found page for a path with no attached screen) and the
// parameters the screen takes from the navigation data.
struct RouteLocation
{
    QString path;
    QString screen;
    QVariantMap params;
    bool found = false;
    friend bool operator==(const RouteLocation &, const RouteLocation &) = default;
};

// Full-window navigation by path. go() replaces the stack, push() adds to
// it, pop() goes back. There are no redirect rules: where the client starts
// is decided by the splash screen.
class Router : public QObject
{
    Q_OBJECT
public:
    enum class Change { go, push, pop };
    Q_ENUM(Change)

    static constexpr auto kNotFoundScreen = "core/qml/PageNotFoundPage.qml";

    // The platform's default route; "/" (a normal start) or an empty path
    // starts at "/splash".
    explicit Router(const QString &platformDefaultRoute = QStringLiteral("/"));

    static const QList<Route> &routes();
    // Where a path and its navigation data lead; unknown paths lead to the
    // page-not-found page.
    static RouteLocation resolve(const QString &location, const QVariantMap &data = {});
    // What a path's screen takes from the navigation data (also for rows
    // whose screen is not attached yet).
    static QVariantMap parameters(const QString &location, const QVariantMap &data);

    void go(const QString &location, const QVariantMap &data = {});
    void push(const QString &location, const QVariantMap &data = {});
    // False when only one screen is left.
    bool pop();

    const RouteLocation &current() const { return m_stack.last(); }
    const QList<RouteLocation> &stack() const { return m_stack; }

Q_SIGNALS:
    // After every change; `location` is the new top of the stack.
    void navigated(vesk::Router::Change change, const vesk::RouteLocation &location);

private:
    QList<RouteLocation> m_stack;
};

// The one router of the process, built on first read and never rebuilt.
extern const Provider<std::shared_ptr<Router>> routerProvider;

} // namespace vesk
