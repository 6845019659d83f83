#pragma once

#include <QString>
#include <QStringList>

namespace ostrel {

// Texts put together from pieces of both directions (a time inside an Arabic sentence, an English word
// beside an Arabic duration) keep each piece whole and in its place when the pieces are isolated with
// Unicode's directional isolates. Outside a right-to-left language the pieces are returned as they are.
namespace BidiText {

// Whether the language in force is written right to left.
bool rtlInForce();
// The direction of the first letter with one: true for Latin, false for Arabic or Hebrew, and for a text
// with no letter at all.
bool startsLeftToRight(const QString& text);
// FSI … PDI: the piece laid out in the direction of its first letter.
QString isolate(const QString& piece);
// The pieces, each isolated, with the separator between them.
QString join(const QStringList& pieces, const QString& separator);

} // namespace BidiText

} // namespace ostrel
