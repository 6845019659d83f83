#include "l10n/bidi_text.h"

#include "l10n/app_i18n.h"

namespace ostrel::BidiText {

namespace {
constexpr char16_t kFsi = 0x2068;
constexpr char16_t kPdi = 0x2069;

QString wrapped(char16_t opener, const QString& piece)
{
    if (piece.isEmpty()) return piece;
    return QChar(opener) + piece + QChar(kPdi);
}
} // namespace

bool rtlInForce()
{
    return AppI18n::isRtlLanguage(AppI18n::languageCode().value());
}

bool startsLeftToRight(const QString& text)
{
    for (const QChar c : text) {
        switch (c.direction()) {
        case QChar::DirL:
            return true;
        case QChar::DirR:
        case QChar::DirAL:
            return false;
        default:
            break;
        }
    }
    return false;
}

QString isolate(const QString& piece)
{
    return rtlInForce() ? wrapped(kFsi, piece) : piece;
}

QString join(const QStringList& pieces, const QString& separator)
{
    if (!rtlInForce()) return pieces.join(separator);
    QStringList out;
    out.reserve(pieces.size());
    for (const QString& piece : pieces) out << wrapped(kFsi, piece);
    return out.join(separator);
}

} // namespace ostrel::BidiText
