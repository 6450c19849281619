#include "browser/numbertexts.h"

#include <QStringList>
#include <charconv>
#include <string>
#include <system_error>

namespace {

double RatioPercent(std::int64_t compressed, std::int64_t full) {
    const double ratio = full > 0 ? 1.0 - static_cast<double>(compressed) / static_cast<double>(full) : 0.0;
    return ratio * 100.0;
}

}  // namespace

QString SizeText(std::int64_t size, const QLocale& locale) {
    return locale.toString(static_cast<qlonglong>(size));
}

QString RatioText(std::int64_t compressed, std::int64_t full, const QLocale& locale) {
    return locale.toString(RatioPercent(compressed, full), 'f', 2) + locale.percent();
}

namespace {

// The locale that formats numbers as QLocale() does without asking the
// system: the system's numbers follow LC_ALL, then LC_NUMERIC, then LANG.
QLocale WithoutQueries(const QLocale& current) {
    if (current != QLocale::system()) return current;
    QStringList names;
    for (const char* variable : {"LC_ALL", "LC_NUMERIC", "LANG"}) {
        const QString value = qEnvironmentVariable(variable);
        if (!value.isEmpty()) {
            names << value;
            break;
        }
    }
    names << current.name();
    for (const QString& name : names) {
        QLocale candidate(name);
        candidate.setNumberOptions(current.numberOptions());  // "C" alone would drop the grouping
        bool alike = true;
        for (std::int64_t n : {std::int64_t{1234567}, std::int64_t{-98765}})
            alike = alike && SizeText(n, candidate) == SizeText(n, current);
        for (std::int64_t c : {std::int64_t{250}, std::int64_t{1500}})
            alike = alike && RatioText(c, 1000, candidate) == RatioText(c, 1000, current);
        if (alike) return candidate;
    }
    return current;
}

}  // namespace

NumberTexts::NumberTexts() : NumberTexts(QLocale()) {}

NumberTexts::NumberTexts(const QLocale& locale) : locale_(WithoutQueries(locale)) {
    // Locales that group no digits (the "C" one among them) have no
    // separator between the groups.
    if (!(locale_.numberOptions() & QLocale::OmitGroupSeparator)) group_ = locale_.groupSeparator();
    decimal_ = locale_.decimalPoint();
    minus_ = locale_.negativeSign();
    percent_ = locale_.percent();
    const QString zero = locale_.zeroDigit();
    own_ = zero.size() == 1;
    if (own_) zero_ = zero.front().unicode();
    zeroRatio_ = RatioText(0, 0, locale_);  // before the probe, which asks for it
    own_ = own_ && Probe();
}

QString NumberTexts::Extension(const QString& name) {
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot < 0) return {};
    const std::u16string_view ext(reinterpret_cast<const char16_t*>(name.constData()) + dot + 1,
                                  static_cast<size_t>(name.size() - dot - 1));
    const auto it = extensions_.find(ext);
    if (it != extensions_.end()) return it->second;
    const QString text = name.mid(dot + 1);
    if (extensions_.size() >= 4096) return text;  // names of every kind: no point in keeping more
    const std::u16string_view key(reinterpret_cast<const char16_t*>(text.constData()), static_cast<size_t>(text.size()));
    extensions_.emplace(key, text);
    return text;
}

bool NumberTexts::Probe() const {
    for (std::int64_t n : {std::int64_t{0}, std::int64_t{7}, std::int64_t{12}, std::int64_t{123},
                           std::int64_t{1234}, std::int64_t{12345}, std::int64_t{123456}, std::int64_t{1234567},
                           std::int64_t{4294967295}, std::int64_t{5000000000}, std::int64_t{-5},
                           std::int64_t{-1234}, std::int64_t{-1234567}})
        if (Size(n) != locale_.toString(static_cast<qlonglong>(n))) return false;
    const std::int64_t ratios[][2] = {{0, 0},     {5, 0},       {250, 1000},     {0, 1000},     {1000, 1000},
                                      {1, 3},     {2, 3},       {1500, 1000},    {100001, 100000},
                                      {7030, 8000}, {12345, 10}, {123456789, 1}, {999, 1000}};
    for (const auto& r : ratios)
        if (Ratio(r[0], r[1]) != RatioText(r[0], r[1], locale_)) return false;
    return true;
}

QString NumberTexts::Grouped(const char* digits, std::size_t count, bool negative, QStringView tail) const {
    QString out;
    out.reserve(static_cast<qsizetype>(count + count / 3 * group_.size() + minus_.size() + tail.size()));
    if (negative) out += minus_;
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0 && (count - i) % 3 == 0 && !group_.isEmpty()) out += group_;
        out += QChar(static_cast<char16_t>(zero_ + (digits[i] - '0')));
    }
    out += tail;
    return out;
}

QString NumberTexts::Size(std::int64_t size) const {
    if (!own_) return SizeText(size, locale_);
    char digits[24];
    const bool negative = size < 0;
    const std::uint64_t magnitude = negative ? 0 - static_cast<std::uint64_t>(size) : static_cast<std::uint64_t>(size);
    const auto end = std::to_chars(digits, digits + sizeof digits, magnitude).ptr;
    return Grouped(digits, static_cast<std::size_t>(end - digits), negative, {});
}

QString NumberTexts::Ratio(std::int64_t compressed, std::int64_t full) const {
    if (full <= 0 || compressed == full) return zeroRatio_;  // a ratio of exactly 0
    if (!own_) return RatioText(compressed, full, locale_);
    // The value rounded exactly to two decimals, as Qt rounds it for
    // QLocale's text (the probe holds the two to the same digits).
    char buffer[400];
    const auto done = std::to_chars(buffer, buffer + sizeof buffer, RatioPercent(compressed, full),
                                    std::chars_format::fixed, 2);
    if (done.ec != std::errc()) return RatioText(compressed, full, locale_);
    const std::string_view plain(buffer, static_cast<std::size_t>(done.ptr - buffer));
    const bool negative = !plain.empty() && plain[0] == '-';
    const std::size_t first = negative ? 1 : 0;
    const std::size_t dot = plain.find('.');
    if (dot == std::string_view::npos) return RatioText(compressed, full, locale_);
    QString tail = decimal_;
    for (std::size_t i = dot + 1; i < plain.size(); ++i) tail += QChar(static_cast<char16_t>(zero_ + (plain[i] - '0')));
    tail += percent_;
    return Grouped(plain.data() + first, dot - first, negative, tail);
}
