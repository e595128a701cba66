// The figures of a small timing program as JSON, for scripts/bench to make its tables from: one
// object per case, written as a list to the file named by --json FILE. The console output stays
// as it is.
#pragma once

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace lfbench {

class JsonFigures {
public:
    // The file --json names, or none: then write() does nothing.
    JsonFigures(int argc, char** argv)
    {
        for (int i = 1; i + 1 < argc; ++i)
            if (std::strcmp(argv[i], "--json") == 0) path_ = argv[i + 1];
    }

    // Starts the next case's object.
    void begin() { cases_.emplace_back(); }
    void add(const std::string& key, double value)
    {
        char text[64] = "null"; // what JSON has for a figure that could not be taken
        if (std::isfinite(value)) std::snprintf(text, sizeof text, "%.17g", value);
        cases_.back().emplace_back(key, text);
    }
    void add(const std::string& key, const std::string& value) { cases_.back().emplace_back(key, quoted(value)); }

    // False when the file was asked for and could not be written.
    bool write() const
    {
        if (path_.empty()) return true;
        FILE* file = std::fopen(path_.c_str(), "w");
        if (file == nullptr) return false;
        std::fputs("[\n", file);
        for (std::size_t c = 0; c < cases_.size(); ++c) {
            std::fputs("  {", file);
            for (std::size_t k = 0; k < cases_[c].size(); ++k)
                std::fprintf(file, "%s%s: %s", k ? ", " : "", quoted(cases_[c][k].first).c_str(),
                             cases_[c][k].second.c_str());
            std::fputs(c + 1 < cases_.size() ? "},\n" : "}\n", file);
        }
        std::fputs("]\n", file);
        return std::fclose(file) == 0;
    }

private:
    static std::string quoted(const std::string& text)
    {
        std::string out = "\"";
        for (const char ch : text) {
            if (ch == '"' || ch == '\\') {
                out += '\\';
                out += ch;
            } else if (static_cast<unsigned char>(ch) < 0x20) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", ch);
                out += escaped;
            } else {
                out += ch;
            }
        }
        return out + "\"";
    }

    std::string path_;
    std::vector<std::vector<std::pair<std::string, std::string>>> cases_;
};

} // namespace lfbench
