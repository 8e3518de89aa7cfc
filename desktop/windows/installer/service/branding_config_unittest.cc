#include "desktop/windows/installer/service/branding_config.h"

#include "gtest/gtest.h"

namespace {

constexpr char kBranding[] = R"({
  "company_name": "Acme",
  "major_delta": -2,
  "major_as_text": "-2",
  "white_labeled": true,
  "int_one": 1,
  "double_one": 1.0,
  "urls": {"help": "https://help.acme.example/", "nested": {"deep": "x"}},
  "list": ["a"]
})";

TEST(BrandingConfigTest, DottedPathsAndTypes) {
  const base::Value::Dict dict = BrandingConfig::Parse(kBranding);
  ASSERT_FALSE(dict.empty());

  const struct {
    const char* path;
    const char* as_string;
    int as_int;
    bool as_bool;
  } kCases[] = {
      {"company_name", "Acme", 0, false},
      {"urls.help", "https://help.acme.example/", 0, false},
      {"urls.nested.deep", "x", 0, false},
      {"urls.missing", "", 0, false},
      {"company_name.below_a_string", "", 0, false},  // only objects can be descended into
      {"urls", "", 0, false},                         // an object is not a string
      {"list.0", "", 0, false},                       // nor is a list an object
      {"", "", 0, false},
      {".company_name", "", 0, false},
      {"company_name.", "", 0, false},
      {"major_delta", "", -2, false},
      {"major_as_text", "-2", 0, false},  // a string is never read as an integer
      {"double_one", "", 0, false},       // 1.0 is not an integer
      {"white_labeled", "", 0, true},
      {"int_one", "", 1, false},          // an integer is never read as a boolean
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(c.as_string, BrandingConfig::GetStringFrom(dict, c.path));
    EXPECT_EQ(c.as_int, BrandingConfig::GetIntFrom(dict, c.path));
    EXPECT_EQ(c.as_bool, BrandingConfig::GetBoolFrom(dict, c.path));
  }
}

TEST(BrandingConfigTest, TextThatIsNotAJsonObjectGivesAnEmptyDictionary) {
  const char* const kTexts[] = {
      "",
      "not json",
      "[\"company_name\"]",
      "\"a string\"",
      "{\"company_name\": \"Acme\",}",  // the reader is strict
      "{\"company_name\": \"Acme\"} trailing",
      "{\"company_name\": \"Acme\"",
  };
  for (const char* text : kTexts) {
    SCOPED_TRACE(text);
    const base::Value::Dict dict = BrandingConfig::Parse(text);
    EXPECT_TRUE(dict.empty());
    EXPECT_EQ("", BrandingConfig::GetStringFrom(dict, "company_name"));
  }
}

TEST(BrandingConfigTest, ResourceBytesAreTakenWholeWithoutTerminator) {
  // A resource is not zero-terminated: the text is exactly the resource's bytes.
  const std::string text(R"({"product_name": "Acme"})");
  const base::Value::Dict dict = BrandingConfig::Parse(std::string_view(text.data(), text.size()));
  EXPECT_EQ("Acme", BrandingConfig::GetStringFrom(dict, "product_name"));
}

// This test binary carries the Varnu edition's branding as its own TXT 133 resource.
TEST(BrandingConfigTest, ReadsTheMainExecutablesResource) {
  EXPECT_EQ("Varnu Software", BrandingConfig::GetCompanyName());
  EXPECT_EQ("Varnu", BrandingConfig::GetProductName());
  EXPECT_EQ("VNU", BrandingConfig::GetUserAgentName());
  EXPECT_EQ("varnu", BrandingConfig::GetFileNameBase());
  EXPECT_EQ(0, BrandingConfig::GetMajorDelta());
  EXPECT_FALSE(BrandingConfig::IsWhiteLabeled());
  EXPECT_TRUE(BrandingConfig::ShouldScheduleAutoupdateTask());
  EXPECT_EQ(".varnu.example", BrandingConfig::GetDomain());
  EXPECT_EQ("https://help.varnu.example/", BrandingConfig::GetUrl("help"));
  EXPECT_EQ("", BrandingConfig::GetUrl("no_such_address"));
  EXPECT_EQ(&BrandingConfig::Get(), &BrandingConfig::Get());
}

}  // namespace
