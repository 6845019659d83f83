#pragma once

#include "core/async.h"

#include <QPointer>
#include <QStackedWidget>
#include <QVariant>
#include <memory>
#include <vector>

namespace ostrel {

class Navigator;

// How a page comes in and goes out. Default: an 80 ms ease-out fade in, an instant close.
// SlideFromLeft: in from the leading edge in 130 ms, out the same way in 110 ms (mirrored in
// right-to-left layouts). None: both instant.
enum class RouteTransition { Default, SlideFromLeft, None };

// One page on the navigator's stack; its result completes when it is popped or removed.
class Route {
public:
    explicit Route(QWidget* page, RouteTransition transition = RouteTransition::Default)
        : m_page(page),
          m_transition(transition)
    {}
    QWidget* page() const { return m_page; }
    RouteTransition transition() const { return m_transition; }
    QCoro::Task<QVariant> result() const { return m_result.future(); }

private:
    friend class Navigator;
    QPointer<QWidget> m_page;
    RouteTransition m_transition;
    Async::Completer<QVariant> m_result;
};

// A screen that wants to know when another route covers it or goes away again.
class RouteAware {
public:
    // Leaves the application-wide observer, so it never calls a destroyed screen.
    virtual ~RouteAware();
    virtual void didPush() {}
    virtual void didPop() {}
    virtual void didPushNext() {} // covered by a new route
    virtual void didPopNext() {} // the route above it went away
};

// The one application-wide route observer: keeps, per route, the screens subscribed to it.
class RouteObserver {
public:
    void subscribe(RouteAware* subscriber, const Route* route);
    void unsubscribe(RouteAware* subscriber);

    // Called by the navigator.
    void didPush(const Route* route, const Route* previous);
    void didPop(const Route* route, const Route* previous);
    void didReplace(const Route* newRoute, const Route* oldRoute);
    void didRemove(const Route* route);

private:
    std::vector<std::pair<const Route*, RouteAware*>> m_subscribers;
    template <typename F>
    void each(const Route* route, F&& f);
};

RouteObserver& appRouteObserver();

// A stack of full pages with awaitable results, as screens push and pop each other.
class Navigator : public QStackedWidget {
    Q_OBJECT
public:
    explicit Navigator(QWidget* parent = nullptr);
    ~Navigator() override;

    // The navigator that shows `widget`, if any.
    static Navigator* of(const QWidget* widget);

    // Pushes a page; the task completes with the value it is popped with (null when removed).
    QCoro::Task<QVariant> push(QWidget* page, RouteTransition transition = RouteTransition::Default);
    // Pushes `page` on the navigator that shows `from`, without waiting for its result; false (and the
    // page deleted) when `from` is on no navigator.
    static bool pushPage(const QWidget* from, QWidget* page, RouteTransition transition = RouteTransition::Default);
    // Replaces the top page; the old one completes with `result`.
    QCoro::Task<QVariant> pushReplacement(QWidget* page, const QVariant& result = QVariant());
    // Pops the top page unless it is the only one; false when nothing was popped.
    bool pop(const QVariant& result = {});
    void popUntilFirst();
    bool canPop() const { return m_routes.size() > 1; }
    int depth() const { return static_cast<int>(m_routes.size()); }
    const Route* currentRoute() const { return m_routes.empty() ? nullptr : m_routes.back().get(); }
    const Route* routeOf(const QWidget* page) const;
    QWidget* currentPage() const;

signals:
    void routesChanged();

private:
    void removeRoute(std::unique_ptr<Route> route, const QVariant& result);
    void animateIn(QWidget* page, RouteTransition transition);
    void animateOut(QWidget* page, RouteTransition transition);
    std::vector<std::unique_ptr<Route>> m_routes;
};

} // namespace ostrel
