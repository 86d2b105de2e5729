// What the error file says about a bad field, for every field of every line
// kind: the goods, packaging and barcode lines share a layout but not their
// words, and a calling program may match on them.
#include <gtest/gtest.h>

#include <functional>

#include "fakedevice/FakeDevice.h"
#include "records/ExchangeLine.h"
#include "records/Kod.h"
#include "records/Opakowanie.h"
#include "records/PLU.h"
#include "support/WorkDir.h"

namespace varkel {
namespace {

using namespace std::string_literals;

// A valid line of each kind; every number field holds a number.
const std::vector<std::string> kTwelve = {"7", "Chleb", "590", "3.50", "", "", "1", "1", "2", "1", "0", "K"};
// Valid as it stands, so a failure can only come from the one change that EndMissing or WithNul
// makes.
const std::vector<std::string> kThree = {"12", "590;591", "K"};

// Fields 1 to n, the last one without the separator or quote that would end it.
std::string EndMissing(const std::vector<std::string>& fields, int n) {
  // n must lie between 1 and the number of fields. For n = 2 the goods fields join to "7","Chleb"
  // and dropping the last character leaves "7","Chleb without its closing quote: field 1 still
  // ends properly and only field 2 does not.
  const std::string line = JoinFields({fields.begin(), fields.begin() + n});
  return line.substr(0, line.size() - 1);
}

// The whole line with a NUL byte at the end of field n.
std::string WithNul(std::vector<std::string> fields, int n) {
  // The s suffix gives a string of length one; a plain "\0" would count as an empty C string and
  // append nothing. fields is a copy, so the shared constants stay as they are.
  fields[n - 1] += "\0"s;
  return JoinFields(fields);
}

class LineMessages : public testkit::ErrorFileTest {
 protected:
  void SetUp() override {
    ErrorFileTest::SetUp();
    fake::Reset();
  }
};

// Puts each row through its parser twice: with the line cut at the end of the field, then whole
// but with a NUL in that field.
TEST_F(LineMessages, EveryFieldOfEveryLineKindHasItsOwnWords) {
  TPLU plu(fake::DeviceHandle(), WaitTime(5000));
  TOpak opak(fake::DeviceHandle(), WaitTime(5000));
  TKody kody(fake::DeviceHandle(), WaitTime(5000));
  // The parse methods belong to three classes, so std::function gives them one signature for the
  // loop. fields is a reference and must name something that outlives the table, as the constants
  // above do.
  struct Kind {
    std::function<bool(int32_t, const std::string&)> parse;
    const std::vector<std::string>& fields;
    const char* tag;
  };
  const Kind goods{[&](int32_t nr, const std::string& l) { return plu.PLURozloz(nr, l); }, kTwelve, "PLURozloz [L_1]"};
  // Takes the same fields as the goods line, so a difference in wording comes from the parser and
  // not from the data.
  const Kind packaging{[&](int32_t nr, const std::string& l) { return opak.PLURozloz(nr, l); }, kTwelve,
                       "PLURozloz [O_1]"};
  const Kind barcodes{[&](int32_t nr, const std::string& l) { return kody.KodRozloz(nr, l); }, kThree,
                      "KodRozloz [D_1]"};
  // Goods and packaging share the missing-field words for fields 1 to 7 and 12; for 8 to 11
  // packaging gives only the position. The NUL words already differ from field 1 on, as in "nazwa
  // towaru" against "nazwa opakowania". Texts are compared byte for byte.
  const struct {
    const Kind& kind;
    int field;
    const char* missing;  // UTF-8, after "Linia: n, "
    const char* nul;
  } rows[] = {
      {goods, 1, "brak numeru PLU", "pole nr 1 (numer PLU) zawiera znak o kodzie 0"},
      {goods, 2, "brak nazwy towaru", "pole nr 2 (nazwa towaru) zawiera znak o kodzie 0"},
      {goods, 3, "brak kodu kreskowego towaru", "pole nr 3 (kod kreskowy towaru) zawiera znak o kodzie 0"},
      {goods, 4, "brak ceny towaru", "pole nr 4 (cena towaru) zawiera znak o kodzie 0"},
      {goods, 5, "brak pola nr 5", "pole nr 5 zawiera znak o kodzie 0"},
      {goods, 6, "brak pola nr 6", "pole nr 6 zawiera znak o kodzie 0"},
      {goods, 7, "brak okreslenia rodzaju ceny: zanknięta/otwarta", "pole nr 7 (rodzaj ceny) zawiera znak o kodzie 0"},
      {goods, 8, "brak okreslenia rodzaju ilosci: całkowita/ułamkowa",
       "pole nr 8 (rodzaj ilości) zawiera znak o kodzie 0"},
      {goods, 9, "brak numeru grupy", "pole nr 9 (numer grupy) zawiera znak o kodzie 0"},
      {goods, 10, "brak stawki PTU", "pole nr 10 (stawka PTU) zawiera znak o kodzie 0"},
      {goods, 11, "brak numeru opakowania", "pole nr 11 (numer opakowania) zawiera znak o kodzie 0"},
      {goods, 12, "brak okreslenia sposobu aktualizacji rekordu",
       "pole nr 12 (sposób aktualizacji rekordu) zawiera znak o kodzie 0"},
      {packaging, 1, "brak numeru PLU", "pole nr 1 (numer opakowania) zawiera znak o kodzie 0"},
      {packaging, 2, "brak nazwy towaru", "pole nr 2 (nazwa opakowania) zawiera znak o kodzie 0"},
      {packaging, 3, "brak kodu kreskowego towaru", "pole nr 3 (kod kreskowy) zawiera znak o kodzie 0"},
      {packaging, 4, "brak ceny towaru", "pole nr 4 (cena) zawiera znak o kodzie 0"},
      {packaging, 5, "brak pola nr 5", "pole nr 5 zawiera znak o kodzie 0"},
      {packaging, 6, "brak pola nr 6", "pole nr 6 zawiera znak o kodzie 0"},
      {packaging, 7, "brak okreslenia rodzaju ceny: zanknięta/otwarta",
       "pole nr 7 (rodzaj ceny) zawiera znak o kodzie 0"},
      {packaging, 8, "brak pola nr 8", "pole nr 8 zawiera znak o kodzie 0"},
      {packaging, 9, "brak pola nr 9", "pole nr 9 zawiera znak o kodzie 0"},
      {packaging, 10, "brak pola nr 10", "pole nr 10 zawiera znak o kodzie 0"},
      {packaging, 11, "brak pola nr 11", "pole nr 11 zawiera znak o kodzie 0"},
      {packaging, 12, "brak okreslenia sposobu aktualizacji rekordu",
       "pole nr 12 (sposób aktualizacji rekordu) zawiera znak o kodzie 0"},
      {barcodes, 1, "brak znaków końca pola PLU (\",\")", "pole nr 1 (numer PLU) zawiera znak o kodzie 0"},
      {barcodes, 2, "brak znaków końca pola kodów kreskowych (\",\")",
       "pole nr 2 (kody kreskowe) zawiera znak o kodzie 0"},
      {barcodes, 3, "brak znaku końca pola oreślającego rodzaj rekordu (\")",
       "pole nr 3 (rodzaj rekordu) zawiera znak o kodzie 0"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.kind.tag) + " field " + std::to_string(row.field));
    const auto block = [&](const char* message) {
      return testkit::Block({}, 9000005, row.kind.tag, "Błąd odczytu danych wejsciowych z pliku",
                            {"Linia: 5, "s + message});
    };
    // A new run for each half leaves only that half's output in the error file, so a second report
    // would show too.
    NewRun();
    EXPECT_FALSE(row.kind.parse(4, EndMissing(row.kind.fields, row.field)));
    EXPECT_EQ(SavedErrorFile(), block(row.missing));
    NewRun();
    // The line is complete, so the NUL alone must make it fail. Even in a number field that has to
    // come out as a report and false; an exception would fail the test.
    EXPECT_FALSE(row.kind.parse(4, WithNul(row.kind.fields, row.field)));
    EXPECT_EQ(SavedErrorFile(), block(row.nul));
  }
  // The records hold a device handle, yet parsing must not use it.
  EXPECT_TRUE(fake::Calls().empty());
}

}  // namespace
}  // namespace varkel
