// The messages of the register protocol (docs/protocol.md): the handshake,
// one request struct per libhlapi request kind, and the answers of the reads.
// Every payload decodes strictly: a missing field, a byte beyond the last
// field or an unknown kind is an error, never a guess.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <variant>

namespace wire {

constexpr std::string_view kProtocolName = "VARKEL-POS";

enum class RequestKind : uint8_t {
  kCntxPLUInit = 1,
  kCntxPackInit,
  kPLUIns,
  kPLUDel,
  kPLURead,
  kPLUStatRead,
  kPackIns,
  kPackDel,
  kPackRead,
  kPackStatRead,
  kBarcodeIns,
  kBarcodeDel,
  kBarcodeRead,
  kBarcodeDelAllForPLU,
};

const char* RequestKindName(RequestKind kind);

// The kind that RequestKindName calls `name`; nullopt for none.
std::optional<RequestKind> FindRequestKind(std::string_view name);

// Each message lists its fields, in wire order, in Tie(); the coding of every
// message is derived from that one list.

struct Hello {
  std::string name{kProtocolName};
  uint8_t version = 0;
  template <class S>
  static auto Tie(S& s) {
    return std::tie(s.name, s.version);
  }
  bool operator==(const Hello&) const = default;
};

struct HelloAck {
  uint8_t version = 0;
  uint32_t status = 0;
  std::string model;
  template <class S>
  static auto Tie(S& s) {
    return std::tie(s.version, s.status, s.model);
  }
  bool operator==(const HelloAck&) const = default;
};

// The register's last word before it closes a connection.
struct ErrorMessage {
  uint32_t status = 0;
  template <class S>
  static auto Tie(S& s) {
    return std::tie(s.status);
  }
  bool operator==(const ErrorMessage&) const = default;
};

// Opens a walk; the goods and the packaging walks take the same arguments.
struct ContextArgs {
  uint8_t kind_a = 0, kind_b = 0;
  uint32_t c49 = 0;
  template <class S>
  static auto Tie(S& s) {
    return std::tie(s.kind_a, s.kind_b, s.c49);
  }
  bool operator==(const ContextArgs&) const = default;
};
struct CntxPLUInit : ContextArgs {};
struct CntxPackInit : ContextArgs {};

struct PLUIns {
  uint32_t plu = 0;
  std::string name, barcode, price, min_quantity;
  uint32_t packaging = 0, mu = 0, discount = 0, group = 0, vat = 0, quantity_format = 0, fixed_price = 0,
           discount_flag = 0, notebook_flag = 0, overwrite = 0, overwrite_zero = 0, reserved = 0;
  template <class S>
  static auto Tie(S& s) {
    return std::tie(s.plu, s.name, s.barcode, s.price, s.min_quantity, s.packaging, s.mu, s.discount, s.group, s.vat,
                    s.quantity_format, s.fixed_price, s.discount_flag, s.notebook_flag, s.overwrite, s.overwrite_zero,
                    s.reserved);
  }
  bool operator==(const PLUIns&) const = default;
};

// Deletes goods item or packaging item `number`.
struct DeleteArgs {
  uint32_t number = 0, a = 0, b = 0, c = 0;
  template <class S>
  static auto Tie(S& s) {
    return std::tie(s.number, s.a, s.b, s.c);
  }
  bool operator==(const DeleteArgs&) const = default;
};
struct PLUDel : DeleteArgs {};

struct PLURead {
  uint32_t plu = 0;  // 0: the next goods item of the walk
  uint8_t flag = 0;
  uint32_t c49 = 0;
  template <class S>
  static auto Tie(S& s) {
    return std::tie(s.plu, s.flag, s.c49);
  }
  bool operator==(const PLURead&) const = default;
};

struct PLUStatRead {
  uint32_t zero = 0;
  uint8_t flag = 0;
  uint32_t c49 = 0;
  template <class S>
  static auto Tie(S& s) {
    return std::tie(s.zero, s.flag, s.c49);
  }
  bool operator==(const PLUStatRead&) const = default;
};

struct PackIns {
  uint32_t number = 0;
  std::string name, barcode, price, min_quantity;
  uint32_t fixed_price = 0, overwrite = 0, nonzero = 0, reserved = 0;
  template <class S>
  static auto Tie(S& s) {
    return std::tie(s.number, s.name, s.barcode, s.price, s.min_quantity, s.fixed_price, s.overwrite, s.nonzero,
                    s.reserved);
  }
  bool operator==(const PackIns&) const = default;
};

struct PackDel : DeleteArgs {};

struct PackRead {
  uint32_t number = 0;  // 0: the next packaging item of the walk
  uint32_t c49 = 0;
  template <class S>
  static auto Tie(S& s) {
    return std::tie(s.number, s.c49);
  }
  bool operator==(const PackRead&) const = default;
};

struct PackStatRead {
  uint32_t a = 0, b = 0, c49 = 0;
  template <class S>
  static auto Tie(S& s) {
    return std::tie(s.a, s.b, s.c49);
  }
  bool operator==(const PackStatRead&) const = default;
};

struct BarcodeIns {
  uint32_t plu = 0;
  std::string barcodes;  // line-feed separated
  uint32_t c0 = 0;
  template <class S>
  static auto Tie(S& s) {
    return std::tie(s.plu, s.barcodes, s.c0);
  }
  bool operator==(const BarcodeIns&) const = default;
};

struct BarcodeDel {
  std::string barcode;
  uint32_t c1 = 0;
  template <class S>
  static auto Tie(S& s) {
    return std::tie(s.barcode, s.c1);
  }
  bool operator==(const BarcodeDel&) const = default;
};

// Reads, or deletes, the barcodes of goods item `plu`.
struct BarcodeArgs {
  uint32_t plu = 0, c1 = 0;
  template <class S>
  static auto Tie(S& s) {
    return std::tie(s.plu, s.c1);
  }
  bool operator==(const BarcodeArgs&) const = default;
};
struct BarcodeRead : BarcodeArgs {};
struct BarcodeDelAllForPLU : BarcodeArgs {};

// Alternative i is the request of kind i + 1.
using Request = std::variant<CntxPLUInit, CntxPackInit, PLUIns, PLUDel, PLURead, PLUStatRead, PackIns, PackDel,
                             PackRead, PackStatRead, BarcodeIns, BarcodeDel, BarcodeRead, BarcodeDelAllForPLU>;

RequestKind KindOf(const Request& request);

struct RequestMessage {
  uint32_t id = 0;
  Request body;
  bool operator==(const RequestMessage&) const = default;
};

struct PLUReadAnswer {
  uint16_t plu = 0;
  std::string name, barcode, price, min_quantity;
  uint8_t b7 = 0, packaging = 0, b9 = 0, vat = 0, b11 = 0, fixed_price = 0, b13 = 0, b14 = 0, group = 0;
  std::string rest;
  template <class S>
  static auto Tie(S& s) {
    return std::tie(s.plu, s.name, s.barcode, s.price, s.min_quantity, s.b7, s.packaging, s.b9, s.vat, s.b11,
                    s.fixed_price, s.b13, s.b14, s.group, s.rest);
  }
  bool operator==(const PLUReadAnswer&) const = default;
};

struct PLUStatReadAnswer {
  uint16_t plu = 0;
  std::string value, quantity, text5, text6;
  template <class S>
  static auto Tie(S& s) {
    return std::tie(s.plu, s.value, s.quantity, s.text5, s.text6);
  }
  bool operator==(const PLUStatReadAnswer&) const = default;
};

struct PackReadAnswer {
  uint16_t number = 0;
  std::string name, barcode, price, min_quantity;
  uint8_t fixed_price = 0;
  template <class S>
  static auto Tie(S& s) {
    return std::tie(s.number, s.name, s.barcode, s.price, s.min_quantity, s.fixed_price);
  }
  bool operator==(const PackReadAnswer&) const = default;
};

struct PackStatReadAnswer {
  uint16_t number = 0;
  std::string sold_quantity, returned_quantity, sold_value, returned_value, text7;
  template <class S>
  static auto Tie(S& s) {
    return std::tie(s.number, s.sold_quantity, s.returned_quantity, s.sold_value, s.returned_value, s.text7);
  }
  bool operator==(const PackStatReadAnswer&) const = default;
};

struct BarcodeReadAnswer {
  uint16_t plu = 0;
  std::string barcodes;  // line-feed separated
  template <class S>
  static auto Tie(S& s) {
    return std::tie(s.plu, s.barcodes);
  }
  bool operator==(const BarcodeReadAnswer&) const = default;
};

using AnswerFields =
    std::variant<PLUReadAnswer, PLUStatReadAnswer, PackReadAnswer, PackStatReadAnswer, BarcodeReadAnswer>;

struct AnswerMessage {
  uint32_t id = 0;
  RequestKind kind = RequestKind::kCntxPLUInit;
  uint32_t status = 0;
  // Present exactly when the status is 0 and the kind is a read, and then
  // the alternative that belongs to the kind.
  std::optional<AnswerFields> fields;
  bool operator==(const AnswerMessage&) const = default;
};

enum class DecodeError { kNone, kTruncated, kExtraBytes, kUnknownKind };

const char* DecodeErrorName(DecodeError error);

// The encoders give nullopt when a text is longer than 65535 bytes or the
// payload longer than a frame can carry; for an answer, also when `fields`
// breaks the rule above.
std::optional<std::string> EncodeHello(const Hello& m);
std::optional<std::string> EncodeHelloAck(const HelloAck& m);
std::optional<std::string> EncodeErrorMessage(const ErrorMessage& m);
std::optional<std::string> EncodeRequest(const RequestMessage& m);
std::optional<std::string> EncodeAnswer(const AnswerMessage& m);

DecodeError DecodeHello(std::string_view payload, Hello& out);
DecodeError DecodeHelloAck(std::string_view payload, HelloAck& out);
DecodeError DecodeErrorMessage(std::string_view payload, ErrorMessage& out);
DecodeError DecodeRequest(std::string_view payload, RequestMessage& out);
DecodeError DecodeAnswer(std::string_view payload, AnswerMessage& out);

// Every request and answer payload opens with the request's id and kind.
// These read them alone, so that a peer can match or refuse by its id a
// message whose rest does not decode: nullopt when the payload is too short,
// or for the kind also when it names no known kind.
std::optional<uint32_t> PeekId(std::string_view payload);
std::optional<RequestKind> PeekKind(std::string_view payload);

}  // namespace wire
