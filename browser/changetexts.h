#pragma once
// Status texts of the changing and extracting commands when something failed.

#include <QString>

#include "config/languages.h"

// failed with the first failure's name ("Impossibile estrarre a.txt"), and
// the count of the others when more failed ("... e altri 2 file").
inline QString FailureText(const QString& failed, const QString& first, int failures) {
    const QString text = FillText(failed, first);
    if (failures <= 1) return text;
    return FillText(Lang().strMsgMoreFailed, text, QString::number(failures - 1));
}
