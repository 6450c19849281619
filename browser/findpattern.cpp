/*
 * Compiles a wildcard pattern into tokens once, then runs them over any number of texts. Pattern
 * and text both become UTF-32 first, so a character outside the BMP is one step for a wildcard.
 * FindPattern and FindMatches each lower the case of their own side and belong together; Like
 * compares case as it stands.
 */
#include "browser/findpattern.h"

#include <QList>

namespace {

std::u32string CodePoints(const QString& s) {
    const QList<uint> ucs4 = s.toUcs4();
    return std::u32string(ucs4.begin(), ucs4.end());
}

}  // namespace

bool LikePattern::Token::Accepts(char32_t c) const {
    switch (kind) {
        case Literal: return c == ch;
        case AnyOne: return true;
        case Digit: return c >= U'0' && c <= U'9';
        case List: {
            bool in = false;
            for (const Range& r : ranges)
                if (c >= r.low && c <= r.high) {
                    in = true;
                    break;
                }
            // "[!]" has no ranges and is negated, so it takes any one character.
            return in != negated;
        }
        // Matches handles a star before it asks Accepts, as a star takes no fixed character.
        case Star: break;
    }
    return false;
}

LikePattern::LikePattern(const QString& pattern) {
    const std::u32string p = CodePoints(pattern);
    const size_t n = p.size();
    for (size_t i = 0; i < n; ++i) {
        const char32_t c = p[i];
        Token t;
        t.kind = Token::Literal;
        if (c == U'*') {
            // Runs of stars are one star.
            if (!tokens_.empty() && tokens_.back().kind == Token::Star) continue;
            t.kind = Token::Star;
        } else if (c == U'?') {
            t.kind = Token::AnyOne;
        } else if (c == U'#') {
            t.kind = Token::Digit;
        } else if (c == U'[') {
            // The first "]" closes the list, so "]" cannot be a member: "[]a]" is an empty run,
            // then "a" and "]".
            const size_t close = p.find(U']', i + 1);
            if (close == std::u32string::npos) {
                t.ch = c;  // no list: the bracket is itself
            } else {
                size_t j = i + 1;
                if (j < close && p[j] == U'!') {
                    t.negated = true;
                    ++j;
                }
                if (j == close && !t.negated) {  // "[]": an empty run
                    i = close;
                    continue;
                }
                t.kind = Token::List;
                while (j < close) {
                    const char32_t low = p[j];
                    // Both ends must lie before the "]": "[a-c-e]" holds a to c, "-" and "e",
                    // while the "-" in "[a-]" is single.
                    if (j + 2 < close && p[j + 1] == U'-') {
                        t.ranges.push_back({low, p[j + 2]});  // backwards: holds nothing
                        j += 3;
                    } else {
                        t.ranges.push_back({low, low});
                        ++j;
                    }
                }
                i = close;
            }
        } else {
            t.ch = c;
        }
        tokens_.push_back(std::move(t));
    }
}

bool LikePattern::Matches(const QString& text) const {
    const std::u32string s = CodePoints(text);
    // Every token but the star takes exactly one character, so one step
    // back to the last star is all the backtracking needed.
    size_t ti = 0, si = 0;
    size_t starToken = std::u32string::npos, starText = 0;
    const size_t m = tokens_.size();
    while (si < s.size()) {
        if (ti < m && tokens_[ti].kind == Token::Star) {
            starToken = ti++;
            starText = si;
        } else if (ti < m && tokens_[ti].Accepts(s[si])) {
            ++ti;
            // Each retry gives the last star one more character. "*ab" on "aab" fails at the
            // second "a", restarts there with the star holding one "a", and matches.
            ++si;
        } else if (starToken != std::u32string::npos) {
            ti = starToken + 1;
            si = ++starText;
        } else {
            return false;
        }
    }
    while (ti < m && tokens_[ti].kind == Token::Star) ++ti;
    // The text is used up, so a token left over other than a star means no match.
    return ti == m;
}

bool Like(const QString& text, const QString& pattern) { return LikePattern(pattern).Matches(text); }

// Empty text gives a lone star, which matches every name.
LikePattern FindPattern(const QString& findText) {
    return LikePattern(QLatin1Char('*') + findText.toLower() + QLatin1Char('*'));
}

bool FindMatches(const LikePattern& pattern, const QString& name) {
    return pattern.Matches(name.toLower());
}
