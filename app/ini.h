#pragma once
// Settings-file access with the semantics of the Windows private-profile
// functions: sections and keys are found without regard to case, the first
// match wins, values come back trimmed, and a key that is present with an
// empty value is distinct from a missing one.
//
// Each value is decoded as UTF-8 when it is valid UTF-8, else as
// Windows-1252 (old files); what we write is UTF-8. The file format rules are
// those of platform/privateprofile.h.

#include <QByteArrayView>
#include <QString>
#include <memory>

namespace privateprofile {
class ParsedProfile;
}

// The value of [section] key in file, or defaultValue when the file, the
// section or the key is missing. Values are returned whole; callers that
// want a length limit apply it themselves.
QString ReadIni(const QString& section, const QString& key, const QString& file,
                const QString& defaultValue);

// Sets [section] key to value, creating the file, the section and the key as
// needed and keeping everything else in the file as it was. The new file goes
// through a temporary file renamed into place. CR and LF inside the section,
// key or value are written as blanks, so a value can never add keys.
// A value that reading would change (blanks at its ends, enclosing quotes)
// is written in double quotes, so ReadIni gives back exactly what was
// written. Returns false, leaving the old file, when the file could not be
// read or written or a name cannot be stored (empty, or a key holding "=" or
// starting with "["); callers may ignore it.
bool WriteIni(const QString& section, const QString& key, const QString& value,
              const QString& file);

// One state of a settings or language file, for reading many values in a
// row: the file is looked at once, when the object is made, and every Read
// answers as ReadIni would have answered at that moment. The parsed form is
// shared with ReadIni and kept while the file stays as it was (the same
// file, size and times), so a file is parsed once, not once per value.
class IniFile {
public:
    explicit IniFile(const QString& file);
    QString Read(const QString& section, const QString& key, const QString& defaultValue) const;
    // The same with names given as UTF-8 bytes.
    QString ReadUtf8(QByteArrayView section, QByteArrayView key, const QString& defaultValue) const;

private:
    std::shared_ptr<const privateprofile::ParsedProfile> profile_;  // null: no readable file
    // The section read last and its number: reads come section by section.
    mutable QByteArray lastSection_;
    mutable int lastSectionNumber_ = -1;
};
