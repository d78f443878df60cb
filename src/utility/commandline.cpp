#include "utility/commandline.h"

namespace veltranova {
namespace utility {

namespace {

// Splits a command-line text into words. A space outside quotes ends a word
// (empty words are not emitted there). A double quote is a quote mark when
// the current word is empty, when it ends the text or when a space follows
// it; inside a word it is an ordinary character. A closing quote mark emits
// the word even when it is empty.
std::vector<std::string> SplitWords(const std::string& text) {
    std::vector<std::string> words;
    std::string current;
    bool quoted = false;
    const std::size_t length = text.size();
    for (std::size_t i = 0; i < length; ++i) {
        const char c = text[i];
        if (c == ' ' && !quoted) {
            if (!current.empty()) {
                words.push_back(current);
                current.clear();
            }
            continue;
        }
        if (c == '"' && (current.empty() || i + 1 == length || text[i + 1] == ' ')) {
            if (quoted) {
                words.push_back(current);
                current.clear();
            }
            quoted = !quoted;
            continue;
        }
        current += c;
    }
    if (!current.empty()) {
        words.push_back(current);
    }
    return words;
}

ParamMap ParseWords(const std::vector<std::string>& words, char prefix) {
    ParamMap params;
    std::vector<std::string>* current = nullptr;
    for (const std::string& word : words) {
        if (!word.empty() && word[0] == prefix) {
            // A repeated option keeps the values it has.
            current = word.size() > 1 ? &params[word.substr(1)] : nullptr;
        } else if (current != nullptr) {
            current->push_back(word);
        }
    }
    return params;
}

}  // namespace

ParamMap CommandLineParse(int count, const char* const* words, char prefix) {
    std::vector<std::string> list;
    for (int i = 0; words != nullptr && i < count; ++i) {
        list.emplace_back(words[i] != nullptr ? words[i] : "");
    }
    return ParseWords(list, prefix);
}

ParamMap CommandLineParse(const std::string& text, char prefix) { return ParseWords(SplitWords(text), prefix); }

bool HaveToken(const ParamMap& params, const std::string& name) { return params.count(name) != 0; }

bool HaveParam(const ParamMap& params, const std::string& name) {
    const auto found = params.find(name);
    return found != params.end() && !found->second.empty();
}

std::optional<std::string> GetParam(const ParamMap& params, const std::string& name, std::size_t index) {
    const auto found = params.find(name);
    if (found == params.end() || index >= found->second.size()) {
        return std::nullopt;
    }
    return found->second[index];
}

std::optional<std::vector<std::string>> GetParams(const ParamMap& params, const std::string& name) {
    const auto found = params.find(name);
    if (found == params.end()) {
        return std::nullopt;
    }
    return found->second;
}

std::string GetParamLine(const ParamMap& params, const std::string& name) {
    std::string line;
    const auto found = params.find(name);
    if (found == params.end()) {
        return line;
    }
    const std::vector<std::string>& values = found->second;
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i != 0) {
            line += ' ';
        }
        line += values[i];
    }
    return line;
}

}  // namespace utility
}  // namespace veltranova
