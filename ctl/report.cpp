#include "ctl/report.h"

#include <algorithm>
#include <cstdio>

#include "device/field_reading.h"
#include "device/field_table.h"
#include "device/parameter_names.h"

namespace melvaro::ctl {
namespace {

std::string Pad(std::string text, std::size_t width) {
    if (text.size() < width) {
        text.resize(width, ' ');
    }
    return text;
}

std::string PadLeft(const std::string& text, std::size_t width) {
    return text.size() < width ? std::string(width - text.size(), ' ') + text : text;
}

std::string Reads(const ParameterBlock& block, std::size_t offset) {
    return ReadingText(ReadingOf(FieldAtOffset(offset).field, block[offset]));
}

std::size_t NameWidth(const std::vector<std::size_t>& offsets) {
    std::size_t width = 9; // "parameter"
    for (std::size_t offset : offsets) {
        width = std::max(width, ParameterName(offset).size());
    }
    return width + 2;
}

} // namespace

std::string JsonEscape(std::string_view text) {
    std::string out;
    for (char c : text) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (static_cast<unsigned char>(c) < 0x20) {
                char hex[8];
                std::snprintf(hex, sizeof hex, "\\u%04x", static_cast<unsigned char>(c));
                out += hex;
            } else {
                out += c;
            }
        }
    }
    return out;
}

void Json::Separate() {
    if (needComma_) {
        text_ += ',';
    }
    needComma_ = false;
}

Json& Json::Open(char bracket) {
    Separate();
    text_ += bracket;
    return *this;
}

Json& Json::Close(char bracket) {
    text_ += bracket;
    needComma_ = true;
    return *this;
}

Json& Json::Key(std::string_view key) {
    Separate();
    text_ += '"' + JsonEscape(key) + "\":";
    return *this;
}

Json& Json::String(std::string_view text) {
    Separate();
    text_ += '"' + JsonEscape(text) + '"';
    needComma_ = true;
    return *this;
}

Json& Json::Raw(std::string_view text) {
    Separate();
    text_ += text;
    needComma_ = true;
    return *this;
}

Json& Json::Number(long long value) {
    return Raw(std::to_string(value));
}

Json& Json::Bool(bool value) {
    return Raw(value ? "true" : "false");
}

std::vector<std::size_t> AllOffsets() {
    std::vector<std::size_t> offsets(ParameterBlock::kSize);
    for (std::size_t i = 0; i < offsets.size(); ++i) {
        offsets[i] = i;
    }
    return offsets;
}

std::string ParameterTable(const ParameterBlock& block, const std::vector<std::size_t>& offsets) {
    const std::size_t width = NameWidth(offsets);
    std::string out = Pad("parameter", width) + Pad("reading", 12) + "raw\n";
    for (std::size_t offset : offsets) {
        out += Pad(ParameterName(offset), width) + Pad(Reads(block, offset), 12) +
               PadLeft(std::to_string(block[offset]), 3) + '\n';
    }
    return out;
}

void ParameterEntry(Json& json, const ParameterBlock& block, std::size_t offset) {
    const Field field = FieldAtOffset(offset).field;
    const Reading reading = ReadingOf(field, block[offset]);
    const ReadingKind kind = KindOf(field);
    json.Open('{').Key("name").String(ParameterName(offset)).Key("reading");
    if (reading.inRange && kind != ReadingKind::Choice && kind != ReadingKind::Crossover) {
        json.Raw(reading.value);
    } else {
        json.String(reading.value);
    }
    json.Key("unit").String(reading.unit).Key("raw").Number(block[offset]).Close('}');
}

void ParameterJson(Json& json, const ParameterBlock& block,
                   const std::vector<std::size_t>& offsets) {
    json.Open('[');
    for (std::size_t offset : offsets) {
        ParameterEntry(json, block, offset);
    }
    json.Close(']');
}

std::vector<std::size_t> Differences(const ParameterBlock& a, const ParameterBlock& b) {
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < ParameterBlock::kSize; ++i) {
        if (a[i] != b[i]) {
            offsets.push_back(i);
        }
    }
    return offsets;
}

std::string DiffTable(const ParameterBlock& a, const ParameterBlock& b, const std::string& aLabel,
                      const std::string& bLabel) {
    const std::vector<std::size_t> offsets = Differences(a, b);
    const std::size_t width = NameWidth(offsets);
    std::size_t aWidth = aLabel.size();
    for (std::size_t offset : offsets) {
        aWidth = std::max(aWidth, Reads(a, offset).size());
    }
    aWidth += 2;
    std::string out = Pad("parameter", width) + Pad(aLabel, aWidth) + bLabel + '\n';
    for (std::size_t offset : offsets) {
        out += Pad(ParameterName(offset), width) + Pad(Reads(a, offset), aWidth) +
               Reads(b, offset) + '\n';
    }
    return out;
}

} // namespace melvaro::ctl
