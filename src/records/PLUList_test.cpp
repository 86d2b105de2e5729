#include "records/PLUList.h"

#include <gtest/gtest.h>

#include "support/WorkDir.h"

namespace varkel {
namespace {

using testkit::Block;
using V = std::vector<std::string>;

constexpr char kTag[] = "VarkelRead [R_4]";
constexpr char kOpisDanych[] = "Błąd odczytu danych wejsciowych z pliku";

class PLUListTest : public testkit::ErrorFileTest {};

// Each number keeps the index of the line it first stood on: the errors of
// its read name that line.
TEST_F(PLUListTest, GivesEachNumberOnceAtItsFirstLine) {
  std::vector<ListedPLU> lista = {{7, 7}};  // replaced, not added to
  ASSERT_TRUE(PLUListRozloz({"  300 ", "", "   ", "0004", "300", "65535", "4", "1"}, kTag, lista));
  ASSERT_EQ(lista.size(), 4u);
  const std::pair<int32_t, uint16_t> expected[] = {{0, 300}, {3, 4}, {5, 65535}, {7, 1}};
  for (size_t i = 0; i < lista.size(); ++i) {
    EXPECT_EQ(lista[i].NrLinii, expected[i].first) << i;
    EXPECT_EQ(lista[i].PLU, expected[i].second) << i;
  }
  EXPECT_EQ(SavedErrorFile(), "");
}

TEST_F(PLUListTest, ABlankOrEmptyListIsAnEmptyList) {
  for (const V& linie : {V{}, V{""}, V{" ", "", "  "}}) {
    std::vector<ListedPLU> lista = {{0, 1}};
    EXPECT_TRUE(PLUListRozloz(linie, kTag, lista));
    EXPECT_TRUE(lista.empty());
  }
  EXPECT_EQ(SavedErrorFile(), "");
}

// Only the first bad line is told, and no part of the list is given.
TEST_F(PLUListTest, TheFirstBadLineMakesTheWholeListInvalid) {
  struct Case {
    V linie;
    const char* detail;
  } cases[] = {
      {{"1", "2", "x", "0"}, "Linia: 3, numer PLU nie jest liczbą dziesiętną"},
      {{"1", "000"}, "Linia: 2, numer PLU poza zakresem 1..65535"},
      {{"65536"}, "Linia: 1, numer PLU poza zakresem 1..65535"},
      {{"4294967297"}, "Linia: 1, numer PLU poza zakresem 1..65535"},  // 2^32 + 1 must not wrap to 1
      {{"+1"}, "Linia: 1, numer PLU nie jest liczbą dziesiętną"},
      {{"0x10"}, "Linia: 1, numer PLU nie jest liczbą dziesiętną"},
      {{std::string("1\0", 2)}, "Linia: 1, numer PLU nie jest liczbą dziesiętną"},
      {{"1\r"}, "Linia: 1, numer PLU nie jest liczbą dziesiętną"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.detail);
    NewRun();
    std::vector<ListedPLU> lista;
    EXPECT_FALSE(PLUListRozloz(c.linie, kTag, lista));
    EXPECT_TRUE(lista.empty());
    EXPECT_EQ(SavedErrorFile(), Block({}, 9000005, kTag, kOpisDanych, {c.detail}));
  }
}

}  // namespace
}  // namespace varkel
