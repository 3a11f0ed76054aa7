// The word splitter of our text descriptions (resources, dialogs): blanks
// separate words, '#' starts a comment outside quotes, and a word in double
// quotes keeps its blanks and takes \n, \" and \\.
#pragma once
#include <string>
#include <vector>

// Splits a line into words, telling which were quoted; false for a quote
// that is not closed.
bool TokenizeLine(const std::string& line, std::vector<std::string>& words, std::vector<bool>& quoted);
