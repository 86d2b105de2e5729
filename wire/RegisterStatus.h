// The statuses with which the register refuses a request or a connection.
// They lie in 1000..1999, so that no refusal can be taken for success or for
// the end of a walk (903, 975, 4391887) even when a caller keeps only the low
// 16 bits. Each has its line in the status table (RegisterStatus.cpp) and
// hence in posnet_pl.lng.
#pragma once

#include <cstdint>

namespace wire::reg {

// The request and the connection.
constexpr uint32_t kBadArgument = 1001;       // a mode or constant argument the register does not know
constexpr uint32_t kNoContext = 1002;         // a walk read without its context opened first
constexpr uint32_t kBadRequest = 1003;        // a request whose fields do not decode
constexpr uint32_t kStorage = 1004;           // the register's memory failed; nothing was changed
constexpr uint32_t kHandshakeRefused = 1005;  // the register does not take the connection
constexpr uint32_t kBadFrame = 1006;          // the register got a damaged frame and closes the line

// Goods.
constexpr uint32_t kPluNumber = 1010;  // goods number outside 1..65535
constexpr uint32_t kPluNotFound = 1011;
constexpr uint32_t kPluExists = 1012;    // exists, and the write may not overwrite it
constexpr uint32_t kPluHasSales = 1013;  // delete or overwrite of goods with sales totals

// Texts of goods and packaging.
constexpr uint32_t kNameEmpty = 1020;
constexpr uint32_t kNameTooLong = 1021;  // more than 40 bytes
constexpr uint32_t kNameChars = 1022;    // a control character (below 0x20, or 0x7F)

// Barcodes.
constexpr uint32_t kBarcodeForm = 1030;      // item barcode not 1..13 digits
constexpr uint32_t kBarcodeTaken = 1031;     // held by another goods item
constexpr uint32_t kBarcodeEntry = 1032;     // list entry empty, over 20 bytes, or not printable ASCII
constexpr uint32_t kBarcodeListFull = 1033;  // the item's list would pass 256 bytes
constexpr uint32_t kBarcodeNotFound = 1034;

// Amounts and numbers.
constexpr uint32_t kPriceForm = 1040;
constexpr uint32_t kPriceTooHigh = 1041;     // above 99999999.99
constexpr uint32_t kQuantityForm = 1042;     // minimum quantity: form or above 99999999.999
constexpr uint32_t kVatRate = 1050;          // VAT rate number outside 0..6
constexpr uint32_t kGroup = 1051;            // group outside 0..255
constexpr uint32_t kPackagingNumber = 1052;  // packaging outside 0..255 (goods) or 1..255 (item)
constexpr uint32_t kQuantityFormat = 1053;   // neither 0 nor 3
constexpr uint32_t kFlag = 1054;             // a flag other than 0 and 1
constexpr uint32_t kUnitOrDiscount = 1055;   // unit of measure or discount number above 255

// Packaging.
constexpr uint32_t kPackNotFound = 1060;
constexpr uint32_t kPackExists = 1061;
constexpr uint32_t kPackHasTotals = 1062;  // delete or overwrite of packaging with sales or returns

}  // namespace wire::reg
