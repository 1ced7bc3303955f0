#include "sets/parameter_json.h"

#include <gtest/gtest.h>

#include <boost/json.hpp>

#include "device/field_reading.h"
#include "device/field_table.h"

namespace melvaro {
namespace {

namespace json = boost::json;

TEST(JsonText, WritesNumbersAndTextsAsAPersonReadsThem) {
    struct Case {
        json::value value;
        std::string text;
    };
    const Case cases[] = {
        {json::value(-1.5), "-1.5"},
        {json::value(0.0), "0.0"}, // a fraction stays one, never "0"
        {json::value(-12.0), "-12.0"},
        {json::value(7), "7"},
        {json::value("VOD"), R"("VOD")"},
        {json::value("a\"b\n"), R"("a\"b\n")"},
        // A mistyped name echoed back may be no UTF-8; the JSON must be.
        {json::value("x\xff y"), "\"x\xef\xbf\xbd y\""},
        {json::object{{"k\xc3", 1}}, "{\"k\xef\xbf\xbd\":1}"},
        {json::array{1, 2.5, json::array{}}, "[1,2.5,[]]"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(JsonText(c.value), c.text);
    }
}

std::size_t FirstOffsetOf(ReadingKind kind) {
    for (std::size_t offset = 0; offset < ParameterBlock::kSize; ++offset) {
        if (KindOf(FieldAtOffset(offset).field) == kind) {
            return offset;
        }
    }
    ADD_FAILURE() << "no field reads that way";
    return 0;
}

TEST(ParameterObject, ReadingIsANumberOnlyWhereThePanelsShowOne) {
    const std::size_t half = FirstOffsetOf(ReadingKind::HalfDecibel);
    const std::size_t crossover = FirstOffsetOf(ReadingKind::Crossover);
    const std::size_t choice = FirstOffsetOf(ReadingKind::Choice);
    ParameterBlock block;
    const FieldFacts& halfFacts = FactsOf(FieldAtOffset(half).field);
    block[half] = static_cast<std::uint8_t>(halfFacts.zero + 1);
    block[crossover] = 0;
    block[choice] = FactsOf(FieldAtOffset(choice).field).min;

    const json::object halfEntry = ParameterObject(block, half);
    ASSERT_TRUE(halfEntry.at("reading").is_double());
    EXPECT_EQ(halfEntry.at("reading").as_double(), 0.5);
    EXPECT_EQ(halfEntry.at("unit").as_string(), "dB");

    // "31.5Hz" has a point in it, yet is an entry of a list, not a number.
    const json::object crossoverEntry = ParameterObject(block, crossover);
    ASSERT_TRUE(crossoverEntry.at("reading").is_string());
    EXPECT_EQ(crossoverEntry.at("reading").as_string(),
              ReadingOf(FieldAtOffset(crossover).field, 0).value);

    EXPECT_TRUE(ParameterObject(block, choice).at("reading").is_string());

    // A byte no panel can show keeps its "#N" as text, and its raw byte.
    block[half] = 0xff;
    const json::object outside = ParameterObject(block, half);
    EXPECT_EQ(outside.at("reading").as_string(), "#255");
    EXPECT_EQ(outside.at("raw").to_number<int>(), 255);
}

} // namespace
} // namespace melvaro
