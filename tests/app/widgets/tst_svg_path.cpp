/*
 * Tests SvgPath, which turns SVG path data into a QPainterPath, reads small icon files, and maps a
 * viewBox onto a target rectangle. Parsed paths are compared element by element with hand-built
 * paths, and every successful parse must use WindingFill. Malformed input must give an empty path
 * rather than a partial one. readIcon must reject files with no or incomplete viewBox, no path,
 * other shapes, transformed or unfilled paths, bad path data, or broken XML, and must report the
 * viewBox and path of the others.
 */
#include "widgets/svg_path.h"

#include <QtTest>

using namespace ostrel;

namespace {
// Expected paths start from this so that their fill rule matches the parser's. A QPainterPath on
// its own starts with OddEvenFill.
QPainterPath winding()
{
    QPainterPath p;
    p.setFillRule(Qt::WindingFill);
    return p;
}
} // namespace

class TstSvgPath : public QObject {
    Q_OBJECT
private slots:
    void wellFormedData_data()
    {
        QTest::addColumn<QString>("d");
        QTest::addColumn<QPainterPath>("expected");

        // The square (1,2) → (11,2) → (11,12), closed. Each row in this group spells it another
        // way, so each row tests one parsing feature against the same elements.
        QPainterPath square = winding();
        square.moveTo(1, 2);
        square.lineTo(11, 2);
        square.lineTo(11, 12);
        square.closeSubpath();
        QTest::newRow("absolute lines") << "M1 2L11 2L11 12Z" << square;
        QTest::newRow("implicit lineto after moveto") << "M1,2 11,2 11,12z" << square;
        // An initial m has no current point, so it acts as absolute (1,2). The pairs after it are
        // relative linetos: 10 0 reaches (11,2) and 0 10 reaches (11,12).
        QTest::newRow("relative moveto then implicit relative lineto") << "m1 2 10 0 0 10z" << square;
        QTest::newRow("horizontal and vertical") << "M1 2H11V12Z" << square;
        QTest::newRow("relative horizontal and vertical") << "M1 2h10v10z" << square;
        QTest::newRow("repeated command without letter") << "M1 2L11 2 11 12Z" << square;
        QTest::newRow("white space and commas") << "  M 1 , 2\n\tL11 ,2 l0,10 z " << square;

        QPainterPath compact = winding();
        compact.moveTo(-0.5, 0.5);
        compact.lineTo(0, 0.25);
        compact.lineTo(10, -0.02);
        // A number ends where the next character cannot continue it. "-.5.5" reads as -0.5 then
        // .5, and "1e1-2E-2" reads as 10 then -0.02.
        QTest::newRow("numbers run together") << "M-.5.5L0 .25 1e1-2E-2" << compact;
        // "0." reads as 0, "25e-2" as 0.25 and "+10" as 10, so both strings give the same three
        // points.
        QTest::newRow("signs and trailing dot") << "M-0.5+.5L0. 25e-2 +10-.02" << compact;

        QPainterPath cubic = winding();
        cubic.moveTo(0, 0);
        cubic.cubicTo(1, 2, 3, 2, 4, 0);
        cubic.cubicTo(5, -2, 7, -2, 8, 0); // first control point: (3,2) reflected about (4,0)
        // S gives only the second control point and the end point. Its first control is derived,
        // so "S7-2 8 0" yields the same curve as an explicit C with (5,-2) first.
        QTest::newRow("cubic then smooth cubic") << "M0 0C1 2 3 2 4 0S7-2 8 0" << cubic;
        // The relative forms are offsets from the current point. After c the point is (4,0), so
        // s3-2 4 0 gives the control (7,-2) and the end (8,0).
        QTest::newRow("relative cubic then smooth cubic") << "M0 0c1 2 3 2 4 0s3-2 4 0" << cubic;

        QPainterPath smoothAlone = winding();
        smoothAlone.moveTo(0, 0);
        smoothAlone.lineTo(2, 0);
        smoothAlone.cubicTo(2, 0, 3, 1, 4, 0); // no cubic before: the current point is the first control
        // H2 leaves (2,0) as the current point. Because the previous command was not a cubic, that
        // point becomes S's first control.
        QTest::newRow("smooth cubic after a line") << "M0 0H2S3 1 4 0" << smoothAlone;

        QPainterPath quad = winding();
        quad.moveTo(0, 0);
        quad.quadTo(1, 2, 2, 0);
        quad.quadTo(3, -2, 4, 0);
        // T reflects the previous quadratic control (1,2) about the current point (2,0), which
        // gives (3,-2).
        QTest::newRow("quadratic then smooth quadratic") << "M0 0Q1 2 2 0T4 0" << quad;
        // t2 0 from (2,0) ends at (4,0), with the same reflected control.
        QTest::newRow("relative quadratic then smooth") << "M0 0q1 2 2 0t2 0" << quad;

        QPainterPath two = winding();
        two.moveTo(0, 0);
        two.lineTo(4, 0);
        two.lineTo(4, 4);
        two.closeSubpath();
        two.moveTo(0, 0);
        two.lineTo(0, 4);
        // After z the current point is the subpath's start (0,0). v4 therefore opens a new subpath
        // with a moveTo there and draws down to (0,4).
        QTest::newRow("drawing after close starts at the subpath's start") << "M0 0h4v4zv4" << two;

        QPainterPath relAfterClose = winding();
        relAfterClose.moveTo(1, 1);
        relAfterClose.lineTo(5, 1);
        relAfterClose.closeSubpath();
        relAfterClose.moveTo(3, 3);
        relAfterClose.lineTo(4, 3);
        // m after z is relative to the closed subpath's start (1,1), not to the last drawn point
        // (5,1), which gives (3,3).
        QTest::newRow("relative moveto after close") << "M1 1h4zm2 2h1" << relAfterClose;
    }
    void wellFormedData()
    {
        QFETCH(QString, d);
        QFETCH(QPainterPath, expected);
        const QPainterPath path = SvgPath::parse(d);
        // Element counts are compared first, so the loop below stays within range on both paths.
        QCOMPARE(path.elementCount(), expected.elementCount());
        for (int i = 0; i < path.elementCount(); ++i) {
            const QPainterPath::Element a = path.elementAt(i), b = expected.elementAt(i);
            // Each element must match in type and lie within 1e-9 of the expected point, which
            // allows for rounding in relative and reflected coordinates. On failure both elements
            // are printed.
            QVERIFY2(a.type == b.type && QLineF(QPointF(a), QPointF(b)).length() < 1e-9,
                qPrintable(QStringLiteral("element %1: (%2,%3) type %4, expected (%5,%6) type %7")
                               .arg(i)
                               .arg(a.x)
                               .arg(a.y)
                               .arg(a.type)
                               .arg(b.x)
                               .arg(b.y)
                               .arg(b.type)));
        }
        QCOMPARE(path.fillRule(), Qt::WindingFill);
    }

    void malformedDataGivesNoShape_data()
    {
        QTest::addColumn<QString>("d");
        QTest::newRow("empty") << "";
        QTest::newRow("only space") << " \n ";
        QTest::newRow("lineto before moveto") << "L1 1 2 2";
        QTest::newRow("numbers before any command") << "1 1 L2 2";
        QTest::newRow("moveto without numbers") << "M";
        QTest::newRow("moveto with one number") << "M1";
        QTest::newRow("lineto cut short") << "M1 1 L2 2 3 3 4";
        QTest::newRow("command without numbers") << "M1 1L";
        QTest::newRow("cubic with five numbers") << "M0 0C1 2 3 4 5";
        // An arc command makes the whole string give no shape.
        QTest::newRow("arc") << "M0 0A1 1 0 0 1 2 2";
        QTest::newRow("unknown letter") << "M0 0X1 1";
        QTest::newRow("letter inside a number") << "M0 0L1x2 3";
        // A number needs digits. "1e", a lone "-" and a lone "." are each rejected.
        QTest::newRow("exponent without digits") << "M1e 1L2 2";
        QTest::newRow("sign without digits") << "M- 1L2 2";
        QTest::newRow("dot alone") << "M. 1L2 2";
        // 1e999 overflows a double and counts as malformed, instead of being clamped or becoming
        // infinite.
        QTest::newRow("number overflows") << "M0 0L1e999 1";
        // After z only a command may follow, so bare numbers there are an error.
        QTest::newRow("numbers after close") << "M0 0h4v4z 5 5";
        QTest::newRow("two commas") << "M0,,0L1 1";
        QTest::newRow("trailing comma") << "M0 0L1 1,";
        QTest::newRow("comma before a command") << "M0 0,L1 1";
        // A long valid prefix ending in a q with no numbers still yields an empty path. Nothing
        // from the partial parse is kept.
        QTest::newRow("good start, bad end") << "M20 11H7.83l5.59-5.59L12 4l-8 8 8 8 1.41-1.41L7.83 13H20v-2q";
        // A lone moveto draws nothing and counts as no shape.
        QTest::newRow("only a moveto") << "M3 4";
    }
    void malformedDataGivesNoShape()
    {
        QFETCH(QString, d);
        // For bad input, the only requirement is that the result is empty.
        QVERIFY(SvgPath::parse(d).isEmpty());
    }

    // Two squares drawn in the same direction: nonzero fills the inner one, even-odd would leave a hole.
    void fillsByTheNonzeroRule()
    {
        // Both squares run the same way round (right, down, left, back). At (5,5) the winding
        // number is 2, which nonzero fills; even-odd would count two crossings and leave it empty.
        const QPainterPath path = SvgPath::parse(u"M0 0H10V10H0Z M2 2H8V8H2Z");
        QVERIFY(path.contains(QPointF(5, 5)));
        QVERIFY(path.contains(QPointF(1, 1)));
        QVERIFY(!path.contains(QPointF(11, 5)));
        // A hole drawn the other way round stays a hole.
        const QPainterPath ring = SvgPath::parse(u"M0 0H10V10H0Z M2 2V8H8V2Z");
        QVERIFY(!ring.contains(QPointF(5, 5)));
        QVERIFY(ring.contains(QPointF(1, 1)));
    }

    void readsIconFiles_data()
    {
        QTest::addColumn<QByteArray>("svg");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QRectF>("viewBox");
        // The shared opening tag has viewBox 0 0 24 24, so valid rows built on it expect
        // QRectF(0,0,24,24).
        const QByteArray head = R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24">)";
        QTest::newRow("one path") << head + R"(<path fill="#000" d="M3 18h18v-2H3z"/></svg>)" << true
                                  << QRectF(0, 0, 24, 24);
        // The viewBox numbers are x, y, width and height, so "-2 -2 20 10" gives
        // QRectF(-2,-2,20,10). A title element next to the paths does not make the file invalid.
        QTest::newRow("two paths and a title") << QByteArray(
            R"(<svg viewBox="-2 -2 20 10"><title>t</title><path d="M0 0h4v4z"/><path d="M8 0h4v4z"/></svg>)")
                                               << true << QRectF(-2, -2, 20, 10);
        QTest::newRow("no viewBox") << QByteArray(R"(<svg><path d="M0 0h4v4z"/></svg>)") << false << QRectF();
        QTest::newRow("viewBox of three numbers")
            << QByteArray(R"(<svg viewBox="0 0 24"><path d="M0 0h4v4z"/></svg>)") << false << QRectF();
        QTest::newRow("no path") << head + "</svg>" << false << QRectF();
        // One shape that is not a path makes the file invalid, even though a usable path is
        // present.
        QTest::newRow("a circle") << head + R"(<path d="M0 0h4v4z"/><circle r="4"/></svg>)" << false << QRectF();
        QTest::newRow("a transformed path")
            << head + R"x(<path transform="scale(2)" d="M0 0h4v4z"/></svg>)x" << false << QRectF();
        QTest::newRow("an unfilled path") << head + R"(<path fill="none" d="M0 0h4v4z"/></svg>)" << false << QRectF();
        QTest::newRow("malformed path data") << head + R"(<path d="M0 0h4v"/></svg>)" << false << QRectF();
        // The svg element is never closed, so the XML is incomplete and the file is rejected.
        QTest::newRow("not closed") << head + R"(<path d="M0 0h4v4z"/>)" << false << QRectF();
        QTest::newRow("not svg") << QByteArray(R"(<html><path d="M0 0h4v4z"/></html>)") << false << QRectF();
        QTest::newRow("empty file") << QByteArray() << false << QRectF();
    }
    void readsIconFiles()
    {
        QFETCH(QByteArray, svg);
        QFETCH(bool, valid);
        QFETCH(QRectF, viewBox);
        const SvgPath::IconShape shape = SvgPath::readIcon(svg);
        // isNull is the failure signal. The viewBox and the fill rule are checked only when
        // reading succeeds.
        QCOMPARE(!shape.isNull(), valid);
        if (valid) {
            QCOMPARE(shape.viewBox, viewBox);
            QCOMPARE(shape.path.fillRule(), Qt::WindingFill);
        }
    }

    void viewBoxMapsIntoTheTargetKeepingItsShape()
    {
        const QTransform t = SvgPath::viewBoxTransform(QRectF(-2, -2, 20, 10), QRectF(0, 0, 40, 40));
        // Scaled by 2 to fit the width; centred vertically (20 px of 40).
        QCOMPARE(t.map(QPointF(-2, -2)), QPointF(0, 10));
        // The opposite corner (18,8) maps to (40,30): x = 2·(18+2) = 40 and y = 10 + 2·(8+2) = 30.
        QCOMPARE(t.map(QPointF(18, 8)), QPointF(40, 30));
    }
};

QTEST_MAIN(TstSvgPath)
#include "tst_svg_path.moc"
