#include "api/JsonList.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace varkel::hub {
namespace {

using nlohmann::json;

// What the answer was before it was written item by item: the whole tree, dumped.
std::string TreeText(const std::string& key, const std::vector<json>& items) {
  return json{{key, items}}.dump(-1, ' ', false, json::error_handler_t::replace);
}

TEST(JsonListTest, TheTextIsTheWholeTreesDump) {
  const json job = {{"id", "j-00000001"},
                    {"register", "kasa-1"},
                    {"command", 2},
                    {"state", "succeeded"},
                    {"queue_position", nullptr},
                    {"elapsed_ms", 1234},
                    {"errors", json::array()},
                    {"failure", nullptr},
                    {"result",
                     {{"goods",
                       {{{"plu", 1}, {"name", "Żółć gęślą jaźń"}, {"price", 12.5}, {"barcode", "5900000000017"}},
                        {{"plu", 2}, {"name", "quote \" back \\ slash / tab\t nl\n cr\r bell\x07"}, {"price", 0.1}},
                        {{"plu", 65535}, {"name", ""}, {"price", -0.0}, {"vat", json::object()}}}}}}};
  json failed = job;
  failed["state"] = "failed";
  failed["failure"] = {{"kind", "register_error"}, {"status", 502}, {"message", "Brak papieru \xC5"}};
  failed["errors"] = {{{"code", 1050}, {"description", "zła stawka"}, {"details", {"a", "b"}}}};
  failed["result"] = nullptr;
  const json odd = {{"big", 1e300},
                    {"small", 5e-324},
                    {"neg", -9223372036854775807LL},
                    {"u", 18446744073709551615ULL},
                    {"bad utf-8",
                     "a\xFF\xFE"
                     "b"},
                    {"nul", std::string("x\0y", 3)},
                    {"arr", {1, "2", nullptr, true}}};
  const std::vector<std::vector<json>> lists = {
      {}, {job}, {job, failed, odd}, {json::object(), json::array(), nullptr, "text", 7}};
  for (const auto& items : lists) {
    std::vector<json> consumed = items;
    EXPECT_EQ(ListText("jobs", std::move(consumed)), TreeText("jobs", items));
    EXPECT_TRUE(consumed.empty());
  }
  EXPECT_EQ(ListText("snap\"shots", {job}), TreeText("snap\"shots", {job}));
}

}  // namespace
}  // namespace varkel::hub
