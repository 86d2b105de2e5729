/*
 * Lists by hand, for each line kind, the places used in an uploaded line and in a read-out line,
 * and puts both lists through the same checks. A field added to Layouts.h is therefore covered
 * only once its place is added here as well.
 */
#include "format/Layouts.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace varkel {
namespace {

// Each kind's fields stand at distinct places inside its line, the read-out's
// inside the read-out line: a moved field that lands on another or outside
// fails here before it garbles a file.
TEST(Layouts, EveryFieldHasAPlaceOfItsOwnInsideItsLine) {
  // `fields` is the upper limit for the places in `upload`, `read_out_fields` for those in
  // `read_out`; `name` tells in a failure message which kind broke.
  struct Kind {
    const char* name;
    int fields;
    int read_out_fields;
    std::vector<int> upload;
    std::vector<int> read_out;
  };
  // The read-out lists leave out kDelete, which has no place there: in goods it stands at 12, past
  // the 11 read-out fields. Gaps are allowed: a packaging upload uses 6 of its 12 places. Kinds
  // may also share a place, as 8 is kWholeQuantities in goods and kReturnedQuantity in packaging.
  const Kind kinds[] = {
      {"goods",
       goods::kFields,
       goods::kReadOutFields,
       {goods::kPlu.position, goods::kName.position, goods::kBarcode.position, goods::kPrice.position,
        goods::kFixedPrice.position, goods::kWholeQuantities.position, goods::kGroup.position, goods::kVat.position,
        goods::kPackaging.position, goods::kDelete.position},
       {goods::kPlu.position, goods::kName.position, goods::kBarcode.position, goods::kPrice.position, goods::kQuantity,
        goods::kValue, goods::kFixedPrice.position, goods::kWholeQuantities.position, goods::kGroup.position,
        goods::kVat.position, goods::kPackaging.position}},
      {"packaging",
       packaging::kFields,
       packaging::kReadOutFields,
       {packaging::kNumber.position, packaging::kName.position, packaging::kBarcode.position,
        packaging::kPrice.position, packaging::kFixedPrice.position, packaging::kDelete.position},
       {packaging::kNumber.position, packaging::kName.position, packaging::kBarcode.position,
        packaging::kPrice.position, packaging::kSoldQuantity, packaging::kSoldValue, packaging::kFixedPrice.position,
        packaging::kReturnedQuantity, packaging::kReturnedValue}},
      {"barcodes",
       barcodes::kFields,
       barcodes::kReadOutFields,
       {barcodes::kPlu.position, barcodes::kCodes.position, barcodes::kDelete.position},
       {barcodes::kPlu.position, barcodes::kCodes.position}},
  };
  for (const Kind& kind : kinds) {
    // The first element spells out std::pair to fix the list's type; braces alone, as in the
    // second, would not let it be deduced.
    for (const auto& [places, count] : {std::pair{kind.upload, kind.fields}, {kind.read_out, kind.read_out_fields}}) {
      // A set keeps one of each value, so places 1, 2, 2 would give size 2 against 3.
      EXPECT_EQ(std::set<int>(places.begin(), places.end()).size(), places.size()) << kind.name;
      for (const int place : places) {
        EXPECT_GE(place, 1) << kind.name;
        EXPECT_LE(place, count) << kind.name;
      }
    }
  }
}

}  // namespace
}  // namespace varkel
