// g++ 12 (native and mingw-w64) destroys twice what a statement that holds co_await (or co_yield) builds in
// place: a lambda expression's by-value captures, an aggregate's members whether built from braces or from
// parentheses, and the result of a conditional of class type (both of whose arms it also evaluates). This
// check reads every source of the tree, macro bodies included, and fails on those shapes in an awaiting
// statement, so that each becomes a named local first. It reads tokens, not types, so it is stricter than the
// compiler's fault: every conditional and every braced initialiser in an awaiting statement counts, a lambda
// may capture only `this` or by reference, and a struct or class of the tree that declares no constructor is
// an aggregate wherever its name is called with arguments.

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QtTest>

namespace {

// One lexical token and the source line it starts on. Findings report that line.
struct Token {
    QString text;
    int line = 0;
    // Also true for the placeholder left by a literal, so a literal counts as an operand when
    // spacing text in `joined` and when `}` is followed by a statement.
    bool word = false; // identifier, keyword or number
};

bool isWordChar(QChar c)
{
    return c.isLetterOrNumber() || c == u'_';
}

// Comments, string and character literals and preprocessor lines are dropped, except a macro's body, which
// is read as code ending in a `;` of its own; a literal leaves a placeholder so that what surrounds it keeps
// its shape.
QList<Token> tokenize(const QString& src)
{
    // `line` and `inMacro` persist across iterations. `lineStart` stays true over leading
    // whitespace, so an indented `#` still starts a directive.
    QList<Token> out;
    int line = 1;
    bool lineStart = true;
    bool inMacro = false;
    const int n = src.size();
    int i = 0;
    auto push = [&](const QString& text, bool word) { out.push_back(Token{text, line, word}); };
    while (i < n) {
        const QChar c = src[i];
        // Inside a macro, a backslash-newline pair is a line continuation. It keeps the body going
        // as one line of code while the line count still advances.
        if (c == u'\\' && inMacro && i + 1 < n && src[i + 1] == u'\n') {
            ++line;
            i += 2;
            continue;
        }
        if (c == u'\n') {
            // The `;` closes the macro body as a statement of its own, so it never merges with the
            // code that follows.
            if (inMacro) push(QStringLiteral(";"), false);
            inMacro = false;
            ++line;
            lineStart = true;
            ++i;
            continue;
        }
        if (c.isSpace()) {
            ++i;
            continue;
        }
        if (lineStart && c == u'#') {
            // The parameter group matches only when `(` follows the name directly. In `#define X
            // (a)` the parenthesis belongs to the body, as C++ reads it.
            static const QRegularExpression define(QStringLiteral("^#\\s*define\\s+\\w+(\\([^)]*\\))?"));
            // indexOf gives -1 on the last line when no newline follows, and `mid` with a negative
            // length takes the rest of the text.
            const QRegularExpressionMatch m = define.match(src.mid(i, src.indexOf(u'\n', i) - i));
            if (m.hasMatch()) {
                inMacro = true;
                lineStart = false;
                // Only `#define`, the name and any parameters are consumed. The body is then
                // tokenised like ordinary code.
                i += m.capturedLength();
                continue;
            }
            // Any other directive, together with its continuation lines, is dropped, while the
            // line count keeps track of the lines skipped.
            while (i < n && src[i] != u'\n') {
                if (src[i] == u'\\' && i + 1 < n && src[i + 1] == u'\n') {
                    ++line;
                    ++i;
                }
                ++i;
            }
            continue;
        }
        lineStart = false;
        // The newline is left in place, so the newline branch still ends a macro that has a
        // trailing comment.
        if (c == u'/' && i + 1 < n && src[i + 1] == u'/') {
            while (i < n && src[i] != u'\n') ++i;
            continue;
        }
        // Newlines inside the comment are counted. An unterminated comment leaves `i` past the
        // end, which ends the outer loop.
        if (c == u'/' && i + 1 < n && src[i + 1] == u'*') {
            i += 2;
            while (i + 1 < n && !(src[i] == u'*' && src[i + 1] == u'/')) {
                if (src[i] == u'\n') ++line;
                ++i;
            }
            i += 2;
            continue;
        }
        // Handled before words, and so only when `R` begins a token. The delimiter between `R"(`
        // is part of the closing `)delim"`. Without a `(` or a closing sequence, the literal runs
        // to the end of the text.
        if (c == u'R' && i + 1 < n && src[i + 1] == u'"') {
            const int open = src.indexOf(u'(', i + 2);
            const QString close = u')' + src.mid(i + 2, open - i - 2) + u'"';
            const int end = open < 0 ? -1 : src.indexOf(close, open);
            const int stop = end < 0 ? n : end + close.size();
            line += src.mid(i, stop - i).count(u'\n');
            i = stop;
            // A placeholder keeps an operand where the literal stood, so `say("…")` still reads as
            // a call with one argument.
            push(QStringLiteral("\"\""), true);
            continue;
        }
        // A backslash skips the character after it, so an escaped quote does not end the literal.
        if (c == u'"' || c == u'\'') {
            ++i;
            while (i < n && src[i] != c) {
                if (src[i] == u'\\') ++i;
                ++i;
            }
            ++i;
            push(QStringLiteral("\"\""), true);
            continue;
        }
        if (isWordChar(c)) {
            const int start = i;
            // A digit separator (10'000) belongs to its number.
            while (i < n && (isWordChar(src[i]) || (src[i] == u'\'' && src[start].isDigit()))) ++i;
            push(src.mid(start, i - start), true);
            continue;
        }
        // `->` and `::` are kept whole because later checks compare them as single tokens. Every
        // other operator is one character, so `>>` becomes two `>` tokens that `matching` can pair
        // with two `<` tokens.
        if ((c == u'-' && i + 1 < n && src[i + 1] == u'>') || (c == u':' && i + 1 < n && src[i + 1] == u':')) {
            push(src.mid(i, 2), false);
            i += 2;
            continue;
        }
        push(QString(c), false);
        ++i;
    }
    return out;
}

const QSet<QString>& keywords()
{
    // These words are not names. So `return [x]` can open a lambda, while `a[x]` is a subscript.
    static const QSet<QString> set{"return", "co_return", "co_await", "co_yield", "else", "do", "try", "const",
        "mutable", "noexcept", "override", "final", "case", "default", "throw", "new", "delete", "operator", "if",
        "for", "while", "switch", "auto", "constexpr", "static"};
    return set;
}

bool isName(const Token& t)
{
    return t.word && !keywords().contains(t.text);
}

// Only the bracket kind at `open` is counted. A `->` token never closes a `<`. With no match, the
// last index is returned, so callers that add one step past the end.
int matching(const QList<Token>& t, int open)
{
    const QString o = t[open].text;
    const QString c = o == u"(" ? ")" : o == u"[" ? "]" : o == u"{" ? "}" : ">";
    int depth = 0;
    for (int i = open; i < t.size(); ++i) {
        if (t[i].text == o) ++depth;
        if (t[i].text == c && --depth == 0) return i;
    }
    return t.size() - 1;
}

// Where a lambda expression starting at `[` ends (its body's `}`), or -1 when the `[` starts no lambda.
int lambdaEnd(const QList<Token>& t, int at)
{
    if (t[at].text != u"[") return -1;
    // `[[` opens an attribute.
    if (at + 1 < t.size() && t[at + 1].text == u"[") return -1; // an attribute
    if (at > 0) {
        const Token& p = t[at - 1];
        // After a name, `)` or `]`, a `[` is a subscript (`a[i]`, `f()[0]`, `m[i][j]`). After `[`
        // it is the inner bracket of an attribute. After `operator`, `new` or `delete` it belongs
        // to `operator[]`, `new T[n]` or `delete[]`.
        if (isName(p) || p.text == u")" || p.text == u"]" || p.text == u"[" || p.text == u"operator"
            || p.text == u"delete" || p.text == u"new")
            return -1;
    }
    int i = matching(t, at) + 1;
    if (i >= t.size()) return -1;
    // An explicit template parameter list, as in `[]<typename T>(…)`.
    if (t[i].text == u"<") i = matching(t, i) + 1;
    if (i < t.size() && t[i].text == u"(")
        i = matching(t, i) + 1;
    else if (i < t.size() && t[i].text != u"{" && t[i].text != u"mutable" && t[i].text != u"->")
        return -1; // a structured binding or a subscript
    while (i < t.size() && t[i].text != u"{" && t[i].text != u";") ++i;
    if (i >= t.size() || t[i].text != u"{") return -1;
    return matching(t, i);
}

// A lambda whose captures are all `this` or by reference builds nothing the compiler could release twice.
bool capturesOnlyReferences(const QList<Token>& t, int open)
{
    // Worked: `[this, &list]` has items starting with `this` and `&`, so it passes. `[=]` and
    // `[guard = QPointer(this)]` fail. An empty `[]` passes because the loop never runs.
    const int close = matching(t, open);
    bool itemStart = true;
    int depth = 0;
    for (int i = open + 1; i < close; ++i) {
        const QString& s = t[i].text;
        // Depth keeps commas inside an init-capture such as `&r = f(a, b)` from starting a new
        // item.
        if (s == u"(" || s == u"{" || s == u"[") ++depth;
        if (s == u")" || s == u"}" || s == u"]") --depth;
        if (depth == 0 && s == u",") {
            itemStart = true;
            continue;
        }
        if (itemStart && s != u"&" && s != u"this") return false;
        itemStart = false;
    }
    return true;
}

// The first and last token of the statement (full expression, near enough) that holds the token at `at`.
std::pair<int, int> statementAround(const QList<Token>& t, int at)
{
    // A `{` after one of these tokens opens a block or a body. After anything else, such as a
    // name, `(` or `=`, it is a braced initialiser that is still part of the expression.
    static const QSet<QString> blockOpeners{
        ")", "]", ">", "else", "do", "try", "const", "mutable", "noexcept", "override", "final", ";", "{", "}", ":"};
    int depth = 0;
    int first = 0;
    for (int i = at - 1; i >= 0; --i) {
        const QString& s = t[i].text;
        // Walking backwards, `;` ends the statement even at negative depth. That is the case once
        // the scan has left the parentheses of an `if` or `for`.
        if (s == u")" || s == u"]")
            ++depth;
        else if (s == u"(" || s == u"[")
            --depth;
        else if (s == u";" && depth <= 0) {
            first = i + 1;
            break;
        } else if (s == u"}") {
            // A block's end when a statement follows it; otherwise a braced initialiser or a lambda's body.
            if (t[i + 1].word) {
                first = i + 1;
                break;
            }
            // Jumps back to the matching `{`. The loop's decrement then resumes just before it.
            i = [&] {
                int d = 0;
                for (int j = i; j >= 0; --j) {
                    if (t[j].text == u"}") ++d;
                    if (t[j].text == u"{" && --d == 0) return j;
                }
                return 0;
            }();
        } else if (s == u"{") {
            // Worked: in `[this]() -> Task<> { co_await …` the `{` follows `>`, so the statement
            // starts inside the lambda's body.
            if (i == 0 || blockOpeners.contains(t[i - 1].text)) {
                first = i + 1;
                break;
            }
        }
    }
    depth = 0;
    int last = t.size() - 1;
    for (int i = at + 1; i < t.size(); ++i) {
        const QString& s = t[i].text;
        if (s == u"(" || s == u"[")
            ++depth;
        else if (s == u")" || s == u"]")
            --depth;
        else if (s == u"{") {
            // More `)` than `(` means the await sat in a condition whose block opens here, as in
            // `while (co_await more()) {`. The block is left out of the statement.
            if (depth < 0) {
                last = i - 1;
                break;
            }
            // Any other `{` is an initialiser or a lambda body inside the statement, so the scan
            // jumps past it.
            i = matching(t, i);
        } else if (s == u"}" || (s == u";" && depth <= 0)) {
            // A `}` ends the enclosing block, so the statement stops before it.
            last = i - (s == u"}" ? 1 : 0);
            break;
        }
    }
    return {first, last};
}

// The structs and classes a source defines without declaring a constructor (nor inheriting one): C++20 builds
// such an aggregate from parentheses as it does from braces.
QSet<QString> aggregatesIn(const QList<Token>& t)
{
    QSet<QString> names;
    for (int at = 0; at + 2 < t.size(); ++at) {
        if (t[at].text != u"struct" && t[at].text != u"class") continue;
        // Skips `enum class`, as well as `class` used in a template parameter list.
        if (at > 0 && (t[at - 1].text == u"enum" || t[at - 1].text == u"<" || t[at - 1].text == u",")) continue;
        if (!isName(t[at + 1])) continue;
        const QString name = t[at + 1].text;
        int i = at + 2;
        // Steps over the template arguments of a specialisation, such as `struct S<int>`.
        if (t[i].text == u"<") i = matching(t, i) + 1;
        while (i < t.size() && t[i].text != u"{" && t[i].text != u";" && t[i].text != u"(" && t[i].text != u"=") ++i;
        // Without a body the name was only declared or named, so it is not recorded.
        if (i >= t.size() || t[i].text != u"{") continue; // a declaration, a parameter or a variable
        const int close = matching(t, i);
        bool constructed = false;
        int depth = 0;
        // Only tokens at the top level of the body are checked, so member function bodies and
        // nested types do not count.
        for (int j = i + 1; j < close && !constructed; ++j) {
            const QString& s = t[j].text;
            if (s == u"{" || s == u"(" || s == u"[") ++depth;
            if (s == u"}" || s == u")" || s == u"]") --depth;
            if (depth != 0) continue;
            // A destructor alone does not make the type non-aggregate here. Any `Name(` at the top
            // level does, including a defaulted copy constructor.
            const bool declared = s == name && t[j + 1].text == u"(" && t[j - 1].text != u"~";
            const bool inherited
                = s == u"::" && j + 2 < close && t[j - 1].text == t[j + 1].text && t[j + 2].text == u";";
            constructed = declared || inherited;
        }
        if (!constructed) names.insert(name);
    }
    return names;
}

// Where a name of `aggregates` is called with arguments (`Agg(a, b)`, `Agg<T>(a)`, `ns::Agg(a)`), the
// position of its `(`; -1 otherwise. `Agg()` is value-initialisation, which builds no members from the
// statement.
int aggregateCall(const QList<Token>& t, int at, const QSet<QString>& aggregates)
{
    if (!t[at].word || !aggregates.contains(t[at].text)) return -1;
    if (at > 0) {
        const QString& p = t[at - 1].text;
        // Excluded cases: a member call such as `obj.Agg(1)` or `p->Agg(2)`, a destructor call,
        // and a name that follows `struct` or `class`.
        if (p == u"." || p == u"->" || p == u"~" || p == u"struct" || p == u"class") return -1;
    }
    int open = at + 1;
    if (open < t.size() && t[open].text == u"<") open = matching(t, open) + 1;
    // `Agg()` is excluded, since value-initialisation builds no members from the statement. A
    // qualified `ns::Agg(a)` is still found, because only the token before the name is checked.
    if (open + 1 >= t.size() || t[open].text != u"(" || t[open + 1].text == u")") return -1;
    return open;
}

// `line` is where the shape itself was found, which may lie after the await's line. `statement`
// holds the statement's text.
struct Finding {
    int line;
    QString shape;
    QString statement;
};

QString joined(const QList<Token>& t, int first, int last)
{
    QString s;
    for (int i = first; i <= last && i < t.size(); ++i) {
        // A space is inserted only between two adjacent words, so `co_await send(x)` comes back in
        // that form.
        if (!s.isEmpty() && (t[i].word && t[i - 1].word)) s += u' ';
        s += t[i].text;
    }
    // Long statements are cut to exactly 160 characters: 157 characters plus three dots.
    return s.size() > 160 ? s.left(157) + QStringLiteral("...") : s;
}

// `aggregates` adds the tree's aggregates to those the source defines itself.
QList<Finding> scan(const QString& source, const QSet<QString>& aggregates = QSet<QString>())
{
    const QList<Token> t = tokenize(source);
    const QSet<QString> known = aggregatesIn(t) + aggregates;
    QList<Finding> found;
    // Statements are keyed by their first token, so `co_await a(co_await b)` is reported once.
    QSet<int> seen; // statements already reported, by their first token
    for (int at = 0; at < t.size(); ++at) {
        if (t[at].text != u"co_await" && t[at].text != u"co_yield") continue;
        // The statement is scanned for its first shape only, which is the one reported.
        const auto [first, last] = statementAround(t, at);
        if (seen.contains(first)) continue;
        seen.insert(first);
        QString shape;
        int shapeLine = t[at].line;
        for (int i = first; i <= last && shape.isEmpty(); ++i) {
            const QString& s = t[i].text;
            // Lambdas are checked before `{`, so a lambda's body is never reported as a braced
            // initialiser. Jumping to `end` also keeps the body's own braces and conditionals out
            // of the enclosing statement.
            const int end = lambdaEnd(t, i);
            if (end >= 0) {
                if (!capturesOnlyReferences(t, i)) {
                    shape = QStringLiteral("a lambda expression that captures by value");
                    shapeLine = t[i].line;
                }
                i = end;
            } else if (s == u"{") {
                shape = QStringLiteral("a braced initialiser");
                shapeLine = t[i].line;
            } else if (s == u"?") {
                shape = QStringLiteral("a conditional");
                shapeLine = t[i].line;
            } else if (aggregateCall(t, i, known) >= 0) {
                shape = QStringLiteral("an aggregate built with parentheses");
                shapeLine = t[i].line;
            }
        }
        if (!shape.isEmpty()) found.push_back(Finding{shapeLine, shape, joined(t, first, last)});
    }
    // A default argument is built in the caller's statement, which awaits the coroutine.
    for (int at = 0; at + 1 < t.size(); ++at) {
        if (t[at].text != u"Task" || t[at + 1].text != u"<") continue;
        int i = matching(t, at + 1) + 1;
        while (i < t.size() && (isName(t[i]) || t[i].text == u"::")) ++i;
        if (i >= t.size() || t[i].text != u"(" || !isName(t[i - 1])) continue;
        const int close = matching(t, i);
        for (int j = i + 1; j < close; ++j) {
            // Worked: `= {` and `= Options{` are reported. `= ChosenApp()` is not, because the
            // token after the name is `(`.
            if (t[j].text == u"=" && (t[j + 1].text == u"{" || (isName(t[j + 1]) && t[j + 2].text == u"{")))
                found.push_back(Finding{
                    t[j].line, QStringLiteral("a braced default argument of a coroutine"), joined(t, at, close)});
        }
    }
    return found;
}

QStringList shapesOf(const QString& source, const QSet<QString>& aggregates)
{
    QStringList shapes;
    // Drops lines and statement text, so tests compare only the shapes and their order.
    for (const Finding& f : scan(source, aggregates)) shapes << f.shape;
    return shapes;
}

} // namespace

class TestAwaitStatements : public QObject {
    Q_OBJECT

private slots:
    // `expected` lists shapes in the order scan reports them: all awaiting statements first, then
    // default arguments.
    void shapes_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QStringList>("expected");
        const QString lambda = QStringLiteral("a lambda expression that captures by value");
        const QString braces = QStringLiteral("a braced initialiser");
        const QString conditional = QStringLiteral("a conditional");
        const QString defaultArg = QStringLiteral("a braced default argument of a coroutine");
        const QString aggregate = QStringLiteral("an aggregate built with parentheses");
        const QStringList none;

        // What g++ 12 releases twice.
        QTest::newRow("lambda capturing a pointer, by value")
            << "Task<> f() { co_await run([guard = QPointer(this)] { use(guard); }); }" << QStringList{lambda};
        QTest::newRow("lambda capturing a string, into a std::function")
            << "Task<> f(QString s) { co_await later(std::function<void()>([s] { log(s); })); }" << QStringList{lambda};
        QTest::newRow("lambda copying everything")
            << "Task<> f() { co_await run([=] { go(); }); }" << QStringList{lambda};
        QTest::newRow("aggregate built in place")
            << "Task<> f() { co_await chooseApp(key, ChosenApp{\"a\", 1}); }" << QStringList{braces};
        QTest::newRow("braces into an aggregate parameter")
            << "Task<> f() {\n  co_await saveSelection({QStringLiteral(\"x\"), 2});\n}" << QStringList{braces};
        QTest::newRow("designated initialiser")
            << "Task<> f() { auto r = co_await send(Request{.path = p, .body = b}); }" << QStringList{braces};
        QTest::newRow("empty braces into a function") << "Task<> f() { co_await later({}); }" << QStringList{braces};
        QTest::newRow("conditional of strings")
            << "Task<> f() { co_await store(id ? std::optional<QString>(*id) : std::nullopt); }"
            << QStringList{conditional};
        QTest::newRow("conditional of two tasks")
            << "Task<> f() { co_await (fast ? quick() : slow()); }" << QStringList{conditional};
        QTest::newRow("conditional on the result's side")
            << "Task<> f() { const QString s = co_await load() ? QString(\"a\") : QString(\"b\"); }"
            << QStringList{conditional};
        QTest::newRow("shape after the await, on a later line")
            << "Task<> f() {\n  co_await post(url,\n      Body{1});\n}" << QStringList{braces};
        QTest::newRow("in a condition") << "Task<> f() { if (co_await check(Opts{})) { go(); } }"
                                        << QStringList{braces};
        QTest::newRow("in a range") << "Task<> f() { for (auto x : co_await list(Opts{})) { go(x); } }"
                                    << QStringList{braces};
        QTest::newRow("in a lambda coroutine's body")
            << "void g() { auto c = [this]() -> Task<> { co_await send(Req{1}); }; }" << QStringList{braces};
        // A declaration with no body still counts, since its default is built at every call.
        QTest::newRow("braced default argument of a coroutine")
            << "QCoro::Task<bool> chooseApp(QString key, ChosenApp app = {});" << QStringList{defaultArg};
        QTest::newRow("typed braced default argument")
            << "Task<> Screen::load(Options o = Options{}) const;" << QStringList{defaultArg};
        QTest::newRow("two awaiting statements, one unsafe")
            << "Task<> f() { co_await a(); co_await b(x ? y : z); }" << QStringList{conditional};
        QTest::newRow("aggregate built with parentheses")
            << "struct Agg { N n; int x; }; Task<> f() { co_await send(Agg(N(1), 2)); }" << QStringList{aggregate};
        QTest::newRow("aggregate template, qualified, with parentheses")
            << "namespace ns { template <typename T> struct Box : Base { T v; }; }\n"
               "Task<> f() { co_await put(ns::Box<QString>(s)); }"
            << QStringList{aggregate};
        // `ChosenApp` is not defined in this source. shapes() supplies it as an aggregate of the
        // tree.
        QTest::newRow("aggregate of the tree, defined elsewhere")
            << "Task<> f() { co_await chooseApp(key, ChosenApp(\"a\", 1)); }" << QStringList{aggregate};
        QTest::newRow("class without a constructor")
            << "class Pair { public: int a; QString b; }; Task<> f() { co_await keep(Pair(1, s)); }"
            << QStringList{aggregate};
        // Two separate statements, so two findings.
        QTest::newRow("in a co_yield") << "Generator<Opts> f() { co_yield Opts{1}; co_yield x ? a : b; }"
                                       << (QStringList{braces, conditional});
        // The backslash-newline joins the body's two lines, and the `;` added at the end of the
        // macro closes it before `Task`.
        QTest::newRow("in a macro's body")
            << "#define SEND(x) \\\n  co_await send(Req{x})\nTask<> f() { SEND(1); co_await go(); }"
            << QStringList{braces};
        QTest::newRow("in an object-like macro") << "#define WAIT_ALL co_await all(x ? a : b)\n"
                                                 << QStringList{conditional};

        // What builds nothing it could release twice.
        QTest::newRow("named local first")
            << "Task<> f() { const ChosenApp app{\"a\", 1}; co_await chooseApp(app); }" << none;
        QTest::newRow("constructor calls and results")
            << "Task<> f() { co_await send(QString(), Request(p, b), make()); }" << none;
        QTest::newRow("struct with a constructor, built with parentheses")
            << "struct Request { Request(Path p, Body b); Path p; Body b; };\n"
               "Task<> f() { co_await send(Request(p, b)); }"
            << none;
        QTest::newRow("struct inheriting its constructors")
            << "struct Named : Base { using Base::Base; }; Task<> f() { co_await send(Named(p)); }" << none;
        // The named local `Agg a(N(1))` is not in an awaiting statement, so it is not checked.
        QTest::newRow("aggregate value-initialised or named")
            << "struct Agg { N n; }; Task<> f() { co_await send(Agg()); Agg a(N(1)); co_await send(a); }" << none;
        QTest::newRow("aggregate's name as a member call")
            << "struct Agg { N n; }; Task<> f() { co_await send(obj.Agg(1), p->Agg(2)); }" << none;
        // The macro holds no await, so its conditional and braces never fall inside a scanned
        // statement.
        QTest::newRow("macro without an await, then code")
            << "#define TWICE(x) ((x) ? (x) : Opts{})\nTask<> f() { co_await go(); }" << none;
        // Directives other than `#define` are dropped whole, including the conditional in `#if`.
        QTest::newRow("other preprocessor lines")
            << "#include <a ? b : c>\n#if X ? 1 : 0\n#endif\nTask<> f() { co_await go(); }" << none;
        QTest::newRow("lambda capturing this and by reference")
            << "Task<> f() { co_await run([this, &list] { list << 1; }); co_await run([&] { go(); }); }" << none;
        QTest::newRow("lambda without captures") << "Task<> f() { co_await run([](int x) { return x; }); }" << none;
        QTest::newRow("conditional before the statement")
            << "Task<> f() { const QString s = id ? *id : QString(); co_await store(s); }" << none;
        QTest::newRow("statement after a block") << "Task<> f() { if (x) { a = b ? c : d; } co_await go(); }" << none;
        QTest::newRow("block opened after an await") << "Task<> f() { while (co_await more()) { Opts o{1}; } }" << none;
        QTest::newRow("structured binding") << "Task<> f() { const auto [ok, body] = co_await fetch(url); }" << none;
        QTest::newRow("subscript") << "Task<> f() { co_await send(list[i], map[key]); }" << none;
        // The string and the trailing comment leave only a placeholder, so their text is never
        // read as code.
        QTest::newRow("text that only looks like it")
            << "Task<> f() { co_await say(\"a ? {b} : [c]\"); // co_await x ? y : Z{}\n }" << none;
        QTest::newRow("raw string") << "Task<> f() { co_await say(R\"(x ? {y})\"); }" << none;
        QTest::newRow("digit separators") << "Task<> f() { co_await wait(10'000); co_await go(); }" << none;
        QTest::newRow("constructor form default argument")
            << "QCoro::Task<bool> chooseApp(QString key, ChosenApp app = ChosenApp());" << none;
        QTest::newRow("braced default argument of a plain function") << "void chooseApp(ChosenApp app = {});" << none;
        // `co_return` does not count as an await.
        QTest::newRow("co_return of a conditional") << "Task<int> f() { co_return ok ? 1 : 2; }" << none;
    }

    void shapes()
    {
        QFETCH(QString, source);
        QFETCH(QStringList, expected);
        // As if the tree defined `ChosenApp` as an aggregate in another file.
        QCOMPARE(shapesOf(source, QSet<QString>{QStringLiteral("ChosenApp")}), expected);
    }

    void treeHasNone()
    {
        // The macro must expand to a string literal for QStringLiteral.
        const QDir root(QStringLiteral(OSTREL_SOURCE_ROOT));
        QStringList report;
        QHash<QString, QString> sources;
        for (const QString folder : {"app", "host", "engine", "tests", "bench"}) {
            QDirIterator it(root.filePath(folder), {"*.cpp", "*.h"}, QDir::Files, QDirIterator::Subdirectories);
            while (it.hasNext()) {
                const QString path = it.next();
                if (path.endsWith(QStringLiteral("tst_await_statements.cpp"))) continue; // its table holds them
                QFile file(path);
                QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(path));
                // Keyed by path relative to the root, which is how findings name their file.
                sources.insert(root.relativeFilePath(path), QString::fromUtf8(file.readAll()));
            }
        }
        // A wrong root would otherwise find no sources and pass without checking anything.
        QVERIFY2(sources.size() > 100, "the source tree was not found");
        // An aggregate is often defined in a header and built in another file.
        QSet<QString> aggregates;
        // All aggregates are collected before any scan, so a type defined in a header is known in
        // every source that builds it. Names are compared without namespaces.
        for (const QString& source : std::as_const(sources)) aggregates += aggregatesIn(tokenize(source));
        QVERIFY2(aggregates.size() > 10, "no aggregate found in the tree: the reading of definitions is broken");
        for (auto it = sources.cbegin(); it != sources.cend(); ++it) {
            // scan also adds the aggregates that each source defines itself.
            for (const Finding& f : scan(it.value(), aggregates))
                report << QStringLiteral("%1:%2: %3 in an awaiting statement (make it a named local first): %4")
                              .arg(it.key())
                              .arg(f.line)
                              .arg(f.shape, f.statement);
        }
        // QHash order is arbitrary, so the report is sorted to make the output the same on every
        // run.
        report.sort();
        // Qt Test shortens a long failure message: each finding is a line of its own.
        for (const QString& line : std::as_const(report)) qWarning().noquote() << line;
        QVERIFY2(report.isEmpty(), qPrintable(QStringLiteral("%1 finding(s), listed above").arg(report.size())));
    }
};

QTEST_GUILESS_MAIN(TestAwaitStatements)
#include "tst_await_statements.moc"
