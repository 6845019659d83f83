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
// Whether the text holds a letter of a right-to-left script (Arabic, Hebrew…).
bool hasRightToLeftLetter(const QString& text);
// FSI … PDI: the piece laid out in the direction of its first letter.
QString isolate(const QString& piece);
// Marks around a value put into a text: isolateMarked() isolates each value together with what must read
// with it left to right (its figures and the separators between figures: "{days}/7", "{hour}:{minute}"),
// never a part of such a figure, and takes the marks out. Outside a right-to-left language it only takes
// the marks out.
inline constexpr char16_t kValueStart = 0xE000;
inline constexpr char16_t kValueEnd = 0xE001;
QString isolateMarked(const QString& text);
// The pieces, each isolated, with the separator between them.
QString join(const QStringList& pieces, const QString& separator);

} // namespace BidiText

} // namespace ostrel
