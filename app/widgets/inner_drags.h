#pragma once

class QWidget;

namespace ostrel {

// Whether a press on `target` belongs to a control inside `page` that drags or scrolls sideways on its
// own (a scroll bar, a slider, a row that scrolls horizontally): a page-wide gesture leaves such a drag
// to it.
bool ownsItsDrags(const QWidget* target, const QWidget* page);

} // namespace ostrel
