/*
 * Checks the field rules the record kinds share, first by calling them directly and then through
 * the parsers of goods (TPLU), packaging (TOpak) and barcodes (TKody). The NUL byte test sends a
 * table of lines through the three parsers and compares the error file once, at the end. The place
 * tests build a line from the layout's positions, parse it and compare the record's members; for
 * goods and packaging they then set the sales figures by hand and take the read-out line apart
 * again with At.
 */
#include "records/ExchangeLine.h"

#include <gtest/gtest.h>

#include <functional>

#include "fakedevice/FakeDevice.h"
#include "records/Kod.h"
#include "records/Opakowanie.h"
#include "records/PLU.h"
#include "support/WorkDir.h"
#include "tools/Exceptions.h"

namespace varkel {
namespace {

TEST(NumberFields, RecordNumbersDropBlanksAndLeadingZeros) {
  EXPECT_EQ(RecordNumberField(" 007 "), 7);
  EXPECT_EQ(RecordNumberField("0042"), 42);
  EXPECT_EQ(RecordNumberField("0x10"), 16);  // "x10" after the zero goes
  // The first two are empty once trimmed, and the next two once their zeros are gone, so 0 is
  // refused like a missing number. "12a" reaches the conversion whole and fails there.
  for (const char* bad : {"", "   ", "0", "000", "12a"}) {
    EXPECT_THROW(RecordNumberField(bad), EConvertError) << bad;
  }
  EXPECT_EQ(OptionalNumberField(""), 0);
  EXPECT_EQ(OptionalNumberField("23"), 23);
  // Only a truly empty field means 0. This rule does not trim, so a single blank goes to the
  // conversion and throws, while blanks around a record number are accepted.
  EXPECT_THROW(OptionalNumberField(" "), EConvertError);
}

TEST(NumberFields, SixteenBitRange) {
  EXPECT_TRUE(Fits16Bits(0));
  EXPECT_TRUE(Fits16Bits(65535));
  // The cast to the 16-bit member would turn 65536 into 0 and -1 into 65535, both of them numbers
  // of some other record.
  EXPECT_FALSE(Fits16Bits(65536));
  EXPECT_FALSE(Fits16Bits(-1));
  EXPECT_EQ(OutOfRangeMessage(1, "numer PLU"), "pole nr 1 (numer PLU) poza zakresem 0..65535");
}

// The device library takes a text up to its first NUL byte: a name
// "Na\0me" would be stored as "Na", a barcode list would lose its tail, and
// "K\0" would write instead of delete. A line of any kind with a NUL byte in
// a field is refused, naming the first such field, and nothing is sent.
class NulBytes : public testkit::ErrorFileTest {
 protected:
  void SetUp() override {
    ErrorFileTest::SetUp();
    // The fake device is driven through free functions, so its state lives outside the fixture and
    // has to be started anew for the empty call log checked at the end to mean something.
    fake::Reset();
  }
};

// The NUL check comes before a rule's conversion and applies to fields without a rule as well.
// That is why "7\0" in a number field gives a reported refusal and not an EConvertError, and why
// field 5, which goods do not read, is refused too, though without a name in its message.
TEST_F(NulBytes, AreRefusedInEveryFieldOfEveryLineKind) {
  using namespace std::string_literals;
  TPLU plu(fake::DeviceHandle(), WaitTime(5000));
  TOpak opak(fake::DeviceHandle(), WaitTime(5000));
  TKody kody(fake::DeviceHandle(), WaitTime(5000));
  // The parsers belong to unrelated classes and one has a different name. The three lambdas give
  // them one signature, so that a single table can hold lines of every kind.
  const auto goods = [&](int32_t nr, const std::string& line) { return plu.PLURozloz(nr, line); };
  const auto packaging = [&](int32_t nr, const std::string& line) { return opak.PLURozloz(nr, line); };
  const auto barcodes = [&](int32_t nr, const std::string& line) { return kody.KodRozloz(nr, line); };
  // Twelve fields, field n replaced by `text`.
  const auto twelve = [](int n, const std::string& text) {
    // The other fields keep values the parsers accept, so the byte put into field n is the only
    // ground for a refusal. The line stays well formed, with every field properly ended.
    std::vector<std::string> fields = {"7", "Chleb", "590", "3.50", "", "", "1", "1", "2", "1", "0", "K"};
    // Fields are counted from 1 here, as in the messages, and the vector from 0.
    fields[n - 1] = text;
    return JoinFields(fields);
  };
  const struct {
    std::function<bool(int32_t, const std::string&)> parse;
    // The texts need the s suffix, because a std::string made from a plain literal would end at
    // the first NUL. Where a digit follows the NUL the literal is split in two: "\07" would be
    // read as one octal escape, the single character of code 7, and the case would test nothing.
    std::string line;
    const char* tag;
    const char* message;  // UTF-8; empty: the line is taken
  } cases[] = {
      {goods, twelve(2, "Na\0me"s), "PLURozloz [L_1]", "pole nr 2 (nazwa towaru) zawiera znak o kodzie 0"},
      {goods, twelve(1, "7\0"s), "PLURozloz [L_1]", "pole nr 1 (numer PLU) zawiera znak o kodzie 0"},
      {goods,
       twelve(3,
              "\0"s
              "590"),
       "PLURozloz [L_1]", "pole nr 3 (kod kreskowy towaru) zawiera znak o kodzie 0"},
      {goods, twelve(4, "1\0.50"s), "PLURozloz [L_1]", "pole nr 4 (cena towaru) zawiera znak o kodzie 0"},
      {goods, twelve(5, "x\0"s), "PLURozloz [L_1]", "pole nr 5 zawiera znak o kodzie 0"},
      {goods, twelve(8, "1\0"s), "PLURozloz [L_1]", "pole nr 8 (rodzaj ilości) zawiera znak o kodzie 0"},
      {goods, twelve(11, "\0"s), "PLURozloz [L_1]", "pole nr 11 (numer opakowania) zawiera znak o kodzie 0"},
      {goods, twelve(12, "K\0"s), "PLURozloz [L_1]",
       "pole nr 12 (sposób aktualizacji rekordu) zawiera znak o kodzie 0"},
      // Only the first field is named; the tail after the last one is not a field.
      {goods, twelve(3, "\0"s).replace(0, 1, "\0"s) + "\0"s, "PLURozloz [L_1]",
       "pole nr 3 (kod kreskowy towaru) zawiera znak o kodzie 0"},
      {goods, twelve(12, "") + "\0"s, "PLURozloz [L_1]", ""},
      {packaging, twelve(2, "Pi\0wo"s), "PLURozloz [O_1]", "pole nr 2 (nazwa opakowania) zawiera znak o kodzie 0"},
      {packaging,
       twelve(1,
              "\0"s
              "7"),
       "PLURozloz [O_1]", "pole nr 1 (numer opakowania) zawiera znak o kodzie 0"},
      {packaging, twelve(3, "59\0"s), "PLURozloz [O_1]", "pole nr 3 (kod kreskowy) zawiera znak o kodzie 0"},
      {packaging, twelve(4, "0.\0"s), "PLURozloz [O_1]", "pole nr 4 (cena) zawiera znak o kodzie 0"},
      {packaging, twelve(7, "1\0"s), "PLURozloz [O_1]", "pole nr 7 (rodzaj ceny) zawiera znak o kodzie 0"},
      {packaging, twelve(9, "\0"s), "PLURozloz [O_1]", "pole nr 9 zawiera znak o kodzie 0"},
      {packaging, twelve(12, "K\0"s), "PLURozloz [O_1]",
       "pole nr 12 (sposób aktualizacji rekordu) zawiera znak o kodzie 0"},
      {barcodes, JoinFields({"3", "590\0;591"s, ""}), "KodRozloz [D_1]",
       "pole nr 2 (kody kreskowe) zawiera znak o kodzie 0"},
      {barcodes, JoinFields({"3\0"s, "590", ""}), "KodRozloz [D_1]", "pole nr 1 (numer PLU) zawiera znak o kodzie 0"},
      {barcodes, JoinFields({"3", "590", "K\0"s}), "KodRozloz [D_1]",
       "pole nr 3 (rodzaj rekordu) zawiera znak o kodzie 0"},
  };
  std::string expected;
  int32_t nr = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    // One row expects success: its NUL stands behind the quote that ends field 12, where the
    // reader no longer looks. The row before it also overwrites the opening quote with a NUL,
    // which belongs to no field either, so field 3 is the one named.
    const bool taken = *c.message == '\0';
    EXPECT_EQ(c.parse(nr, c.line), taken);
    // The parser gets the position counted from 0 and the report shows it counted from 1. Raising
    // nr between the call and the expected text gives both: the first row is parsed as 0 and
    // reported as "Linia: 1". The accepted row uses up a number too.
    ++nr;
    if (!taken) {
      expected += testkit::Block({}, 9000005, c.tag, "Błąd odczytu danych wejsciowych z pliku",
                                 {"Linia: " + std::to_string(nr) + ", " + c.message});
    }
  }
  // Comparing the whole file also catches a second report for one line, or a report for the
  // accepted one.
  EXPECT_EQ(SavedErrorFile(), expected);
  EXPECT_TRUE(fake::Calls().empty());
}

// Each kind takes every field from the place format/Layouts.h gives it and
// writes its read-out there: lines are built from those places with a
// different value in each, so a rule or a read-out that kept a place of its
// own would take or write the wrong value.
class LayoutPlaces : public testkit::ErrorFileTest {};

// A read-out line's field at `position` (from 1).
std::string At(const std::string& line, int fields, int name_position, int position) {
  // ReadOutFields is given the name's index from 0, while the layout counts places from 1, hence
  // the two subtractions here and below.
  const auto cut = ReadOutFields(line, static_cast<size_t>(fields), static_cast<size_t>(name_position - 1));
  // A line that cannot be cut gives a text no expected value equals, so the comparison fails and
  // shows the line, where reading the empty optional would be undefined.
  if (!cut) return "<unreadable: " + line + ">";
  return (*cut)[static_cast<size_t>(position - 1)];
}

TEST_F(LayoutPlaces, GoodsFieldsAreReadAndWrittenAtTheirPlaces) {
  TPLU plu(fake::DeviceHandle(), WaitTime(5000));
  // The name holds byte 0x88, the code page 852 form of the Polish letter that Windows-1250 keeps
  // at 0xB3. The record must hold the second form and the read-out the first, so both conversions
  // are covered.
  ASSERT_TRUE(plu.PLURozloz(0, JoinPlaced(goods::kFields, {{goods::kPlu.position, "12"},
                                                           {goods::kName.position, "Mas\x88o"},
                                                           {goods::kBarcode.position, "590"},
                                                           {goods::kPrice.position, "4,20"},
                                                           {goods::kFixedPrice.position, "1"},
                                                           {goods::kWholeQuantities.position, "1"},
                                                           {goods::kGroup.position, "3"},
                                                           {goods::kVat.position, "2"},
                                                           {goods::kPackaging.position, "5"},
                                                           {goods::kDelete.position, "K"}})));
  EXPECT_EQ(plu.PLU, 12);
  EXPECT_EQ(plu.nazwa, "Mas\xB3o");
  EXPECT_EQ(plu.barcode, "590");
  EXPECT_EQ(plu.cena, "4,20");
  EXPECT_EQ(plu.cena_sztywna, 1);
  // The file's "1" for whole quantities becomes 0 in the record, and the read-out below carries
  // "0" at that place. This field does not come back as it was sent.
  EXPECT_EQ(plu.format_ilosci, 0);
  EXPECT_EQ(plu.numer_grupy, 3);
  EXPECT_EQ(plu.nr_VAT, 2);
  EXPECT_EQ(plu.nr_opak, 5);
  EXPECT_TRUE(plu.czy_del);

  // The upload line built above places no quantity or value, so both are set by hand before the
  // read-out is made.
  plu.Ilosc = "2,000";
  plu.wartosc = "9,80";
  const std::string out = plu.PLU2Text(false);
  const auto at = [&](int position) { return At(out, goods::kReadOutFields, goods::kName.position, position); };
  EXPECT_EQ(at(goods::kPlu.position), "12");
  EXPECT_EQ(at(goods::kName.position), "Mas\x88o");
  EXPECT_EQ(at(goods::kBarcode.position), "590");
  EXPECT_EQ(at(goods::kPrice.position), "4,20");
  EXPECT_EQ(at(goods::kQuantity), "2,000");
  EXPECT_EQ(at(goods::kValue), "9,80");
  EXPECT_EQ(at(goods::kFixedPrice.position), "1");
  EXPECT_EQ(at(goods::kWholeQuantities.position), "0");
  EXPECT_EQ(at(goods::kGroup.position), "3");
  EXPECT_EQ(at(goods::kVat.position), "2");
  EXPECT_EQ(at(goods::kPackaging.position), "5");
}

TEST_F(LayoutPlaces, PackagingFieldsAreReadAndWrittenAtTheirPlaces) {
  TOpak opak(fake::DeviceHandle(), WaitTime(5000));
  // The name's last byte is 0xA5 in code page 852 and 0xB9 in Windows-1250, and must change in
  // both directions as the goods name does.
  ASSERT_TRUE(opak.PLURozloz(0, JoinPlaced(packaging::kFields, {{packaging::kNumber.position, "7"},
                                                                {packaging::kName.position, "Skrzynka \xA5"},
                                                                {packaging::kBarcode.position, "591"},
                                                                {packaging::kPrice.position, "0,50"},
                                                                {packaging::kFixedPrice.position, "1"},
                                                                {packaging::kDelete.position, "K"}})));
  EXPECT_EQ(opak.PLU, 7);
  EXPECT_EQ(opak.nazwa, "Skrzynka \xB9");
  EXPECT_EQ(opak.barcode, "591");
  EXPECT_EQ(opak.cena, "0,50");
  EXPECT_EQ(opak.cena_sztywna, 1);
  EXPECT_TRUE(opak.czy_del);

  // Sold and returned figures get four different texts, so that two exchanged places in the
  // read-out would show.
  opak.Ilosc_sp = "24";
  opak.wartosc_sp = "12,00";
  opak.Ilosc_zwr = "10";
  opak.wartosc_zwr = "5,00";
  const std::string out = opak.PLU2Text();
  const auto at = [&](int position) { return At(out, packaging::kReadOutFields, packaging::kName.position, position); };
  EXPECT_EQ(at(packaging::kNumber.position), "7");
  EXPECT_EQ(at(packaging::kName.position), "Skrzynka \xA5");
  EXPECT_EQ(at(packaging::kBarcode.position), "591");
  EXPECT_EQ(at(packaging::kPrice.position), "0,50");
  EXPECT_EQ(at(packaging::kSoldQuantity), "24");
  EXPECT_EQ(at(packaging::kSoldValue), "12,00");
  EXPECT_EQ(at(packaging::kFixedPrice.position), "1");
  EXPECT_EQ(at(packaging::kReturnedQuantity), "10");
  EXPECT_EQ(at(packaging::kReturnedValue), "5,00");
}

TEST_F(LayoutPlaces, BarcodeFieldsAreReadAtTheirPlaces) {
  TKody kody(fake::DeviceHandle(), WaitTime(5000));
  ASSERT_TRUE(kody.KodRozloz(0, JoinPlaced(barcodes::kFields, {{barcodes::kPlu.position, "9"},
                                                               {barcodes::kCodes.position, "590;591"},
                                                               {barcodes::kDelete.position, "K"}})));
  // The item number and the delete mark are checked along with the list, whose separator is a line
  // feed in the record and ";" again in DajKody.
  EXPECT_EQ(kody.NumerPLU(), 9);
  EXPECT_EQ(kody.Kody(), "590\n591");
  EXPECT_TRUE(kody.CzyDel());
  EXPECT_EQ(kody.DajKody(), "590;591");
}

}  // namespace
}  // namespace varkel
