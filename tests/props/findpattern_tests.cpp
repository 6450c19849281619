/*
 * Runs two tables of name matching cases. The first gives Like a text and a pattern and expects a
 * match when the pattern covers the whole text, with case counting. The second goes through
 * FindPattern and FindMatches, which ignore case and find the typed text anywhere in a path, with
 * the same wildcards still working inside it. The rows do not depend on each other, and a failing
 * one is reported with its own text and pattern.
 */
#include <gtest/gtest.h>

#include "browser/findpattern.h"
#include "support/testsupport.h"

namespace {

// Some rows need a star to give up its first choice. For "aaab" and "*ab" the a at index 0 is
// followed by another a, so the search must go on until "ab" fits at index 2. In "mississippi" the
// "si" at index 3 fails on the s behind it, and the one at index 6 succeeds.
TEST(LikePattern, Table) {
    const struct {
        const char* text;
        const char* pattern;
        bool match;
    } cases[] = {
        // literals: whole text, by character code
        {"abc", "abc", true}, {"abc", "ab", false}, {"abc", "abcd", false},
        {"abc", "ABC", false}, {"", "", true}, {"a", "", false},
        // *
        {"", "*", true}, {"", "**", true}, {"abc", "*", true}, {"abc", "a*", true},
        {"abc", "*c", true}, {"abc", "*b*", true}, {"abc", "a*c", true}, {"ac", "a*c", true},
        {"abc", "*d*", false}, {"aaab", "*ab", true}, {"abab", "*ab*ab", true},
        {"abcb", "a*b", true}, {"abcd", "a*b", false}, {"mississippi", "*sip*", true},
        // ?
        {"abc", "a?c", true}, {"ac", "a?c", false}, {"abc", "???", true}, {"ab", "???", false},
        {"abc", "?*", true}, {"", "?*", false},
        // #
        {"a1", "a#", true}, {"ab", "a#", false}, {"a12", "a##", true}, {"a0", "a#", true},
        {"a9", "a#", true},
        // lists
        {"b", "[abc]", true}, {"d", "[abc]", false}, {"m", "[a-z]", true}, {"M", "[a-z]", false},
        {"5", "[0-9]", true}, {"d", "[!abc]", true}, {"a", "[!abc]", false},
        {"m", "[!a-z]", false}, {"x7", "x[!a-z]", true}, {"-", "[-a]", true},
        {"-", "[a-]", true}, {"b", "[a-]", false}, {"q", "[a-cx-z]", false},
        {"y", "[a-cx-z]", true}, {"*", "[*]", true}, {"a", "[*]", false},
        {"?", "[?]", true}, {"#", "[#]", true}, {"[", "[[]", true},
        {"m", "[z-a]", false},       // a range written backwards holds nothing
        {"ab", "a[]b", true},        // [] is an empty run
        {"x", "[!]", true},          // not in an empty list: any one character
        // a "[" without "]" is itself, and so is the rest
        {"a[b", "a[b", true}, {"a[", "*[", true}, {"ab", "a[b", false},
        {"[x*", "[x*", true}, {"a]", "a]", true},
        // other characters are themselves
        {"!", "!", true}, {"a\\b", "a\\b", true}, {"a\\b", "*\\*", true},
        {"caf\u00e9", "caf?", true}, {"caf\u00e9", "*\u00e9", true},
        {"\U0001F600x", "?x", true},  // one character beyond 16 bits
    };
    // Decoding from UTF-8 comes first, so that ? is held against characters and not bytes: the é
    // of "café" is two bytes in the source text but takes a single ?.
    for (const auto& c : cases)
        EXPECT_EQ(Like(QString::fromUtf8(c.text), QString::fromUtf8(c.pattern)), c.match)
            << '"' << c.text << "\" Like \"" << c.pattern << '"';
}

// A wildcard in the typed text must still find its character: "unit?" matches "units\a.blp"
// because the s fills the ?, but not "unit", where nothing is left for it.
TEST(LikePattern, FindRuleIgnoresCaseAndLooksAnywhere) {
    const struct {
        const char* name;
        const char* findText;
        bool match;
    } cases[] = {
        {"units\\human\\footman.mdx", "Foot", true},
        {"UNITS\\HUMAN\\FOOTMAN.MDX", "foot", true},
        {"units\\human\\footman.mdx", "human\\", true},  // the folder part counts
        {"unit1.txt", "unit?", true},
        {"units\\a.blp", "unit?", true},
        {"unit", "unit?", false},
        {"readme.txt", "", true},  // "**" matches every name
        {"", "", true},
        {"readme.txt", "q", false},
        {"war3map.j", "map.[!w]", true},
        // the user's "[" makes a list: "a[1]" looks for "a1"
        {"a1.txt", "a[1]", true},
        {"a[1].txt", "a[1]", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FindMatches(FindPattern(c.findText), QString::fromUtf8(c.name)), c.match)
            << c.name << " / " << c.findText;
}

}  // namespace
