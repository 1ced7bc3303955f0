#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "device/parameter_block.h"

namespace melvaro::ctl {

// Builds a JSON text piece by piece; strings are escaped, nothing is checked.
class Json {
public:
    Json& Open(char bracket); // '{' or '['
    Json& Close(char bracket);
    Json& Key(std::string_view key);
    Json& String(std::string_view text);
    Json& Raw(std::string_view text); // a number or true/false/null as written
    Json& Number(long long value);
    Json& Bool(bool value);
    const std::string& Text() const { return text_; }

private:
    void Separate();
    std::string text_;
    bool needComma_ = false;
};

std::string JsonEscape(std::string_view text);

// The table `show`, `read` and `get` print: parameter, reading, raw byte.
std::string ParameterTable(const ParameterBlock& block, const std::vector<std::size_t>& offsets);

// The same as a JSON array of {"name", "reading", "unit", "raw"}; the reading
// is a number where the panels show one, else a text.
void ParameterJson(Json& json, const ParameterBlock& block,
                   const std::vector<std::size_t>& offsets);
void ParameterEntry(Json& json, const ParameterBlock& block, std::size_t offset);

// The offsets where two blocks differ.
std::vector<std::size_t> Differences(const ParameterBlock& a, const ParameterBlock& b);

// `diff`'s table: parameter, reading in A, reading in B.
std::string DiffTable(const ParameterBlock& a, const ParameterBlock& b, const std::string& aLabel,
                      const std::string& bLabel);

std::vector<std::size_t> AllOffsets();

} // namespace melvaro::ctl
