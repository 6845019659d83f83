#pragma once

#include <QByteArray>
#include <QPainterPath>
#include <QRectF>
#include <QStringView>

namespace ostrel {

// A reader for the small subset of SVG the application's icons use: path data with the commands
// M L H V C S Q T Z (absolute and relative) and a file of <path d="…"/> elements under one viewBox.
// Whatever it does not understand yields an empty result, never a partly drawn shape.
namespace SvgPath {

// The shape of path data `d`, filled by the nonzero rule; empty when `d` is empty or malformed
// (unknown command such as an arc, missing or truncated number, data before the first moveto).
QPainterPath parse(QStringView d);

struct IconShape {
    QRectF viewBox; // the coordinate system of `path`
    QPainterPath path; // all <path> elements of the file, in viewBox coordinates
    bool isNull() const { return viewBox.isEmpty() || path.isEmpty(); }
};

// Reads an SVG icon file: the root's viewBox and the union of its <path> elements. Null when the file is
// not such an icon (no viewBox, no path, other shape elements, malformed path data).
IconShape readIcon(const QByteArray& svg);

// Maps the viewBox into `target`, keeping its aspect ratio and centring it (SVG's default "meet").
QTransform viewBoxTransform(const QRectF& viewBox, const QRectF& target);

} // namespace SvgPath

} // namespace ostrel
