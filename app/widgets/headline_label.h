#pragma once

class QLabel;
class QWidget;

namespace ostrel {

// A page headline: plain text, bold, larger than body text.
QLabel* createHeadlineLabel(QWidget* parent, double scale = 1.8);

} // namespace ostrel
