#pragma once
// The pattern language of Find: "*" any run of characters (none included),
// "?" any one character, "#" any one digit 0-9, "[list]" any one character
// of the list (ranges such as a-z allowed; "[!list]" any one character not
// in it); every other character stands for itself, compared by code point.
// The whole text has to match.
//
// Malformed patterns never fail: a "[" without its "]" stands for itself,
// and so does everything after it; "[]" matches nothing at all (an empty
// run, as if it were not there); a "-" first or last in a list is itself;
// a range written backwards (z-a) holds no character.

#include <QString>
#include <vector>

class LikePattern {
public:
    explicit LikePattern(const QString& pattern);
    bool Matches(const QString& text) const;

private:
    struct Range {
        char32_t low, high;
    };
    struct Token {
        enum Kind { Literal, Star, AnyOne, Digit, List } kind = Literal;
        char32_t ch = 0;             // Literal
        bool negated = false;        // List
        std::vector<Range> ranges;   // List
        bool Accepts(char32_t c) const;
    };
    std::vector<Token> tokens_;
};

// The same rule as a single call.
bool Like(const QString& text, const QString& pattern);

// Find's rule: the name matches "*" + text + "*", both in lower case.
LikePattern FindPattern(const QString& findText);
bool FindMatches(const LikePattern& pattern, const QString& name);
