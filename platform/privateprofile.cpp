/*
 * Reads and edits INI text held in memory, by two routes that must agree on what a line means.
 * FindValue and SetValue split the content with Parse into lines with byte offsets, then search
 * them in order; SetValue splices its change into a copy at those offsets, leaving the other bytes
 * alone. ParsedProfile reads the lines once into a hash table and answers each lookup from there.
 * A change to the rules for lines, names or quotes in Parse, ValueOf or SameName has to be made in
 * the ParsedProfile constructor and its helpers as well.
 */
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

// Each CR or LF becomes one blank, so "a\r\nb" turns into "a", two blanks and "b". A name or value
// passed through here cannot start a new line in the file.
QByteArray Flattened(QByteArray s) {
    for (char& c : s)
        if (c == '\r' || c == '\n') c = ' ';
    return s;
}

enum class Kind { Other, Section, Key };

// Offsets count from the start of the content given to Parse, and each line begins where the one
// before it ends. They no longer fit once that content is edited, so SetValue makes a single edit
// and returns.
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
    // A byte-order mark left in place would become part of the first line, and a "[" after it
    // would not be seen as a header.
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
            // The last "]" closes the name, so "[a]b]" names "a]b" and text after that bracket is
            // dropped. "[]" gives an empty name. A line with "[" but no "]" falls through and can
            // still be a key line.
            line.name = Trimmed(t.mid(1, close - 1));
        } else if (const qsizetype eq = text.indexOf('='); eq >= 0) {
            // No comment character is known here: ";a=1" is a key line whose key is ";a".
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
    // Trimming comes before the quote test, and blanks inside the quotes survive. A lone quote
    // character is kept, since a pair needs two bytes.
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
    // ValueOf removes one pair of quotes, so one extra pair is added where it would otherwise
    // change the value: 'a' is stored as "'a'" and comes back as 'a'. A value with a quote at one
    // end only is stored as it is.
    return (blankEnds || quoted) ? '"' + v + '"' : v;
}

}  // namespace

bool SameName(const QByteArray& a, const QByteArray& b) {
    // Pure ASCII names skip the decoding. If just one side is ASCII, both are still decoded,
    // because some other characters fold to ASCII letters: the Kelvin sign folds to "k".
    if (IsAscii(a) && IsAscii(b)) return a.compare(b, Qt::CaseInsensitive) == 0;
    return textcodec::Decode(a).toCaseFolded() == textcodec::Decode(b).toCaseFolded();
}

namespace {

char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; }

std::size_t NameHash(int section, QByteArrayView name) {
    std::size_t h = 1469598103934665603ull ^ static_cast<std::size_t>(section + 2);
    // Letters are lowered before mixing, so names that SameForm calls equal get equal hashes;
    // otherwise Lookup would start at the wrong slot and miss them. The product wraps around,
    // which is well defined for an unsigned type.
    for (char c : name) h = (h ^ static_cast<unsigned char>(AsciiLower(c))) * 1099511628211ull;
    return h;
}

bool SameForm(QByteArrayView a, QByteArrayView b) {
    if (a.size() != b.size()) return false;
    for (qsizetype i = 0; i < a.size(); ++i)
        if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
    return true;
}

// A name in the form ParsedProfile compares: ASCII as it is; any other name
// decoded and case-folded, as SameName compares it. Case folding leaves no
// ASCII capital, so comparing the forms without regard to ASCII case is
// SameName.
QByteArray FoldedForm(QByteArrayView name) {
    return textcodec::Decode(name.toByteArray()).toCaseFolded().toUtf8();
}

bool IsAsciiView(QByteArrayView s) {
    for (char c : s)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

// The result points into the bytes of s, so it is valid only as long as they are.
QByteArrayView TrimmedView(QByteArrayView s) {
    qsizetype b = 0, e = s.size();
    while (b < e && IsBlank(s[b])) ++b;
    while (e > b && IsBlank(s[e - 1])) --e;
    return s.sliced(b, e - b);
}

}  // namespace

ParsedProfile::ParsedProfile(const QByteArray& content) : content_(content) {
    const char* d = content_.constData();
    const qsizetype n = content_.size();
    qsizetype lines = 1;
    for (const char* p = d; (p = static_cast<const char*>(std::memchr(p, '\n', d + n - p))); ++p) ++lines;
    // Each line adds at most one entry, so a table of at least twice the line count stays at most
    // half full, and Lookup always meets a free slot. 20 line feeds count as 21 lines, which need
    // 42 slots and get 64. The size stays a power of two because Lookup wraps with a mask.
    std::size_t size = 16;
    while (size < static_cast<std::size_t>(lines) * 2) size *= 2;
    table_.assign(size, -1);
    entries_.reserve(static_cast<std::size_t>(lines));

    // The same reading of lines as Parse(), without keeping them.
    qsizetype pos = content_.startsWith(kBom) ? 3 : 0;
    int section = -1;  // the section being read, -1 when its keys are never read
    bool inSection = false;
    while (pos < n) {
        const char* nl = static_cast<const char*>(std::memchr(d + pos, '\n', n - pos));
        const qsizetype end = nl ? nl - d : n;
        qsizetype contentEnd = end;
        if (contentEnd > pos && d[contentEnd - 1] == '\r') --contentEnd;
        const QByteArrayView line(d + pos, contentEnd - pos);
        pos = nl ? end + 1 : n;
        const QByteArrayView t = TrimmedView(line);
        if (t.startsWith('[')) {
            const qsizetype close = t.lastIndexOf(']');
            if (close > 0) {
                // Declared out here because name may point into it until Insert has copied the
                // bytes.
                QByteArray folded;
                QByteArrayView name = TrimmedView(t.sliced(1, close - 1));
                if (!IsAsciiView(name)) name = folded = FoldedForm(name);
                // Section names are filed under section number -1 and keys under 0 and up, so a
                // key spelled like a section does not collide with it.
                const qsizetype slot = Lookup(-1, name, NameHash(-1, name));
                inSection = table_[slot] < 0;  // a later section of a name already seen is never read
                if (inSection) {
                    section = sections_++;
                    Insert(slot, -1, name, section, 0);
                }
                continue;
            }
        }
        const qsizetype eq = line.indexOf('=');
        // Keys before the first header, or under a repeated one, are passed over, since FindValue
        // does not reach them either.
        if (eq < 0 || !inSection) continue;
        QByteArray folded;
        QByteArrayView name = TrimmedView(line.first(eq));
        if (!IsAsciiView(name)) name = folded = FoldedForm(name);
        const qsizetype slot = Lookup(section, name, NameHash(section, name));
        // The slot is taken when the key came earlier in this section; the first one wins, as in
        // FindValue.
        if (table_[slot] >= 0) continue;
        QByteArrayView v = TrimmedView(line.sliced(eq + 1));
        if (v.size() >= 2 && (v[0] == '"' || v[0] == '\'') && v.back() == v[0]) v = v.sliced(1, v.size() - 2);
        // The value is stored as its place and length in content_, without a copy. An empty value
        // still gets an entry, of length 0, which is how Find tells it from a missing key.
        Insert(slot, section, name, v.data() - d, v.size());
    }
}

qsizetype ParsedProfile::Lookup(int section, QByteArrayView name, std::size_t hash) const {
    const std::size_t mask = table_.size() - 1;
    // Steps on from the hashed slot until the name or a free slot turns up. Entries are not
    // removed, so a free slot proves the name absent, and it is also the place where Insert puts
    // it.
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
        const qint32 at = table_[i];
        if (at < 0) return static_cast<qsizetype>(i);
        const Entry& e = entries_[static_cast<std::size_t>(at)];
        if (e.section == section && SameForm(QByteArrayView(names_).sliced(e.name, e.nameLength), name))
            return static_cast<qsizetype>(i);
    }
}

// slot must be the free one Lookup returned for this same section and name, with no other Insert
// in between, or a taken slot could be overwritten.
void ParsedProfile::Insert(qsizetype slot, int section, QByteArrayView name, qsizetype value,
                           qsizetype valueLength) {
    Entry e;
    // The offset is taken before the append below, so it marks where this name will start; in the
    // same way, entries_.size() is the new entry's index until push_back.
    e.name = names_.size();
    e.nameLength = name.size();
    e.section = section;
    e.value = value;
    e.valueLength = valueLength;
    names_.append(name);
    table_[static_cast<std::size_t>(slot)] = static_cast<qint32>(entries_.size());
    entries_.push_back(e);
}

namespace {

// A name as the table holds it; keep holds the bytes when they had to change.
QByteArrayView LookupForm(QByteArrayView raw, QByteArray* keep) {
    bool lineBreak = false, ascii = true;
    for (char c : raw) {
        lineBreak |= c == '\r' || c == '\n';
        ascii &= static_cast<unsigned char>(c) < 0x80;
    }
    QByteArrayView name = raw;
    if (lineBreak) name = *keep = Flattened(raw.toByteArray());
    name = TrimmedView(name);
    // FoldedForm builds its result before keep is assigned, which matters because name may still
    // point into keep after the flattening above.
    if (!ascii) name = *keep = FoldedForm(name);
    return name;
}

}  // namespace

int ParsedProfile::Section(QByteArrayView section) const {
    QByteArray keep;
    const QByteArrayView s = LookupForm(section, &keep);
    const qint32 at = table_[static_cast<std::size_t>(Lookup(-1, s, NameHash(-1, s)))];
    return at < 0 ? -1 : static_cast<int>(entries_[static_cast<std::size_t>(at)].value);
}

std::optional<QByteArrayView> ParsedProfile::Find(int section, QByteArrayView key) const {
    // Number -1 is where the section names are filed, so without this test a missing section
    // combined with a key spelled like some section would give an empty value instead of nothing.
    if (section < 0) return std::nullopt;
    QByteArray keep;
    const QByteArrayView k = LookupForm(key, &keep);
    const qint32 at = table_[static_cast<std::size_t>(Lookup(section, k, NameHash(section, k)))];
    if (at < 0) return std::nullopt;
    const Entry& e = entries_[static_cast<std::size_t>(at)];
    return QByteArrayView(content_).sliced(e.value, e.valueLength);
}

std::optional<QByteArrayView> ParsedProfile::Find(QByteArrayView section, QByteArrayView key) const {
    return Find(Section(section), key);
}

std::optional<QByteArray> FindValue(const QByteArray& content, const QByteArray& section,
                                    const QByteArray& key) {
    const QByteArray wantSection = Trimmed(Flattened(section));
    const QByteArray wantKey = Trimmed(Flattened(key));
    const std::vector<Line> lines = Parse(content);
    const qsizetype s = FindSection(lines, wantSection);
    if (s < 0) return std::nullopt;
    // Stops at the next header even if it repeats the same name, so keys under a later duplicate
    // are not found.
    for (size_t i = s + 1; i < lines.size() && lines[i].kind != Kind::Section; ++i)
        if (lines[i].kind == Kind::Key && SameName(lines[i].name, wantKey))
            return ValueOf(content, lines[i]);
    return std::nullopt;
}

std::optional<QByteArray> SetValue(const QByteArray& content, const QByteArray& section,
                                   const QByteArray& key, const QByteArray& value) {
    const QByteArray sec = Trimmed(Flattened(section));
    const QByteArray k = Trimmed(Flattened(key));
    // A key "[x" with the value "1]" would make the line "[x=1]", which reads back as a section
    // header; a "=" in the key would move the split between key and value.
    if (sec.isEmpty() || k.isEmpty() || k.contains('=') || k.startsWith('[')) return std::nullopt;
    const QByteArray v = EncodedValue(value);

    const std::vector<Line> lines = Parse(content);
    const qsizetype s = FindSection(lines, sec);
    QByteArray out = content;
    if (s < 0) {
        // Content that is empty or only a byte-order mark needs no line end first, so the header
        // then becomes the first line.
        if (!out.isEmpty() && out != kBom) out += LineEndNeeded(out, out.size());
        return out + '[' + sec + "]\r\n" + k + '=' + v + "\r\n";
    }

    // Starts at the header itself, so in a section with no other text the new key goes directly
    // below it.
    qsizetype lastNonBlank = s;
    for (size_t i = s + 1; i < lines.size() && lines[i].kind != Kind::Section; ++i) {
        const Line& line = lines[i];
        if (line.kind == Kind::Key && SameName(line.name, k)) {
            // Keep the key as spelled and the blanks after "=".
            qsizetype from = line.begin + line.eq + 1;
            while (from < line.contentEnd && IsBlank(content[from])) ++from;
            // The old value goes together with its quotes and any trailing blanks, while the line
            // end lies past contentEnd and stays: setting "new" turns "Key = old  " into "Key =
            // new".
            return out.replace(from, line.contentEnd - from, v);
        }
        if (!Trimmed(content.mid(line.begin, line.contentEnd - line.begin)).isEmpty())
            lastNonBlank = static_cast<qsizetype>(i);
    }
    const Line& after = lines[lastNonBlank];
    QByteArray insert = k + '=' + v + "\r\n";
    // If the section's last line ends the content without a line feed, it is completed first:
    // "[A]\nx=1" with y set to 2 becomes "[A]\nx=1\r\ny=2\r\n". Blank lines that separate this
    // section from the next stay below the new key.
    insert.prepend(LineEndNeeded(content, after.end));
    return out.insert(after.end, insert);
}

}  // namespace privateprofile
