#include "platform/privateprofile.h"

#include <QString>
#include <cstring>
#include <vector>

#include "platform/textcodec.h"

namespace privateprofile {

namespace {

constexpr char kBom[] = "\xEF\xBB\xBF";

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

QByteArray Trimmed(const QByteArray& s) {
    qsizetype b = 0, e = s.size();
    while (b < e && IsBlank(s[b])) ++b;
    while (e > b && IsBlank(s[e - 1])) --e;
    return s.mid(b, e - b);
}

bool IsAscii(const QByteArray& s) {
    for (char c : s)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

QByteArray Flattened(QByteArray s) {
    for (char& c : s)
        if (c == '\r' || c == '\n') c = ' ';
    return s;
}

enum class Kind { Other, Section, Key };

struct Line {
    qsizetype begin = 0;       // first byte of the line
    qsizetype contentEnd = 0;  // end of its text, before CR LF or LF
    qsizetype end = 0;         // after its line end
    Kind kind = Kind::Other;
    QByteArray name;           // section or key, trimmed
    qsizetype eq = -1;         // key lines: offset of the first "=" in content
};

std::vector<Line> Parse(const QByteArray& content) {
    std::vector<Line> lines;
    qsizetype pos = content.startsWith(kBom) ? 3 : 0;
    const qsizetype n = content.size();
    while (pos < n) {
        Line line;
        line.begin = pos;
        qsizetype nl = content.indexOf('\n', pos);
        line.end = nl < 0 ? n : nl + 1;
        line.contentEnd = nl < 0 ? n : nl;
        if (line.contentEnd > pos && content[line.contentEnd - 1] == '\r') --line.contentEnd;
        const QByteArray text = content.mid(pos, line.contentEnd - pos);
        const QByteArray t = Trimmed(text);
        const qsizetype close = t.lastIndexOf(']');
        if (t.startsWith('[') && close > 0) {
            line.kind = Kind::Section;
            line.name = Trimmed(t.mid(1, close - 1));
        } else if (const qsizetype eq = text.indexOf('='); eq >= 0) {
            line.kind = Kind::Key;
            line.name = Trimmed(text.left(eq));
            line.eq = eq;
        }
        pos = line.end;
        lines.push_back(std::move(line));
    }
    return lines;
}

QByteArray ValueOf(const QByteArray& content, const Line& line) {
    const qsizetype from = line.begin + line.eq + 1;
    QByteArray v = Trimmed(content.mid(from, line.contentEnd - from));
    if (v.size() >= 2 && (v[0] == '"' || v[0] == '\'') && v.back() == v[0])
        v = v.mid(1, v.size() - 2);
    return v;
}

// Index of the first section header named section, or -1.
qsizetype FindSection(const std::vector<Line>& lines, const QByteArray& section) {
    for (size_t i = 0; i < lines.size(); ++i)
        if (lines[i].kind == Kind::Section && SameName(lines[i].name, section))
            return static_cast<qsizetype>(i);
    return -1;
}

// What must go at pos, the end of a line, before a new line can follow: ""
// when the line already ends in LF, else the rest of a CR LF.
QByteArray LineEndNeeded(const QByteArray& content, qsizetype pos) {
    if (pos > 0 && content[pos - 1] == '\n') return {};
    return pos > 0 && content[pos - 1] == '\r' ? QByteArray("\n") : QByteArray("\r\n");
}

QByteArray EncodedValue(const QByteArray& raw) {
    const QByteArray v = Flattened(raw);
    const bool blankEnds = !v.isEmpty() && (IsBlank(v.front()) || IsBlank(v.back()));
    const bool quoted = v.size() >= 2 && (v[0] == '"' || v[0] == '\'') && v.back() == v[0];
    return (blankEnds || quoted) ? '"' + v + '"' : v;
}

}  // namespace

bool SameName(const QByteArray& a, const QByteArray& b) {
    if (IsAscii(a) && IsAscii(b)) return a.compare(b, Qt::CaseInsensitive) == 0;
    return textcodec::Decode(a).toCaseFolded() == textcodec::Decode(b).toCaseFolded();
}

QString NameKey(const QByteArray& name) {
    if (IsAscii(name)) return QString::fromLatin1(name.toLower());
    return textcodec::Decode(name).toCaseFolded();
}

ParsedProfile::ParsedProfile(const QByteArray& content) {
    // The same reading of lines as Parse(), without keeping them.
    const char* d = content.constData();
    const qsizetype n = content.size();
    qsizetype pos = content.startsWith(kBom) ? 3 : 0;
    QHash<QString, QByteArray>* keys = nullptr;  // the section being read, when it counts
    while (pos < n) {
        const char* nl = static_cast<const char*>(std::memchr(d + pos, '\n', n - pos));
        const qsizetype end = nl ? nl - d : n;
        qsizetype contentEnd = end;
        if (contentEnd > pos && d[contentEnd - 1] == '\r') --contentEnd;
        qsizetype b = pos, e = contentEnd;
        while (b < e && IsBlank(d[b])) ++b;
        while (e > b && IsBlank(d[e - 1])) --e;
        const qsizetype lineStart = pos;
        pos = nl ? end + 1 : n;
        if (b < e && d[b] == '[') {
            qsizetype close = e - 1;
            while (close > b && d[close] != ']') --close;
            if (close > b) {
                const QString name = NameKey(Trimmed(QByteArray(d + b + 1, close - b - 1)));
                // A later section of a name already seen is never read.
                keys = sections_.contains(name) ? nullptr : &sections_[name];
                continue;
            }
        }
        const char* eq = static_cast<const char*>(std::memchr(d + lineStart, '=', contentEnd - lineStart));
        if (!eq || !keys) continue;
        const QString name = NameKey(Trimmed(QByteArray(d + lineStart, eq - (d + lineStart))));
        if (keys->contains(name)) continue;
        QByteArray v = Trimmed(QByteArray(eq + 1, d + contentEnd - (eq + 1)));
        if (v.size() >= 2 && (v[0] == '"' || v[0] == '\'') && v.back() == v[0]) v = v.mid(1, v.size() - 2);
        keys->insert(name, v);
    }
}

std::optional<QByteArray> ParsedProfile::Find(const QByteArray& section, const QByteArray& key) const {
    const auto s = sections_.constFind(NameKey(Trimmed(Flattened(section))));
    if (s == sections_.cend()) return std::nullopt;
    const auto k = s->constFind(NameKey(Trimmed(Flattened(key))));
    if (k == s->cend()) return std::nullopt;
    return *k;
}

std::optional<QByteArray> FindValue(const QByteArray& content, const QByteArray& section,
                                    const QByteArray& key) {
    const QByteArray wantSection = Trimmed(Flattened(section));
    const QByteArray wantKey = Trimmed(Flattened(key));
    const std::vector<Line> lines = Parse(content);
    const qsizetype s = FindSection(lines, wantSection);
    if (s < 0) return std::nullopt;
    for (size_t i = s + 1; i < lines.size() && lines[i].kind != Kind::Section; ++i)
        if (lines[i].kind == Kind::Key && SameName(lines[i].name, wantKey))
            return ValueOf(content, lines[i]);
    return std::nullopt;
}

std::optional<QByteArray> SetValue(const QByteArray& content, const QByteArray& section,
                                   const QByteArray& key, const QByteArray& value) {
    const QByteArray sec = Trimmed(Flattened(section));
    const QByteArray k = Trimmed(Flattened(key));
    if (sec.isEmpty() || k.isEmpty() || k.contains('=') || k.startsWith('[')) return std::nullopt;
    const QByteArray v = EncodedValue(value);

    const std::vector<Line> lines = Parse(content);
    const qsizetype s = FindSection(lines, sec);
    QByteArray out = content;
    if (s < 0) {
        if (!out.isEmpty() && out != kBom) out += LineEndNeeded(out, out.size());
        return out + '[' + sec + "]\r\n" + k + '=' + v + "\r\n";
    }

    qsizetype lastNonBlank = s;
    for (size_t i = s + 1; i < lines.size() && lines[i].kind != Kind::Section; ++i) {
        const Line& line = lines[i];
        if (line.kind == Kind::Key && SameName(line.name, k)) {
            // Keep the key as spelled and the blanks after "=".
            qsizetype from = line.begin + line.eq + 1;
            while (from < line.contentEnd && IsBlank(content[from])) ++from;
            return out.replace(from, line.contentEnd - from, v);
        }
        if (!Trimmed(content.mid(line.begin, line.contentEnd - line.begin)).isEmpty())
            lastNonBlank = static_cast<qsizetype>(i);
    }
    const Line& after = lines[lastNonBlank];
    QByteArray insert = k + '=' + v + "\r\n";
    insert.prepend(LineEndNeeded(content, after.end));
    return out.insert(after.end, insert);
}

}  // namespace privateprofile
