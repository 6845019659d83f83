#pragma once

#include <QGraphicsEffect>
#include <QImage>
#include <QObject>
#include <QWidget>
#include <functional>

namespace ostrel {

// The gray version of a picture: each pixel's luminance by the BT.709 weights (0.2126 R + 0.7152 G +
// 0.0722 B), alpha kept. Used for locked games and paused states.
QImage toGrayscale(const QImage& image);
QRgb grayscalePixel(QRgb pixel);

// Draws whatever it is set on in gray.
class GrayscaleEffect : public QGraphicsEffect {
    Q_OBJECT
public:
    using QGraphicsEffect::QGraphicsEffect;

protected:
    void draw(QPainter* painter) override;
};

// How much of a QR code may be damaged and still read: about 7 % (L), 15 % (M), 25 % (Q) or 30 % (H). A
// lower level gives a smaller code for the same text.
enum class QrErrorCorrection { L, M, Q, H };

// A QR code of a text as a picture (libqrencode, error correction M unless given); a null image when it
// cannot be encoded. The version is the smallest that holds the text.
QImage qrImage(const QString& text, int modulePixels = 6, QColor dark = Qt::black, QColor light = Qt::white,
    QrErrorCorrection level = QrErrorCorrection::M);

// Shows a QR code, scaled to its size with a quiet zone. Framed, the whole view is a white rounded box
// with the code in its middle, so it reads on dark themes too.
class QrCodeView : public QWidget {
    Q_OBJECT
public:
    explicit QrCodeView(const QString& text = {}, QWidget* parent = nullptr);
    void setText(const QString& text);
    QString text() const { return m_text; }
    void setErrorCorrection(QrErrorCorrection level);
    QrErrorCorrection errorCorrection() const { return m_level; }
    void setFramed(bool framed);
    // The code as drawn: one pixel per module, quiet zone included.
    const QImage& image() const { return m_image; }
    QSize sizeHint() const override { return {200, 200}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_text;
    QImage m_image;
    QrErrorCorrection m_level = QrErrorCorrection::M;
    bool m_framed = false;
};

// Goes back when the user drags a page from its leading edge towards the other side, if the page's
// rule allows it at that moment (a game in progress may refuse).
class SwipeBackFilter : public QObject {
    Q_OBJECT
public:
    // The drag starts within `edgeWidth` of the leading edge and must travel a third of the width.
    SwipeBackFilter(QWidget* page, std::function<bool()> canSwipeBack, int edgeWidth = 24);

signals:
    void swipedBack();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* m_page;
    std::function<bool()> m_rule;
    int m_edge;
    bool m_tracking = false;
    int m_startX = 0;
};

} // namespace ostrel
