// The word splitter of the text descriptions.
#include "tools/TextTokens.h"

#include <cctype>

// Walks the line once, adding each word and its quoted mark together so that the two lists stay in
// step. Both are appended to, not cleared, and words found before an unclosed quote remain in
// them.
bool TokenizeLine(const std::string& line, std::vector<std::string>& words, std::vector<bool>& quoted) {
    size_t i = 0;
    while (i < line.size()) {
        if (std::isspace(static_cast<unsigned char>(line[i]))) {
            ++i;
            continue;
        }
        if (line[i] == '#')
            break;
        // A quote inside a bare word is an ordinary character: a"b stays one word.
        if (line[i] != '"') {
            const size_t start = i;
            while (i < line.size() && !std::isspace(static_cast<unsigned char>(line[i])) && line[i] != '#')
                ++i;
            words.push_back(line.substr(start, i - start));
            quoted.push_back(false);
            continue;
        }
        std::string text;
        for (++i;; ++i) {
            if (i >= line.size())
                return false;
            if (line[i] == '"')
                break;
            // Taking the next character here keeps \" from ending the word.
            if (line[i] == '\\' && i + 1 < line.size()) {
                const char next = line[++i];
                text.push_back(next == 'n' ? '\n' : next);
                continue;
            }
            text.push_back(line[i]);
        }
        ++i;
        words.push_back(text);
        quoted.push_back(true);
    }
    return true;
}
