/*
 * Builds the archive properties dialog once and refills it on each ShowArchive call. The
 * constructor creates the value labels and passes them to the base class for layout; ShowArchive
 * then replaces their texts from the file on disk and from the totals its caller supplies. The
 * ratio and the bar come last, because they are worked out from the size texts already placed in
 * the labels. GeneralDateText, a free function, widens the locale's short date and time patterns
 * for the date row.
 */
#include "browser/frmInfoMPQ.h"

#include <QDateTime>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/mpqheader.h"
#include "app/paths.h"
#include "browser/frmInfoFile.h"
#include "browser/listing.h"
#include "config/languages.h"

frmInfoMPQ::frmInfoMPQ(QWidget* parent)
    : PropertiesDialog(QStringLiteral("frmInfoMPQ"),
                       {"Percorso:", "Nome:", "Dimensione:", "Decompresso:", "Ultima modifica:",
                        "Files in archivio:", "Files visualizzati:"},
                       parent) {
    lblPath = ValueLabel("lblPath", "%POSIZIONE%");
    lblName = ValueLabel("lblName", "%NOME%");
    lblSize = ValueLabel("lblSize", "%DIMENSIONE%");
    lblDecompress = ValueLabel("lblDecompress", "%DECOMPRESSO%");
    lblLast = ValueLabel("lblLast", "%ULTIMAMODIFICA%");
    lblNFiles = ValueLabel("lblNFiles", "%NUMEROFILES%");
    lblFilesView = ValueLabel("lblFilesView", "%FILESVISUALIZZATI%");
    lblPath->setWordWrap(true);
    // The labels must stay in the order of the captions given to the base class above, or values
    // would stand beside the wrong caption.
    LayOut({lblPath, lblName, lblSize, lblDecompress, lblLast, lblNFiles, lblFilesView}, 400);
}

void frmInfoMPQ::ShowArchive(const QString& archivePath, std::int64_t uncompressedTotal,
                             int rowsShown) {
    const QLocale locale;
    // Read from disk now; an archive gone since its listing shows size 0,
    // no date and no header count.
    const QFileInfo file(archivePath);
    const bool present = file.isFile();
    lblName->setText(GetFileName(archivePath));
    lblPath->setText(GetFolderPath(archivePath));
    lblSize->setText(SizeText(present ? file.size() : 0, locale));
    lblDecompress->setText(SizeText(uncompressedTotal, locale));
    lblFilesView->setText(QString::number(rowsShown));
    lblNFiles->setText(QString::number(GetMpqFileCount(archivePath)));
    const QDateTime changed = present ? file.lastModified() : QDateTime();
    lblLast->setText(changed.isValid() ? GeneralDateText(changed, locale) : QString());

    double r = 0;
    QString ratio = QStringLiteral("0") + locale.percent();
    if (uncompressedTotal > 0) {
        // From the numbers as shown, as the file dialog does.
        const std::int64_t size = ReadBackNumber(lblSize->text(), locale);
        const std::int64_t total = ReadBackNumber(lblDecompress->text(), locale);
        // Tested again because text that cannot be read back gives 0, which must not become the
        // divisor.
        if (total > 0) {
            // A size of 250 against a total of 1000 gives 0.75. An archive larger than its
            // contents gives a negative r, for which the bar has height 0.
            r = 1.0 - static_cast<double>(size) / static_cast<double>(total);
            ratio = RatioText(size, total, locale);
        }
    }
    lblRatio->setText(ratio);
    SetSavedSpaceBar(picSize, picRatio, r);
}

QString GeneralDateText(const QDateTime& when, const QLocale& locale) {
    QString date = locale.dateFormat(QLocale::ShortFormat);
    // Turns "dd/MM/yy" into "dd/MM/yyyy". Without the test, a pattern that has "yyyy" already
    // would end up with eight letters.
    if (!date.contains(QLatin1String("yyyy"))) date.replace(QLatin1String("yy"), QLatin1String("yyyy"));
    QString time = locale.timeFormat(QLocale::ShortFormat);
    if (!time.contains(QLatin1Char('s'))) {
        // The seconds follow the minutes, with the separator before those.
        const qsizetype m = time.indexOf(QLatin1Char('m'));
        if (m >= 0) {
            // For "h:mm AP", m is 2 and end stops at 4; the separator is the ":" at index 1, so
            // the pattern becomes "h:mm:ss AP".
            qsizetype end = m;
            while (end < time.size() && time[end] == u'm') ++end;
            const QString separator = m > 0 ? QString(time[m - 1]) : QStringLiteral(":");
            time.insert(end, separator + QStringLiteral("ss"));
        }
    }
    return locale.toString(when, date + QLatin1Char(' ') + time);
}

