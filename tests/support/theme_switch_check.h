#pragma once

// Whether a page follows a theme change: built in one theme and switched, it must look as the same page
// built afresh in the new theme. A label that kept a colour taken at construction, a sheet that kept its
// panel or a control the theme never reached shows up as pixels that differ.

#include <QImage>
#include <QString>
#include <QStringList>
#include <functional>

namespace ostrel {

class UiHarness;

// Where two pictures of the same size differ by more than `tolerance` in any channel: the number of such
// pixels and the rectangle around them.
struct PictureDifference {
    int pixels = 0;
    QRect bounds;
};
PictureDifference pictureDifference(const QImage& a, const QImage& b, int tolerance = 40);

// Shows what `show` builds in the dark theme, switches to light and back, and compares each picture with
// the page shown afresh in that theme (`clear` removes what `show` built). The problems found, each
// naming the picture written for it; none when the page follows. When `show` says the page did not get
// ready (false), the check stops there: pictures of a page not shown compare nothing.
QStringList themeSwitchProblems(
    UiHarness& ui, const QString& name, const std::function<bool()>& show, const std::function<void()>& clear);

} // namespace ostrel
