#pragma once
// Size and ratio texts in the user's number format.

#include <QLocale>
#include <QString>
#include <cstdint>
#include <string_view>
#include <unordered_map>

// Sizes as "#,##0" and the ratio as a percentage with two decimals, in the
// user's number format.
QString SizeText(std::int64_t size, const QLocale& locale = QLocale());
QString RatioText(std::int64_t compressed, std::int64_t full, const QLocale& locale = QLocale());

// The size and ratio texts of one listing pass, in the number format of
// QLocale(). Asking the system locale costs a query per separator and sign,
// and QLocale's general formatting a good deal more, for every cell of
// every row: this takes the separators once, and formats by itself only
// when its own texts match the locale's on a set of probes; otherwise it
// leaves each number to the locale.
class NumberTexts {
public:
    explicit NumberTexts(const QLocale& locale);
    NumberTexts();  // QLocale()
    QString Size(std::int64_t size) const;
    QString Ratio(std::int64_t compressed, std::int64_t full) const;
    const QLocale& Locale() const { return locale_; }
    // The extension of a shown name, one shared text per distinct extension
    // of the pass (most rows share a few).
    QString Extension(const QString& name);

private:
    bool Probe() const;
    QString Grouped(const char* digits, std::size_t count, bool negative, QStringView tail) const;

    QLocale locale_;
    bool own_ = false;
    QString group_, decimal_, minus_, percent_;
    QString zeroRatio_;  // stored as it is, or empty: the most common ratio
    std::unordered_map<std::u16string_view, QString> extensions_;  // keys view their values
    char16_t zero_ = u'0';
};
