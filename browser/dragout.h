#pragma once
// The data of a drag out of the file list: a promise of files that are
// extracted only when the drop target asks for them.

#include <QList>
#include <QMimeData>
#include <QPointer>
#include <QUrl>

class frmMain;

class DragOutData : public QMimeData {
    Q_OBJECT
public:
    explicit DragOutData(frmMain* window);

    QStringList formats() const override;
    bool hasFormat(const QString& mimeType) const override;

protected:
    // "text/uri-list": at the first request, the selected rows are extracted
    // into the emptied temporary folder and the file URLs of its top-level
    // entries come back (as a list of URLs, or as the uri-list bytes).
    QVariant retrieveData(const QString& mimeType, QMetaType type) const override;

private:
    QPointer<frmMain> window_;
    mutable bool produced_ = false;
    mutable QList<QUrl> urls_;
};
