// Times the program's own reads of two large files against one plain parse
// of the same file, in one run, paired rounds taking turns:
//   bench_settings WORKFOLDER ROUNDS [SCENARIO]
// - language: LoadLanguage of a 1 MB language file (every value of the
//   language table, translator notes between them);
// - start: LoadConfiguration of a settings file with 3,000 rules, what a
//   start reads of the configuration.
// The reference is the file read and parsed once (FindValue of one key, as
// a single read of the settings functions does it). Before every round the
// files' times are set anew, so the program reads them as changed files
// and never from what an earlier round kept.
// Prints what the fixtures hold, then per scenario "NAME median RATIO" lines.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSet>
#include <QFileInfo>
#include <algorithm>
#include <functional>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <vector>

#include "app/ini.h"
#include "config/configuration.h"
#include "config/languages.h"
#include "platform/atomicfile.h"
#include "platform/privateprofile.h"

namespace {

constexpr qint64 kLanguageBytes = 1024 * 1024;
constexpr int kRules = 3000;

bool Write(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size() && f.flush();
}

QByteArray LanguageFile() {
    // Sections in the table's order, each value "T<row>"; notes before each
    // section until the file holds 1 MB.
    const auto rows = LanguageTable();
    QList<QByteArray> sections;
    QHash<QByteArray, QByteArray> body;
    QSet<QByteArray> seen;
    for (size_t i = 0; i < rows.size(); ++i) {
        const QByteArray section = rows[i].section, key = rows[i].key;
        if (!body.contains(section)) sections << section;
        if (seen.contains(section + '\n' + key)) continue;  // a key read twice is written once
        seen.insert(section + '\n' + key);
        body[section] += key + "=T" + QByteArray::number(int(i)) + "\r\n";
    }
    QByteArray out;
    const qint64 perSection = kLanguageBytes / sections.size() + 1;
    int note = 0;
    for (const QByteArray& s : sections) {
        const qint64 until = out.size() + perSection;
        while (out.size() < until) {
            out += "; translator's note " + QByteArray::number(note) + ": keep the access keys unique\r\n";
            out += "Unused" + QByteArray::number(note++) + "=a value no window reads\r\n";
        }
        out += '[' + s + "]\r\n" + body[s];
    }
    return out;
}

QByteArray SettingsFile() {
    QByteArray out = "[Setting]\r\nWidth=8400\r\nHeight=5000\r\n[Config]\r\nExtCount=" +
                     QByteArray::number(kRules) + "\r\n";
    for (int i = 1; i <= kRules; ++i)
        out += "Ext" + QByteArray::number(i) + "=.e" + QByteArray::number(i) + ",1,0\r\n";
    out += "DefaultMaxFiles=1024\r\n[Lists]\r\nCount=0\r\n";
    return out;
}

// New times for the file: to the program it is a changed file.
void Touch(const QString& path, int round) {
    const timespec t[2] = {{1700000000 + round, round}, {1700000000 + round, round}};
    ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), t, 0);
}

// Seconds to read the file and parse it once for the value of [section]
// key, which must be there; -1 when it is not.
double PlainParse(const QString& path, const QByteArray& section, const QByteArray& key) {
    QElapsedTimer t;
    t.start();
    QByteArray content;
    if (atomicfile::ReadRegularFile(path, 64 * 1024 * 1024, &content) != atomicfile::ReadStatus::Ok) return -1;
    const bool found = privateprofile::FindValue(content, section, key).has_value();
    const double s = t.nsecsElapsed() / 1e9;
    return found ? s : -1;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s WORKFOLDER ROUNDS\n", argv[0]);
        return 2;
    }
    const QString work = QString::fromLocal8Bit(argv[1]);
    const int rounds = std::atoi(argv[2]);
    const QString lang = work + "/Big.lng", ini = work + "/Kestrune.ini";
    if (!Write(lang, LanguageFile()) || !Write(ini, SettingsFile())) {
        std::fprintf(stderr, "cannot write the fixtures in %s\n", argv[1]);
        return 1;
    }

    // What the fixtures hold, read through the program itself.
    const auto rows = LanguageTable();
    int present = 0;
    for (const LanguageRow& r : rows)
        if (ReadIni(r.section, r.key, lang, QStringLiteral("\x01")) != QStringLiteral("\x01")) ++present;
    LoadLanguage(lang);
    const bool applied = Lang().strStatusReady.startsWith('T');
    const StoredConfiguration config = LoadConfiguration(ini);
    const qint64 langSize = QFileInfo(lang).size();
    std::printf("fixture: %s, %lld bytes, %d of %zu language values present, shared texts %s\n",
                qPrintable(lang), static_cast<long long>(langSize), present, rows.size(),
                applied ? "applied" : "NOT applied");
    std::printf("fixture: %s, %lld bytes, %zu rules loaded of %d stored\n", qPrintable(ini),
                static_cast<long long>(QFileInfo(ini).size()), config.state.cfgExtensions.size(), kRules);
    if (langSize < kLanguageBytes || present != int(rows.size()) || !applied ||
        int(config.state.cfgExtensions.size()) != kRules) {
        std::fprintf(stderr, "the fixtures do not hold what the benchmark needs\n");
        return 1;
    }

    struct Scenario {
        const char* name;
        QString file;
        QByteArray section, key;  // a value the plain parse looks for
        std::function<void()> ours;
        std::vector<double> ratios;
    };
    Scenario scenarios[] = {
        {"language", lang, "Language", "Author", [&] { LoadLanguage(lang); }, {}},
        {"start", ini, "Config", "ExtCount", [&] { (void)LoadConfiguration(ini); }, {}},
    };
    const QString only = argc > 3 ? QString::fromLocal8Bit(argv[3]) : QString();
    for (int r = 0; r < rounds; ++r) {
        for (Scenario& s : scenarios) {
            if (!only.isEmpty() && only != QLatin1String(s.name)) continue;
            Touch(s.file, r);
            double ours = 0, plain = 0;
            // Taking turns at who goes first.
            auto timeOurs = [&] {
                QElapsedTimer t;
                t.start();
                s.ours();
                ours = t.nsecsElapsed() / 1e9;
            };
            if (r % 2) {
                timeOurs();
                plain = PlainParse(s.file, s.section, s.key);
            } else {
                plain = PlainParse(s.file, s.section, s.key);
                timeOurs();
            }
            if (plain <= 0) {
                std::fprintf(stderr, "the plain parse found no [%s] %s\n", s.section.constData(), s.key.constData());
                return 1;
            }
            s.ratios.push_back(ours / plain);
            std::printf("round %d %s: ours %.6fs, plain parse %.6fs\n", r + 1, s.name, ours, plain);
        }
    }
    for (const Scenario& s : scenarios)
        if (!s.ratios.empty()) std::printf("%s median %.3f\n", s.name, Median(s.ratios));
    return 0;
}
