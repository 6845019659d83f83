/*
 * Keeps a stack of pages on a QStackedWidget, each wrapped in a Route whose result completes when
 * the page is popped, replaced or the navigator is destroyed, so whoever awaits push() gets the
 * value it was closed with. One app-wide RouteObserver keeps (route, subscriber) pairs and tells
 * RouteAware subscribers when their route is covered, popped or uncovered; routes that leave the
 * stack are dropped from it. Transitions are only visual: a fade or slide on push and a sliding
 * snapshot on pop.
 */
#include "widgets/navigator.h"

#include <QEasingCurve>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPropertyAnimation>
#include <algorithm>

namespace ostrel {

RouteObserver& appRouteObserver()
{
    // Function-local static: one observer for the whole app, built on first use.
    static RouteObserver observer;
    return observer;
}

RouteAware::~RouteAware()
{
    // Unsubscribing here keeps the observer from holding a dangling pointer to a destroyed
    // subscriber.
    appRouteObserver().unsubscribe(this);
}

void RouteObserver::subscribe(RouteAware* subscriber, const Route* route)
{
    // A null subscriber or route is ignored, and so is a pair already held, so didPush reaches
    // each pair once, at the moment of subscribing.
    if (!subscriber || !route) return;
    for (const auto& [r, s] : m_subscribers)
        if (r == route && s == subscriber) return;
    m_subscribers.emplace_back(route, subscriber);
    subscriber->didPush();
}

void RouteObserver::unsubscribe(RouteAware* subscriber)
{
    std::erase_if(m_subscribers, [subscriber](const auto& entry) { return entry.second == subscriber; });
}

template <typename F>
void RouteObserver::each(const Route* route, F&& f)
{
    // Copy: a subscriber may unsubscribe while it is told.
    const auto snapshot = m_subscribers;
    for (const auto& [r, s] : snapshot)
        if (r == route) f(s);
}

void RouteObserver::didPush(const Route* /*route*/, const Route* previous)
{
    // Only the route beneath is told; subscribers of the new route hear of it when they subscribe.
    if (previous) each(previous, [](RouteAware* s) { s->didPushNext(); });
}

void RouteObserver::didPop(const Route* route, const Route* previous)
{
    each(route, [](RouteAware* s) { s->didPop(); });
    if (previous) each(previous, [](RouteAware* s) { s->didPopNext(); });
    // Removal comes after the notifications so that subscribers of the popped route are still
    // there to hear didPop.
    didRemove(route);
}

void RouteObserver::didReplace(const Route* /*newRoute*/, const Route* oldRoute)
{
    // Subscribers of a replaced route get no didPop; they are simply dropped.
    didRemove(oldRoute);
}

void RouteObserver::didRemove(const Route* route)
{
    std::erase_if(m_subscribers, [route](const auto& entry) { return entry.first == route; });
}

Navigator::Navigator(QWidget* parent) : QStackedWidget(parent)
{}

Navigator::~Navigator()
{
    // Top down, each awaiting result completes with a null QVariant so no awaiter is left hanging;
    // the pages stay children of the stack and go with it.
    while (!m_routes.empty()) {
        auto route = std::move(m_routes.back());
        m_routes.pop_back();
        appRouteObserver().didRemove(route.get());
        route->m_result.complete(QVariant());
    }
}

Navigator* Navigator::of(const QWidget* widget)
{
    // The walk starts at the parent, so a Navigator passed in finds only one that encloses it.
    for (QWidget* w = widget ? widget->parentWidget() : nullptr; w; w = w->parentWidget())
        if (auto* nav = qobject_cast<Navigator*>(w)) return nav;
    return nullptr;
}

const Route* Navigator::routeOf(const QWidget* page) const
{
    for (const auto& r : m_routes)
        if (r->page() == page) return r.get();
    return nullptr;
}

QWidget* Navigator::currentPage() const
{
    return m_routes.empty() ? nullptr : m_routes.back()->page();
}

bool Navigator::pushPage(const QWidget* from, QWidget* page, RouteTransition transition)
{
    Navigator* nav = of(from);
    if (!nav) {
        // With no navigator nothing would own the page, so it is deleted here.
        delete page;
        return false;
    }
    Async::runDetached(
        [](QCoro::Task<QVariant> t) -> QCoro::Task<> { co_await std::move(t); }(nav->push(page, transition)));
    return true;
}

void Navigator::animateIn(QWidget* page, RouteTransition transition)
{
    // Pages appear at once when nobody can see them (start-up, tests): the animation is only a look.
    if (transition == RouteTransition::None || !isVisible() || size().isEmpty()) return;
    if (transition == RouteTransition::Default) {
        auto* effect = new QGraphicsOpacityEffect(page);
        effect->setOpacity(0.0);
        page->setGraphicsEffect(effect);
        auto* fade = new QPropertyAnimation(effect, "opacity", page);
        fade->setDuration(80);
        fade->setEasingCurve(QEasingCurve::OutCubic);
        fade->setStartValue(0.0);
        fade->setEndValue(1.0);
        QPointer<QWidget> target(page);
        connect(fade, &QPropertyAnimation::finished, page, [target]() {
            if (target) target->setGraphicsEffect(nullptr);
        });
        fade->start(QAbstractAnimation::DeleteWhenStopped);
        return;
    }
    // The page enters from the left edge, or from the right edge (x = width()) in right-to-left
    // layouts.
    const int from = layoutDirection() == Qt::RightToLeft ? width() : -width();
    auto* slide = new QPropertyAnimation(page, "pos", page);
    slide->setDuration(130);
    slide->setEasingCurve(QEasingCurve::OutCubic);
    slide->setStartValue(QPoint(from, 0));
    slide->setEndValue(QPoint(0, 0));
    slide->start(QAbstractAnimation::DeleteWhenStopped);
}

void Navigator::animateOut(QWidget* page, RouteTransition transition)
{
    // Only SlideFromLeft routes animate out; the fade has no exit.
    if (transition != RouteTransition::SlideFromLeft || !page || !isVisible() || size().isEmpty()) return;
    // The page itself goes at once; a picture of it slides away over the page below.
    auto* picture = new QLabel(this);
    picture->setAttribute(Qt::WA_TransparentForMouseEvents);
    picture->setPixmap(page->grab());
    picture->setGeometry(rect());
    picture->show();
    picture->raise();
    const int to = layoutDirection() == Qt::RightToLeft ? width() : -width();
    // The animation is parented to the picture, and the picture deletes itself when the slide
    // ends.
    auto* slide = new QPropertyAnimation(picture, "pos", picture);
    slide->setDuration(110);
    slide->setEasingCurve(QEasingCurve::InCubic);
    slide->setStartValue(QPoint(0, 0));
    slide->setEndValue(QPoint(to, 0));
    connect(slide, &QPropertyAnimation::finished, picture, &QObject::deleteLater);
    slide->start(QAbstractAnimation::DeleteWhenStopped);
}

QCoro::Task<QVariant> Navigator::push(QWidget* page, RouteTransition transition)
{
    // Taken before the push, since afterwards currentRoute() is the new route.
    const Route* previous = currentRoute();
    auto route = std::make_unique<Route>(page, transition);
    Route* raw = route.get();
    m_routes.push_back(std::move(route));
    addWidget(page);
    setCurrentWidget(page);
    animateIn(page, transition);
    appRouteObserver().didPush(raw, previous);
    emit routesChanged();
    return raw->result();
}

QCoro::Task<QVariant> Navigator::pushReplacement(QWidget* page, const QVariant& result)
{
    // With an empty stack this is a plain push with the default transition.
    if (m_routes.empty()) return push(page);
    auto old = std::move(m_routes.back());
    m_routes.pop_back();
    // The replacement gets the default transition and no entry animation.
    auto route = std::make_unique<Route>(page);
    Route* raw = route.get();
    m_routes.push_back(std::move(route));
    addWidget(page);
    setCurrentWidget(page);
    appRouteObserver().didReplace(raw, old.get());
    removeRoute(std::move(old), result);
    emit routesChanged();
    return raw->result();
}

bool Navigator::pop(const QVariant& result)
{
    // When canPop() refuses, nothing changes and false is returned.
    if (!canPop()) return false;
    auto top = std::move(m_routes.back());
    m_routes.pop_back();
    // The snapshot is grabbed before removeRoute() takes the page out of the stack.
    animateOut(top->page(), top->transition());
    const Route* previous = currentRoute();
    if (previous && previous->page()) setCurrentWidget(previous->page());
    appRouteObserver().didPop(top.get(), previous);
    removeRoute(std::move(top), result);
    emit routesChanged();
    return true;
}

void Navigator::popUntilFirst()
{
    while (canPop()) pop();
}

void Navigator::removeRoute(std::unique_ptr<Route> route, const QVariant& result)
{
    if (QWidget* page = route->page()) {
        removeWidget(page);
        // Deferred deletion lets a pop started from the page's own handler return before the page
        // is gone.
        page->deleteLater();
    }
    // The result completes last, after the page has left the stack, so an awaiter resumes with the
    // page already off screen.
    route->m_result.complete(result);
}

} // namespace ostrel
