/*
 * Reads the small SVG icon subset into Qt painter paths. A private Reader walks path data
 * character by character, and parse() turns each command letter and its numbers into QPainterPath
 * calls, tracking the current point, the subpath start and the last Bézier control point.
 * readIcon() streams the XML, takes the root's viewBox and adds every accepted <path> into one
 * winding-filled path. viewBoxTransform() then maps that path into a widget rectangle. At every
 * stage, anything outside the subset makes the whole result empty.
 */
#include "widgets/svg_path.h"

#include <QTransform>
#include <QXmlStreamReader>

#include <cmath>
#include <optional>

namespace ostrel {

namespace SvgPath {

namespace {

// A cursor over path data; m_pos only moves forward, and every read checks atEnd() first, so
// peek() is called only below the size.
class Reader {
public:
    explicit Reader(QStringView d) : m_d(d) {}

    void skipSpace()
    {
        while (m_pos < m_d.size() && isSpace(m_d[m_pos])) ++m_pos;
    }
    // Between two numbers: white space with at most one comma.
    void skipSeparator()
    {
        skipSpace();
        if (m_pos < m_d.size() && m_d[m_pos] == u',') {
            ++m_pos;
            skipSpace();
        }
    }
    bool atEnd() const { return m_pos >= m_d.size(); }
    QChar peek() const { return m_d[m_pos]; }
    void advance() { ++m_pos; }
    // Digits, a sign or a dot start a number; parse() treats any other character as a command
    // letter.
    bool atNumberStart() const
    {
        if (atEnd()) return false;
        const QChar c = peek();
        return c.isDigit() || c == u'-' || c == u'+' || c == u'.';
    }

    // One number in the SVG grammar: sign? (digits ('.' digits?)? | '.' digits) exponent?. Stops where the
    // grammar stops, so "-.5.5" reads -.5 then .5.
    std::optional<double> number()
    {
        skipSpace();
        const qsizetype start = m_pos;
        if (!atEnd() && (peek() == u'-' || peek() == u'+')) ++m_pos;
        const qsizetype intDigits = digits();
        qsizetype fracDigits = 0;
        if (!atEnd() && peek() == u'.') {
            ++m_pos;
            fracDigits = digits();
        }
        // A lone sign or dot, such as "-" or ".", has no digits and is not a number.
        if (intDigits == 0 && fracDigits == 0) return std::nullopt;
        if (!atEnd() && (peek() == u'e' || peek() == u'E')) {
            ++m_pos;
            if (!atEnd() && (peek() == u'-' || peek() == u'+')) ++m_pos;
            // An exponent mark needs digits: "1e" or "1e+" fails instead of reading 1.
            if (digits() == 0) return std::nullopt;
        }
        bool ok = false;
        const double v = m_d.mid(start, m_pos - start).toDouble(&ok);
        if (!ok || !std::isfinite(v)) return std::nullopt;
        return v;
    }

private:
    static bool isSpace(QChar c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f'; }
    qsizetype digits()
    {
        const qsizetype start = m_pos;
        while (!atEnd() && peek() >= u'0' && peek() <= u'9') ++m_pos;
        return m_pos - start;
    }

    QStringView m_d;
    qsizetype m_pos = 0;
};

// Numbers taken by one repetition of a command, either case; -1 marks letters outside the subset,
// such as A for arcs.
int argumentCount(char16_t command)
{
    switch (QChar::toLower(command)) {
    case u'm':
    case u'l':
    case u't':
        return 2;
    case u'h':
    case u'v':
        return 1;
    case u'c':
        return 6;
    case u's':
    case u'q':
        return 4;
    case u'z':
        return 0;
    default:
        return -1;
    }
}

} // namespace

QPainterPath parse(QStringView d)
{
    QPainterPath path;
    path.setFillRule(Qt::WindingFill);
    Reader in(d);
    QPointF current;
    QPointF subpathStart;
    // The last control point of a cubic (for S) or of a quadratic (for T), when the previous segment was one.
    std::optional<QPointF> lastCubic;
    std::optional<QPointF> lastQuad;
    bool started = false;
    bool subpathOpen = false; // false after Z: the next drawing command starts at the closed subpath's start
    char16_t command = 0;

    in.skipSpace();
    // Empty or blank data gives an empty path, just as a failure does.
    if (in.atEnd()) return path;
    while (true) {
        in.skipSpace();
        if (in.atEnd()) break;
        // A letter starts a new command; a number repeats the previous one with fresh arguments.
        if (!in.atNumberStart()) {
            command = in.peek().unicode();
            in.advance();
            if (argumentCount(command) < 0) return {};
        } else if (command == 0 || QChar::toLower(command) == u'z') {
            // Numbers with no command before them, or after a close (which takes none).
            return {};
        }
        // Path data must begin with a moveto, as in "M0 0 L5 5"; "L5 5" alone is rejected.
        if (!started && QChar::toLower(command) != u'm') return {};
        started = true;

        const int count = argumentCount(command);
        double a[6] = {};
        for (int i = 0; i < count; ++i) {
            // number() skips leading space itself, so only the gaps between arguments may hold a
            // comma.
            if (i > 0) in.skipSeparator();
            const std::optional<double> v = in.number();
            if (!v) return {};
            a[i] = *v;
        }
        const bool relative = QChar::isLower(command);
        // Relative commands add to the current point, e.g. after M10 10, "l5 0" ends at (15, 10).
        const QPointF base = relative ? current : QPointF();
        auto point = [&](int i) { return base + QPointF(a[i], a[i + 1]); };
        // After Z, a drawing command without its own moveto restarts at the closed subpath's
        // start: "M0 0 L10 0 Z l5 5" draws from (0,0) to (5,5).
        if (!subpathOpen && QChar::toLower(command) != u'm') {
            path.moveTo(subpathStart);
            subpathOpen = true;
        }

        std::optional<QPointF> nextCubic;
        std::optional<QPointF> nextQuad;
        switch (QChar::toLower(command)) {
        case u'm':
            current = point(0);
            subpathStart = current;
            path.moveTo(current);
            subpathOpen = true;
            // Further coordinate pairs after a moveto are linetos.
            command = relative ? u'l' : u'L';
            break;
        case u'l':
            current = point(0);
            path.lineTo(current);
            break;
        case u'h':
            current.setX(relative ? current.x() + a[0] : a[0]);
            path.lineTo(current);
            break;
        case u'v':
            current.setY(relative ? current.y() + a[0] : a[0]);
            path.lineTo(current);
            break;
        case u'c': {
            const QPointF c1 = point(0), c2 = point(2), end = point(4);
            path.cubicTo(c1, c2, end);
            nextCubic = c2;
            current = end;
            break;
        }
        case u's': {
            // S mirrors the previous cubic's second control point through the current point: with
            // c2 at (8,0) and the current point at (10,0), c1 is (12,0). If no C or S came just
            // before, c1 is the current point.
            const QPointF c1 = lastCubic ? 2 * current - *lastCubic : current;
            const QPointF c2 = point(0), end = point(2);
            path.cubicTo(c1, c2, end);
            nextCubic = c2;
            current = end;
            break;
        }
        case u'q': {
            const QPointF c = point(0), end = point(2);
            path.quadTo(c, end);
            nextQuad = c;
            current = end;
            break;
        }
        case u't': {
            const QPointF c = lastQuad ? 2 * current - *lastQuad : current;
            const QPointF end = point(0);
            path.quadTo(c, end);
            nextQuad = c;
            current = end;
            break;
        }
        case u'z':
            path.closeSubpath();
            current = subpathStart;
            subpathOpen = false;
            break;
        }
        // Only C/S set nextCubic and only Q/T set nextQuad, so any other segment clears the
        // reflection source.
        lastCubic = nextCubic;
        lastQuad = nextQuad;
        // A comma after a command's arguments only ever separates them from the next repetition.
        in.skipSpace();
        if (!in.atEnd() && in.peek() == u',') {
            in.advance();
            in.skipSpace();
            // A trailing comma with nothing after it, as in "L1 2,", makes the data malformed.
            if (!in.atNumberStart()) return {};
        }
    }
    return path;
}

IconShape readIcon(const QByteArray& svg)
{
    IconShape shape;
    QPainterPath all;
    all.setFillRule(Qt::WindingFill);
    QXmlStreamReader xml(svg);
    bool sawRoot = false;
    while (!xml.atEnd()) {
        // Only start tags matter; text, comments and end tags are skipped.
        if (xml.readNext() != QXmlStreamReader::StartElement) continue;
        const QStringView name = xml.name();
        if (!sawRoot) {
            // The first element must be the <svg> root, and its viewBox must hold four numbers
            // separated by spaces.
            if (name != u"svg") return {};
            sawRoot = true;
            const QList<QStringView> box
                = xml.attributes().value(QLatin1String("viewBox")).split(u' ', Qt::SkipEmptyParts);
            if (box.size() != 4) return {};
            double v[4];
            for (int i = 0; i < 4; ++i) {
                bool ok = false;
                v[i] = box[i].toDouble(&ok);
                if (!ok) return {};
            }
            shape.viewBox = QRectF(v[0], v[1], v[2], v[3]);
            continue;
        }
        if (name == u"path") {
            // Only plain filled paths: a transform, stroke or other fill would be drawn wrongly.
            const QXmlStreamAttributes attributes = xml.attributes();
            for (const QXmlStreamAttribute& a : attributes) {
                const QStringView n = a.name();
                // Attributes allowed on a path are d, fill and id; anything else, such as
                // transform or stroke, rejects the file.
                if (n != u"d" && n != u"fill" && n != u"id") return {};
            }
            if (attributes.hasAttribute(QLatin1String("fill")) && attributes.value(QLatin1String("fill")) == u"none")
                return {};
            const QPainterPath p = parse(attributes.value(QLatin1String("d")));
            // An empty parse result means malformed data, and the whole icon is refused.
            if (p.isEmpty()) return {};
            all.addPath(p);
        } else if (name != u"title" && name != u"desc") {
            // A shape this reader does not draw: better no icon than a wrong one.
            return {};
        }
    }
    // A viewBox with zero or negative width or height also yields a null icon.
    if (xml.hasError() || shape.viewBox.isEmpty() || all.isEmpty()) return {};
    shape.path = all;
    return shape;
}

QTransform viewBoxTransform(const QRectF& viewBox, const QRectF& target)
{
    // An empty viewBox gives the identity transform.
    if (viewBox.isEmpty()) return {};
    // Uniform scale by the tighter axis: a 24×24 viewBox in a 48×32 target scales by 32/24 ≈ 1.33,
    // draws 32×32 and is offset (8, 0).
    const qreal scale = qMin(target.width() / viewBox.width(), target.height() / viewBox.height());
    const QPointF offset(
        (target.width() - viewBox.width() * scale) / 2, (target.height() - viewBox.height() * scale) / 2);
    // A point is shifted by the viewBox origin, then scaled, then moved to the target corner plus
    // the centring offset; QTransform applies the last call first.
    QTransform t;
    t.translate(target.left() + offset.x(), target.top() + offset.y());
    t.scale(scale, scale);
    t.translate(-viewBox.left(), -viewBox.top());
    return t;
}

} // namespace SvgPath

} // namespace ostrel
