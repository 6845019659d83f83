/*
 * Wraps pieces of text in Unicode first-strong isolates when the language in force, read from
 * AppI18n, is right to left, and otherwise leaves them as they are. isolateMarked() completes
 * AppI18n::tf: it finds the characters between the value marks that tf inserted, groups each value
 * with the neighbouring digits and joiners into one run, isolates each run that holds a value, and
 * drops every mark.
 */
#include "l10n/bidi_text.h"

#include "l10n/app_i18n.h"

namespace ostrel::BidiText {

namespace {
constexpr char16_t kFsi = 0x2068;
constexpr char16_t kPdi = 0x2069;

// An empty piece stays empty, with no isolate pair around nothing.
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

bool hasRightToLeftLetter(const QString& text)
{
    for (const QChar c : text) {
        const QChar::Direction d = c.direction();
        if (d == QChar::DirR || d == QChar::DirAL) return true;
    }
    return false;
}

QString isolate(const QString& piece)
{
    return rtlInForce() ? wrapped(kFsi, piece) : piece;
}

QString isolateMarked(const QString& text)
{
    const bool rtl = rtlInForce();
    // Which characters belong to a value (marks included), at any depth: a value may hold another's mark.
    QList<bool> inValue(text.size(), false);
    // Counts nested starts; an end mark with no open value does not lower the depth.
    int depth = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == QChar(kValueStart)) ++depth;
        inValue[i] = depth > 0;
        if (text[i] == QChar(kValueEnd) && depth > 0) --depth;
    }
    const auto isMark = [](QChar c) { return c == QChar(kValueStart) || c == QChar(kValueEnd); };
    if (!rtl) {
        QString plain;
        plain.reserve(text.size());
        for (const QChar c : text)
            if (!isMark(c)) plain += c;
        return plain;
    }
    // A figure: a value or a digit. Figures joined by one of these, with a figure on both sides, are one.
    const auto figure = [&](qsizetype i) { return i >= 0 && i < text.size() && (inValue[i] || text[i].isDigit()); };
    const auto joiner = [](QChar c) { return c == u'/' || c == u':' || c == u'.' || c == u','; };
    QString out;
    out.reserve(text.size() + 8);
    qsizetype i = 0;
    // Example: "{days}/7" with days = 5 arrives as start, 5, end, '/', '7'. The run covers the
    // value, takes the '/' because a digit follows it, then takes the 7, and comes out as FSI 5/7
    // PDI. A plain "12:30" holds no value and is copied without isolates.
    while (i < text.size()) {
        if (!figure(i)) {
            out += text[i++];
            continue;
        }
        qsizetype end = i;
        bool holdsValue = false;
        for (;;) {
            for (; figure(end); ++end)
                if (inValue[end]) holdsValue = true;
            if (end + 1 < text.size() && joiner(text[end]) && figure(end + 1)) {
                ++end;
                continue;
            }
            break;
        }
        // A percent sign right after a run reads with it, as in "{p}%".
        if (end < text.size() && text[end] == u'%') ++end;
        QString run;
        for (qsizetype j = i; j < end; ++j)
            if (!isMark(text[j])) run += text[j];
        out += holdsValue ? wrapped(kFsi, run) : run;
        i = end;
    }
    return out;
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
