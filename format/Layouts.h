// The three exchange-line layouts: goods (commands 1 and 3, and the sales
// read-out), packaging (commands 16 and 9) and barcodes (commands 12 and 11).
// For every field: its place in the line (from 1) and the words the tool's
// messages use for it (UTF-8). The tool's record rules and the hub's JSON
// both take a field's place and words from here, so that moving a field is
// one edit here. Only constants.
#pragma once

#include <string_view>

namespace varkel {

// One field of a line kind. `missing`: the words when the field has no end;
// none gives "brak pola nr <n>". `name`: what the messages that name the
// field call it.
struct LineField {
  int position;
  const char* missing;
  const char* name;
};

namespace goods {
// An uploaded goods line; the read-out lines of the price list and of the
// sales have one field fewer (no record kind).
inline constexpr int kFields = 12;
inline constexpr int kReadOutFields = 11;

inline constexpr LineField kPlu{1, "brak numeru PLU", "numer PLU"};
inline constexpr LineField kName{2, "brak nazwy towaru", "nazwa towaru"};
inline constexpr LineField kBarcode{3, "brak kodu kreskowego towaru", "kod kreskowy towaru"};
inline constexpr LineField kPrice{4, "brak ceny towaru", "cena towaru"};
inline constexpr LineField kFixedPrice{7, "brak okreslenia rodzaju ceny: zanknięta/otwarta", "rodzaj ceny"};
inline constexpr LineField kWholeQuantities{8, "brak okreslenia rodzaju ilosci: całkowita/ułamkowa", "rodzaj ilości"};
inline constexpr LineField kGroup{9, "brak numeru grupy", "numer grupy"};
inline constexpr LineField kVat{10, "brak stawki PTU", "stawka PTU"};
inline constexpr LineField kPackaging{11, "brak numeru opakowania", "numer opakowania"};
inline constexpr LineField kDelete{12, "brak okreslenia sposobu aktualizacji rekordu", "sposób aktualizacji rekordu"};

// Read-out only: the quantity and value sold (empty in the price list).
// An upload has fields there that it does not read.
inline constexpr int kQuantity = 5;
inline constexpr int kValue = 6;
}  // namespace goods

namespace packaging {
// The goods line's layout, and its words for the fields it reads.
inline constexpr int kFields = goods::kFields;
inline constexpr int kReadOutFields = goods::kReadOutFields;

inline constexpr LineField kNumber{goods::kPlu.position, goods::kPlu.missing, "numer opakowania"};
inline constexpr LineField kName{goods::kName.position, goods::kName.missing, "nazwa opakowania"};
inline constexpr LineField kBarcode{goods::kBarcode.position, goods::kBarcode.missing, "kod kreskowy"};
inline constexpr LineField kPrice{goods::kPrice.position, goods::kPrice.missing, "cena"};
inline constexpr LineField kFixedPrice{goods::kFixedPrice.position, goods::kFixedPrice.missing, "rodzaj ceny"};
inline constexpr LineField kDelete{goods::kDelete.position, goods::kDelete.missing, "sposób aktualizacji rekordu"};

// Read-out only: sold and returned, quantity and value.
inline constexpr int kSoldQuantity = 5;
inline constexpr int kSoldValue = 6;
inline constexpr int kReturnedQuantity = 8;
inline constexpr int kReturnedValue = 9;
}  // namespace packaging

namespace barcodes {
// An uploaded barcode line; the read-out has the number and the codes only.
inline constexpr int kFields = 3;
inline constexpr int kReadOutFields = 2;
// Between two barcodes of the codes field.
inline constexpr std::string_view kCodeSeparator = ";";

inline constexpr LineField kPlu{1, "brak znaków końca pola PLU (\",\")", "numer PLU"};
inline constexpr LineField kCodes{2, "brak znaków końca pola kodów kreskowych (\",\")", "kody kreskowe"};
inline constexpr LineField kDelete{3, "brak znaku końca pola oreślającego rodzaj rekordu (\")", "rodzaj rekordu"};
}  // namespace barcodes

}  // namespace varkel
