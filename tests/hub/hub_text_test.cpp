// Names travel exactly: UTF-8 in JSON, code page 852 letters in the file,
// and back; what the file cannot carry faithfully is refused before anything
// reaches the register.
#include "HubFixture.h"

namespace varkel::testkit {
namespace {

using nlohmann::json;

// Adds nothing to the base fixture but its own suite name for the tests below.
class HubTextTest : public HubTest {};

TEST_F(HubTextTest, NamesComeBackAsTheyWent) {
  StartHub(json::array({Register("shop")}));
  const json names = {"ąćęłńóśźż", "ĄĆĘŁŃÓŚŹŻ", "Café Müller ß € Žufan", "Sok \"Tymbark\" 1,5l"};
  json goods = json::array();
  // PLUs run from 1 in the order of the names, so the list read back can be compared by index.
  for (size_t i = 0; i < names.size(); ++i) goods.push_back({{"plu", i + 1}, {"name", names[i]}});
  json job = Run("POST", "/api/v1/registers/shop/goods", json{{"goods", goods}}.dump());
  ASSERT_EQ(job["state"], "succeeded") << job;
  job = Run("GET", "/api/v1/registers/shop/goods");
  // Checks the count first, since the loop goes by the names sent and would index past a shorter
  // answer.
  ASSERT_EQ(job["result"]["goods"].size(), names.size()) << job;
  for (size_t i = 0; i < names.size(); ++i) EXPECT_EQ(job["result"]["goods"][i]["name"], names[i]);
}

TEST_F(HubTextTest, WhatTheFileCannotCarryIsRefusedNamingFieldItemAndCharacter) {
  StartHub(json::array({Register("shop")}));
  struct Case {
    const char* target;
    const char* body;
    const char* field;
    // Position in the request's list counting from 1, not the PLU: the bad barcode sits under PLU
    // 3 but is item 2.
    int item;
    // The offending character itself, or its code point when it is a control character, as U+000A
    // for the newline.
    const char* character;
  };
  const Case cases[] = {
      {"/goods", R"({"goods": [{"plu": 1, "name": "Chleb"}, {"plu": 2, "name": "Grätz"}]})", "name", 2, "ä"},
      {"/goods", R"({"goods": [{"plu": 1, "name": "Niño"}]})", "name", 1, "ñ"},
      {"/goods", R"({"goods": [{"plu": 1, "name": "Tea 🍵"}]})", "name", 1, "🍵"},
      {"/goods", R"({"goods": [{"plu": 1, "name": "© Firma"}]})", "name", 1, "©"},
      {"/goods", R"({"goods": [{"plu": 1, "name": "a\nb"}]})", "name", 1, "U+000A"},
      {"/goods", R"({"goods": [{"plu": 1, "barcode": "59€"}, {"plu": 3, "barcode": "1ñ"}]})", "barcode", 2, "ñ"},
      {"/packaging", R"({"packaging": [{"number": 1, "name": "Ťava"}]})", "name", 1, "Ť"},  // Ť's byte is Ź's
      {"/barcodes", R"({"barcodes": [{"plu": 1, "barcodes": ["1", "2;3"]}]})", "barcodes", 1, ";"},
  };
  for (const Case& c : cases) {
    // Posts directly, as the refusal is the answer itself and there is no job to wait for.
    const Answer a = Client().Post(std::string("/api/v1/registers/shop") + c.target, c.body);
    EXPECT_EQ(a.status, 422) << c.body;
    const json& e = a.body["error"];
    EXPECT_EQ(e["code"], "unfaithful_field") << c.body;
    EXPECT_EQ(e["field"], c.field) << c.body;
    EXPECT_EQ(e["item"], c.item) << c.body;
    EXPECT_EQ(e["character"], c.character) << c.body;
  }
  const Answer names = Client().Get("/api/v1/registers");
  EXPECT_TRUE(names.body["registers"][0]["last"].is_null()) << "a refused request reached the register";
  // Looks into the register's own database too, where a write would show even if the hub had not
  // recorded it.
  EXPECT_EQ(RunEmulatorCommand({"dump", "--db", Db("shop")}), "");
}

}  // namespace
}  // namespace varkel::testkit
