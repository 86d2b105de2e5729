#include "jobs/CommandTable.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace varkel::hub {
namespace {

// A journal names a job's command by its operation: every command the
// queues run must come back from its name as the same command, or a job
// queued before a restart could not be run or its result rebuilt after it.
TEST(CommandTable, EveryCommandComesBackFromItsOperationsName) {
  const struct {
    const char* operation;
    int code;
    const char* result_key;
    bool reads_items;
    bool procedure;
  } cases[] = {
      {"goods-upload", 1, "", false, false},          {"sales", 2, "sales", true, false},
      {"price-list", 3, "goods", true, false},        {"packaging-sales", 9, "packaging", true, false},
      {"barcodes-read", 11, "barcodes", true, false}, {"barcodes-upload", 12, "", false, false},
      {"barcodes-delete-item", 14, "", false, false}, {"barcodes-delete-all", 15, "", false, false},
      {"packaging-upload", 16, "", false, false},     {"goods-sync-preview", 0, "", false, true},
      {"goods-sync-apply", 0, "", false, true},       {"goods-drift", 0, "", false, true},
      {"barcodes-sync-preview", 0, "", false, true},  {"barcodes-sync-apply", 0, "", false, true},
      {"barcodes-drift", 0, "", false, true},
  };
  std::set<const Command*> found;
  for (const auto& c : cases) {
    const Command* command = CommandNamed(c.operation);
    ASSERT_NE(command, nullptr) << c.operation;
    EXPECT_EQ(command->operation, c.operation);
    EXPECT_EQ(command->code, c.code) << c.operation;
    EXPECT_EQ(command->result_key, c.result_key) << c.operation;
    EXPECT_EQ(command->items != nullptr, c.reads_items) << c.operation;
    EXPECT_EQ(command->procedure != nullptr, c.procedure) << c.operation;
    found.insert(command);
  }
  EXPECT_EQ(found.size(), std::size(cases)) << "two names gave the same command";
}

TEST(CommandTable, AProcedureIsTheOneItsNameSays) {
  EXPECT_EQ(CommandNamed("goods-sync-apply"), &kGoodsSyncApply);
  EXPECT_EQ(CommandNamed("barcodes-sync-apply"), &kBarcodesSyncApply);
  EXPECT_NE(kGoodsSyncApply.procedure, kGoodsSyncPreview.procedure);
  EXPECT_NE(kGoodsSyncApply.procedure, kBarcodesSyncApply.procedure);
  EXPECT_NE(kGoodsDrift.procedure, kBarcodesDrift.procedure);
}

TEST(CommandTable, ANameTheHubDoesNotKnowGivesNone) {
  for (const char* name : {"", "goods", "Goods-Upload", "goods-upload ", "goods-sync", "price-list-", "1"}) {
    EXPECT_EQ(CommandNamed(name), nullptr) << '"' << name << '"';
  }
}

}  // namespace
}  // namespace varkel::hub
