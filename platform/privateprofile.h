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
#include <QByteArrayView>
#include <cstddef>
#include <optional>
#include <vector>

namespace privateprofile {

// Section and key name equality: ASCII case folding, and full Unicode case
// folding when a name holds other bytes (each side decoded as UTF-8 when
// valid, else as Windows-1252).
bool SameName(const QByteArray& a, const QByteArray& b);

// The value of [section] key, or nothing when the section or key is missing.
// A key present with an empty value gives an empty array, not nothing.
std::optional<QByteArray> FindValue(const QByteArray& content, const QByteArray& section,
                                    const QByteArray& key);

// A file's sections and keys parsed once, for files read value by value:
// Find gives exactly what FindValue gives on the same content, without
// going through the whole content again; the value is seen in place, valid
// while the ParsedProfile lives.
class ParsedProfile {
public:
    explicit ParsedProfile(const QByteArray& content);
    std::optional<QByteArrayView> Find(QByteArrayView section, QByteArrayView key) const;
    // The same in two steps, for many keys of one section: the section's
    // number (-1 when there is no such section), then a key in it.
    int Section(QByteArrayView section) const;
    std::optional<QByteArrayView> Find(int section, QByteArrayView key) const;

private:
    // One name: a section (section == -1; value = its index) or a key of
    // the section with that index (value = its value's place in content_).
    // Only the first section of each name, and in it the first key of each
    // name, is kept: the ones FindValue finds.
    struct Entry {
        qsizetype name = 0, nameLength = 0;  // in names_
        int section = -1;
        qsizetype value = 0, valueLength = 0;
    };
    qsizetype Lookup(int section, QByteArrayView name, std::size_t hash) const;  // slot in table_
    void Insert(qsizetype slot, int section, QByteArrayView name, qsizetype value, qsizetype valueLength);

    QByteArray content_;
    // Every name as it is compared: ASCII names as written (compared without
    // regard to ASCII case), other names case-folded to UTF-8.
    QByteArray names_;
    std::vector<Entry> entries_;
    std::vector<qint32> table_;  // open addressing over entries_; -1 = free
    int sections_ = 0;
};

// content with [section] key set to value: the first matching key line is
// replaced in place (keeping its spelling of the key and its line end); a
// missing key goes after the last non-blank line of the section; a missing
// section goes at the end. CR and LF in section, key and value become blanks,
// and a value that reading would change (blanks at its ends, or enclosing
// quotes) is written in double quotes, so FindValue gives it back exactly.
// Nothing when a name cannot be stored: empty after trimming, or a key that
// holds "=" or starts with "[".
std::optional<QByteArray> SetValue(const QByteArray& content, const QByteArray& section,
                                   const QByteArray& key, const QByteArray& value);

}  // namespace privateprofile
