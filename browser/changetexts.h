#pragma once
// Status texts of the changing and extracting commands when something failed.

#include <QString>

// "Impossibile estrarre a.txt", or "... e altri 2 file" when more failed.
inline QString FailureText(const QString& verb, const QString& first, int failures) {
    QString text = verb + QLatin1Char(' ') + first;
    if (failures > 1) text += QStringLiteral(" e altri %1 file").arg(failures - 1);
    return text;
}
