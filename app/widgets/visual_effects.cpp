/*
 * Holds small drawing helpers. A BT.709 gray conversion serves both a free function and
 * GrayscaleEffect, which redraws its source in gray at device pixels. qrImage() renders a
 * libqrencode matrix with a four-module quiet zone. QrCodeView caches such an image at one pixel
 * per module and scales it by whole pixels when painting. SwipeBackFilter watches one page's mouse
 * events and asks the page's Navigator to pop when a drag from the leading edge travels far
 * enough.
 */
#include "widgets/visual_effects.h"

#include "widgets/navigator.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <qrencode.h>

namespace ostrel {

QRgb grayscalePixel(QRgb pixel)
{
    // Pure red 255 gives 0.2126 × 255 ≈ 54; the result is clamped to 0–255.
    const int y = qBound(0, qRound(0.2126 * qRed(pixel) + 0.7152 * qGreen(pixel) + 0.0722 * qBlue(pixel)), 255);
    return qRgba(y, y, y, qAlpha(pixel));
}

QImage toGrayscale(const QImage& image)
{
    // Unpremultiplied, so the weights apply to the real colour and alpha stays as it was.
    QImage out = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < out.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x) line[x] = grayscalePixel(line[x]);
    }
    return out;
}

void GrayscaleEffect::draw(QPainter* painter)
{
    QPoint offset;
    const QPixmap source = sourcePixmap(Qt::DeviceCoordinates, &offset);
    if (source.isNull()) return;
    QPixmap gray = QPixmap::fromImage(toGrayscale(source.toImage()));
    gray.setDevicePixelRatio(source.devicePixelRatio());
    painter->save();
    // The source pixmap and offset are in device pixels, so the world transform is cleared to draw
    // them one to one.
    painter->setWorldTransform(QTransform());
    painter->drawPixmap(offset, gray);
    painter->restore();
}

QImage qrImage(const QString& text, int modulePixels, QColor dark, QColor light, QrErrorCorrection level)
{
    const QByteArray utf8 = text.toUtf8();
    if (utf8.isEmpty()) return {};
    const QRecLevel ecLevel = level == QrErrorCorrection::L ? QR_ECLEVEL_L
        : level == QrErrorCorrection::Q                     ? QR_ECLEVEL_Q
        : level == QrErrorCorrection::H                     ? QR_ECLEVEL_H
                                                            : QR_ECLEVEL_M;
    // Version 0 lets libqrencode pick the smallest version that holds the bytes.
    QRcode* code = QRcode_encodeString8bit(utf8.constData(), 0, ecLevel);
    if (!code) return {};
    const int quiet = 4;
    // Four light modules on every side: a 21-module code at 6 pixels makes (21 + 8) × 6 = 174
    // pixels.
    const int side = (code->width + 2 * quiet) * modulePixels;
    QImage image(side, side, QImage::Format_RGB32);
    image.fill(light);
    QPainter p(&image);
    for (int y = 0; y < code->width; ++y)
        for (int x = 0; x < code->width; ++x)
            if (code->data[y * code->width + x] & 1)
                p.fillRect((x + quiet) * modulePixels, (y + quiet) * modulePixels, modulePixels, modulePixels, dark);
    p.end();
    QRcode_free(code);
    return image;
}

QrCodeView::QrCodeView(const QString& text, QWidget* parent) : QWidget(parent)
{
    setText(text);
}

void QrCodeView::setText(const QString& text)
{
    m_text = text;
    // One pixel per module; paintEvent does the scaling.
    m_image = qrImage(text, 1, Qt::black, Qt::white, m_level);
    update();
}

void QrCodeView::setErrorCorrection(QrErrorCorrection level)
{
    m_level = level;
    // Re-encodes the current text at the new level.
    setText(m_text);
}

void QrCodeView::setFramed(bool framed)
{
    m_framed = framed;
    update();
}

void QrCodeView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    if (m_framed) {
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath box;
        const qreal radius = std::min(width(), height()) / 16.0;
        box.addRoundedRect(QRectF(rect()), radius, radius);
        p.fillPath(box, Qt::white);
        p.setRenderHint(QPainter::Antialiasing, false);
    }
    if (m_image.isNull()) return;
    const int side = std::min(width(), height());
    // Whole pixels per module keep the code sharp and readable by cameras.
    const int module = std::max(1, side / m_image.width());
    const int drawn = module * m_image.width();
    p.drawImage(QRect((width() - drawn) / 2, (height() - drawn) / 2, drawn, drawn), m_image);
}

SwipeBackFilter::SwipeBackFilter(QWidget* page, std::function<bool()> canSwipeBack, int edgeWidth)
    : QObject(page),
      m_page(page),
      m_rule(std::move(canSwipeBack)),
      m_edge(edgeWidth)
{
    page->installEventFilter(this);
}

bool SwipeBackFilter::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_page) return false;
    const bool rtl = m_page->layoutDirection() == Qt::RightToLeft;
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto* me = static_cast<QMouseEvent*>(event);
        const int x = qRound(me->position().x());
        // In right-to-left layouts the leading edge is the right one.
        const int fromEdge = rtl ? m_page->width() - x : x;
        m_tracking = me->button() == Qt::LeftButton && fromEdge <= m_edge;
        m_startX = x;
        break;
    }
    case QEvent::MouseButtonRelease: {
        if (!m_tracking) break;
        m_tracking = false;
        auto* me = static_cast<QMouseEvent*>(event);
        const int travelled = (qRound(me->position().x()) - m_startX) * (rtl ? -1 : 1);
        // The drag must cover a third of the width, e.g. 300 pixels on a 900-pixel page, in the
        // leading-to-trailing direction.
        if (travelled < m_page->width() / 3) break;
        if (m_rule && !m_rule()) break;
        // Pops only when this page is the one on top. The release is consumed only when the pop
        // succeeds.
        if (Navigator* nav = Navigator::of(m_page); nav && nav->currentPage() == m_page && nav->pop()) {
            emit swipedBack();
            return true;
        }
        break;
    }
    default:
        break;
    }
    return false;
}

} // namespace ostrel
