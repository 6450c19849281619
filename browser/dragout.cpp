/*
 * Offers the dragged files under one format and puts off the extraction until the data itself is
 * requested; later requests reuse the URLs kept from the first.
 */
#include "browser/dragout.h"

#include "browser/frmMain.h"

namespace {
const QString& UriList() {
    static const QString kUriList = QStringLiteral("text/uri-list");
    return kUriList;
}
}  // namespace

DragOutData::DragOutData(frmMain* window) : window_(window) {}

QStringList DragOutData::formats() const { return {UriList()}; }

bool DragOutData::hasFormat(const QString& mimeType) const { return mimeType == UriList(); }

QVariant DragOutData::retrieveData(const QString& mimeType, QMetaType type) const {
    if (mimeType != UriList()) return {};
    if (!produced_) {
        // Set before the call, so a request arriving during the extraction does not start a second
        // one. An empty result is kept too, as when the window is already gone.
        produced_ = true;
        if (window_) urls_ = window_->DragOutFiles();
    }
    if (type.id() == QMetaType::QByteArray || type.id() == QMetaType::QString) {
        QByteArray bytes;
        for (const QUrl& url : urls_) bytes += url.toEncoded() + "\r\n";
        if (type.id() == QMetaType::QString) return QString::fromUtf8(bytes);
        return bytes;
    }
    QVariantList list;
    for (const QUrl& url : urls_) list.append(url);
    return list;
}
