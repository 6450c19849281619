#include "app/ini.h"

#include "platform/atomicfile.h"
#include "platform/privateprofile.h"
#include "app/text.h"

namespace {

// A settings file larger than this is not one of ours: it is neither read
// nor rewritten.
constexpr qint64 kMaxIniSize = 16 * 1024 * 1024;

}  // namespace

QString ReadIni(const QString& section, const QString& key, const QString& file,
                const QString& defaultValue) {
    QByteArray content;
    if (atomicfile::ReadRegularFile(file, kMaxIniSize, &content) != atomicfile::ReadStatus::Ok)
        return defaultValue;
    const std::optional<QByteArray> value =
        privateprofile::FindValue(content, section.toUtf8(), key.toUtf8());
    return value ? DecodeText(*value) : defaultValue;
}

bool WriteIni(const QString& section, const QString& key, const QString& value,
              const QString& file) {
    QByteArray content;
    switch (atomicfile::ReadRegularFile(file, kMaxIniSize, &content)) {
    case atomicfile::ReadStatus::Ok:
    case atomicfile::ReadStatus::Missing:
        break;
    case atomicfile::ReadStatus::Error:
        return false;  // never replace what we could not read
    }
    const std::optional<QByteArray> updated =
        privateprofile::SetValue(content, section.toUtf8(), key.toUtf8(), value.toUtf8());
    if (!updated) return false;
    if (*updated == content && !content.isEmpty()) return true;
    return atomicfile::WriteFileAtomically(file, *updated);
}
