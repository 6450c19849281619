#include <gtest/gtest.h>

#include "app/text.h"

namespace {

struct DecodeCase {
    const char* name;
    QByteArray bytes;
    QString expected;
};

class DecodeTextTest : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeTextTest, DecodesUtf8ElseWindows1252) {
    EXPECT_EQ(DecodeText(GetParam().bytes), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DecodeTextTest,
    ::testing::Values(
        DecodeCase{"Ascii", "plain .wav,3,1", "plain .wav,3,1"},
        DecodeCase{"Utf8", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", QString::fromUtf8("café € 😀")},
        DecodeCase{"Cp1252Letters", "caf\xE9 \xC0 \xFF", QString::fromUtf8("café À ÿ")},
        // The range where Windows-1252 differs from Latin-1.
        DecodeCase{"Cp1252High", "\x80\x85\x8A\x93\x94\x96\x99\x9F",
                   QString::fromUtf8("€…Š“”–™Ÿ")},
        // Undefined in the code page: the C1 control of the same number.
        DecodeCase{"Cp1252Undefined", "\x81\x8D", QString(QChar(0x81)) + QChar(0x8D)},
        // Overlong "/" and an encoded surrogate are not UTF-8.
        DecodeCase{"Overlong", "\xC0\xAF", QString::fromUtf8("À¯")},
        DecodeCase{"Surrogate", "\xED\xA0\x80", QString::fromUtf8("í\xC2\xA0€")},
        DecodeCase{"Truncated", "ab\xE2\x82", QString::fromUtf8("abâ‚")}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
