#pragma once
// A byte-level engine for INI files with the rules of the Windows
// private-profile functions:
// - a section header is a line whose first non-blank byte is "[", naming the
//   text up to its last "]"; a key line is any other line holding "=", the
//   key before the first "=" and the value after it;
// - section and key names are trimmed of blanks and tabs and compared
//   without regard to case; the first matching section, and in it the first
//   matching key, is the one read and written;
// - values are trimmed, and one pair of matching quotes (" or ') around the
//   value is removed;
// - every other line is ignored on reading and kept byte for byte on writing;
// - LF and CR LF line ends are both read; lines we add end in CR LF; a UTF-8
//   byte-order mark at the start is skipped and kept.

#include <QByteArray>
#include <QHash>
#include <QString>
#include <optional>

namespace privateprofile {

// Section and key name equality: ASCII case folding, and full Unicode case
// folding when a name holds other bytes (each side decoded as UTF-8 when
// valid, else as Windows-1252).
bool SameName(const QByteArray& a, const QByteArray& b);

// The value of [section] key, or nothing when the section or key is missing.
// A key present with an empty value gives an empty array, not nothing.
std::optional<QByteArray> FindValue(const QByteArray& content, const QByteArray& section,
                                    const QByteArray& key);

// content with [section] key set to value: the first matching key line is
// replaced in place (keeping its spelling of the key and its line end); a
// missing key goes after the last non-blank line of the section; a missing
// section goes at the end. CR and LF in section, key and value become blanks,
// and a value that reading would change (blanks at its ends, or enclosing
// quotes) is written in double quotes, so FindValue gives it back exactly.
// Nothing when a name cannot be stored: empty after trimming, or a key that
// holds "=" or starts with "[".
// A file's sections and keys parsed once, for files read value by value:
// Find gives exactly what FindValue gives on the same content, without
// going through the whole content again.
class ParsedProfile {
public:
    explicit ParsedProfile(const QByteArray& content);
    std::optional<QByteArray> Find(const QByteArray& section, const QByteArray& key) const;

private:
    // The first section of each name, and in it the first key of each name;
    // names as NameKey gives them.
    QHash<QString, QHash<QString, QByteArray>> sections_;
};

// The form of a name under which SameName names are equal.
QString NameKey(const QByteArray& name);

std::optional<QByteArray> SetValue(const QByteArray& content, const QByteArray& section,
                                   const QByteArray& key, const QByteArray& value);

}  // namespace privateprofile
