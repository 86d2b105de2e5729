#include "sync/BarcodesDiff.h"

#include <gtest/gtest.h>

#include "exchange/Records.h"
#include "format/ExchangeLine.h"

namespace varkel::hub {
namespace {

using nlohmann::json;

TEST(BarcodesDiffTest, AddsAndDeletesPerPluAndLeavesOthersUnlessAsked) {
  // Read back as the register gives them: PLU 4 with none.
  std::string file;
  for (const auto& [plu, codes] : {std::pair{"1", "111;222"}, {"2", "333"}, {"3", "444"}, {"4", ""}}) {
    file += JoinFields({plu, codes}) + "\r\n";
  }
  const json held = BarcodeItems(file);
  const json desired = json::parse(R"([{"plu": 1, "barcodes": ["222", "555"]}, {"plu": 2, "barcodes": ["333"]},
      {"plu": 5, "barcodes": ["666"]}])");
  for (const bool delete_missing : {false, true}) {
    const BarcodesDiff diff = DiffBarcodes(desired, held, delete_missing);
    EXPECT_EQ(diff.add, json::parse(R"([{"plu": 1, "barcodes": ["555"]}, {"plu": 5, "barcodes": ["666"]}])"));
    EXPECT_EQ(diff.equal, json::array({2}));
    json removed = json::parse(R"([{"plu": 1, "barcodes": ["111"]}])");
    if (delete_missing) removed.push_back(json::parse(R"({"plu": 3, "barcodes": ["444"]})"));
    EXPECT_EQ(diff.remove, removed);
    EXPECT_EQ(diff.kept, delete_missing ? json::array() : json::parse(R"([{"plu": 3, "barcodes": ["444"]}])"));
    json upload = json::array();
    for (json line : removed) {
      line["delete"] = true;
      upload.push_back(line);
    }
    for (const json& line : diff.add) upload.push_back(line);
    EXPECT_EQ(diff.upload, upload) << "delete lines first, so that a code can move to another PLU";
    EXPECT_EQ(diff.ToJson()["counts"],
              json({{"add", 2}, {"delete", delete_missing ? 2 : 1}, {"kept", delete_missing ? 0 : 1}, {"equal", 1}}));
    json mismatch = json::parse(R"([{"plu": 1, "missing": ["555"]}, {"plu": 5, "missing": ["666"]},
        {"plu": 1, "unexpected": ["111"]}])");
    if (delete_missing) mismatch.push_back(json::parse(R"({"plu": 3, "unexpected": ["444"]})"));
    EXPECT_EQ(diff.Mismatch(), mismatch) << "the verify names every barcode out of place";
  }
}

TEST(BarcodesDiffTest, OrderOfBarcodesIsNoDifference) {
  const BarcodesDiff diff = DiffBarcodes(json::parse(R"([{"plu": 1, "barcodes": ["b", "a"]}])"),
                                         json::parse(R"([{"plu": 1, "barcodes": ["a", "b"]}])"), true);
  EXPECT_TRUE(diff.Empty());
  EXPECT_EQ(diff.equal, json::array({1}));
}

}  // namespace
}  // namespace varkel::hub
