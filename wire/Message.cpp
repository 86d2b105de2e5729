/*
 * Turns the protocol's message structs into payload bytes and back. A struct's Tie() gives its
 * fields as a tuple of references, and PutFields and GetFields run the Put or Get overload for
 * each field's type over it, so order and width on the wire follow the struct. Requests and
 * answers open with an id and a kind, and the kind picks the variant alternative whose fields
 * follow. Both directions end in Finish, which turns the success flag and the size or the leftover
 * bytes into the result.
 */
#include "wire/Message.h"

#include <array>

#include "wire/Bytes.h"
#include "wire/Frame.h"

namespace wire {
namespace {

// The integer overloads return true so that PutFields can chain them with the text one, which can
// fail. The field's exact type picks the width, so a plain int field would be ambiguous here.
bool Put(ByteWriter& w, uint8_t v) { return w.U8(v), true; }
bool Put(ByteWriter& w, uint16_t v) { return w.U16(v), true; }
bool Put(ByteWriter& w, uint32_t v) { return w.U32(v), true; }
bool Put(ByteWriter& w, const std::string& v) { return w.Text(v); }

// The non-const references bind only to exactly these types, so a field is read back at the width
// it was written with.
bool Get(ByteReader& r, uint8_t& v) { return r.U8(v); }
bool Get(ByteReader& r, uint16_t& v) { return r.U16(v); }
bool Get(ByteReader& r, uint32_t& v) { return r.U32(v); }
bool Get(ByteReader& r, std::string& v) { return r.Text(v); }

template <class M>
bool PutFields(ByteWriter& w, const M& m) {
  // The fold runs left to right and stops at the first field that fails. The bytes already written
  // are then dropped by Finish.
  return std::apply([&](const auto&... field) { return (Put(w, field) && ...); }, M::Tie(m));
}

template <class M>
bool GetFields(ByteReader& r, M& m) {
  // Fields before the failing one are already stored, so after an error the caller's message may
  // be partly overwritten.
  return std::apply([&](auto&... field) { return (Get(r, field) && ...); }, M::Tie(m));
}

// The whole payload is measured here because texts that fit one by one can be too long together. A
// payload of exactly kMaxPayload bytes passes.
std::optional<std::string> Finish(bool ok, ByteWriter& w) {
  if (!ok || w.Bytes().size() > kMaxPayload) return std::nullopt;
  return w.Take();
}

// A failed read is reported first; only when all fields were read do leftover bytes count as
// extra.
DecodeError Finish(bool ok, const ByteReader& r) {
  if (!ok) return DecodeError::kTruncated;
  return r.AtEnd() ? DecodeError::kNone : DecodeError::kExtraBytes;
}

// For messages without an id and kind. Nothing in such a payload tells which message it is, so the
// caller must know which decoder to use.
template <class M>
std::optional<std::string> EncodePlain(const M& m) {
  ByteWriter w;
  bool ok = PutFields(w, m);
  return Finish(ok, w);
}

template <class M>
DecodeError DecodePlain(std::string_view payload, M& out) {
  ByteReader r(payload);
  bool ok = GetFields(r, out);
  return Finish(ok, r);
}

// Sets `v` to its alternative `index`, default-constructed.
template <class V, size_t... I>
void Emplace(V& v, size_t index, std::index_sequence<I...>) {
  ((index == I ? (void)v.template emplace<I>() : (void)0), ...);
}

// Turns a run-time index into a compile-time one by trying each position in Emplace. An index past
// the last alternative gives false and leaves `v` alone.
template <class V>
bool EmplaceIndex(V& v, size_t index) {
  if (index >= std::variant_size_v<V>) return false;
  Emplace(v, index, std::make_index_sequence<std::variant_size_v<V>>{});
  return true;
}

// The answer alternative of each read kind.
std::optional<size_t> AnswerIndex(RequestKind kind) {
  // The numbers must follow the order of the alternatives in AnswerFields. Kinds that fall to the
  // default are answered with a status alone.
  switch (kind) {
    case RequestKind::kPLURead: return 0;
    case RequestKind::kPLUStatRead: return 1;
    case RequestKind::kPackRead: return 2;
    case RequestKind::kPackStatRead: return 3;
    case RequestKind::kBarcodeRead: return 4;
    default: return std::nullopt;
  }
}

// The upper bound follows the Request variant: with 14 alternatives, 1 to 14 pass and 0 and 15 do
// not.
bool KnownKind(uint8_t kind) { return kind >= 1 && kind <= std::variant_size_v<Request>; }

// The opening of every request and answer.
void PutHead(ByteWriter& w, uint32_t id, RequestKind kind) {
  w.U32(id);
  w.U8(static_cast<uint8_t>(kind));
}
bool GetHead(ByteReader& r, uint32_t& id, uint8_t& kind) { return r.U32(id) && r.U8(kind); }

// Entry i names kind i + 1, in the order of RequestKind. A name left out would leave a null
// pointer at the end, which FindRequestKind must not meet.
constexpr std::array<const char*, std::variant_size_v<Request>> kKindNames = {
    "CntxPLUInit", "CntxPackInit", "PLUIns",       "PLUDel",     "PLURead",    "PLUStatRead", "PackIns",
    "PackDel",     "PackRead",     "PackStatRead", "BarcodeIns", "BarcodeDel", "BarcodeRead", "BarcodeDelAllForPLU"};

}  // namespace

const char* RequestKindName(RequestKind kind) {
  auto index = static_cast<size_t>(kind);
  // An enum can hold any byte, so the index is checked at both ends; 0 would otherwise reach
  // before the table.
  return index >= 1 && index <= kKindNames.size() ? kKindNames[index - 1] : "?";
}

std::optional<RequestKind> FindRequestKind(std::string_view name) {
  for (size_t i = 0; i < kKindNames.size(); ++i) {
    if (name == kKindNames[i]) return static_cast<RequestKind>(i + 1);
  }
  return std::nullopt;
}

// Holds only while Request and RequestKind keep the same order: PLUIns has index 2 and so gives
// kind 3, kPLUIns.
RequestKind KindOf(const Request& request) { return static_cast<RequestKind>(request.index() + 1); }

const char* DecodeErrorName(DecodeError error) {
  switch (error) {
    case DecodeError::kNone: return "none";
    case DecodeError::kTruncated: return "truncated";
    case DecodeError::kExtraBytes: return "extra bytes";
    case DecodeError::kUnknownKind: return "unknown kind";
  }
  return "?";
}

std::optional<std::string> EncodeHello(const Hello& m) { return EncodePlain(m); }
std::optional<std::string> EncodeHelloAck(const HelloAck& m) { return EncodePlain(m); }
std::optional<std::string> EncodeErrorMessage(const ErrorMessage& m) { return EncodePlain(m); }
DecodeError DecodeHello(std::string_view payload, Hello& out) { return DecodePlain(payload, out); }
DecodeError DecodeHelloAck(std::string_view payload, HelloAck& out) { return DecodePlain(payload, out); }
DecodeError DecodeErrorMessage(std::string_view payload, ErrorMessage& out) { return DecodePlain(payload, out); }

std::optional<std::string> EncodeRequest(const RequestMessage& m) {
  ByteWriter w;
  // The kind is taken from the body, so the two cannot disagree on the wire.
  PutHead(w, m.id, KindOf(m.body));
  bool ok = std::visit([&](const auto& body) { return PutFields(w, body); }, m.body);
  return Finish(ok, w);
}

DecodeError DecodeRequest(std::string_view payload, RequestMessage& out) {
  ByteReader r(payload);
  uint8_t kind = 0;
  if (!GetHead(r, out.id, kind)) return DecodeError::kTruncated;
  if (!KnownKind(kind)) return DecodeError::kUnknownKind;
  // The kind must be checked before this. Kind 5 selects alternative 4, PLURead, freshly built, so
  // no value of an earlier body survives.
  EmplaceIndex(out.body, kind - 1u);
  bool ok = std::visit([&](auto& body) { return GetFields(r, body); }, out.body);
  return Finish(ok, r);
}

std::optional<std::string> EncodeAnswer(const AnswerMessage& m) {
  std::optional<size_t> index = AnswerIndex(m.kind);
  bool want_fields = m.status == 0 && index.has_value();
  // The presence test comes first, so `fields` is looked into only when it is there. A PLURead
  // answer with status 5 and fields fails, since none are wanted.
  if (want_fields != m.fields.has_value() || (want_fields && m.fields->index() != *index)) return std::nullopt;
  ByteWriter w;
  PutHead(w, m.id, m.kind);
  w.U32(m.status);
  bool ok = !m.fields || std::visit([&](const auto& fields) { return PutFields(w, fields); }, *m.fields);
  return Finish(ok, w);
}

DecodeError DecodeAnswer(std::string_view payload, AnswerMessage& out) {
  ByteReader r(payload);
  uint8_t kind = 0;
  if (!GetHead(r, out.id, kind) || !r.U32(out.status)) return DecodeError::kTruncated;
  if (!KnownKind(kind)) return DecodeError::kUnknownKind;
  out.kind = static_cast<RequestKind>(kind);
  // Clears what a reused `out` still holds, as an answer without fields would not overwrite it.
  out.fields.reset();
  std::optional<size_t> index = AnswerIndex(out.kind);
  bool ok = true;
  // Otherwise nothing is read after the status, and any byte that follows makes Finish report
  // extra bytes.
  if (out.status == 0 && index) {
    out.fields.emplace();
    EmplaceIndex(*out.fields, *index);
    ok = std::visit([&](auto& fields) { return GetFields(r, fields); }, *out.fields);
  }
  return Finish(ok, r);
}

std::optional<uint32_t> PeekId(std::string_view payload) {
  ByteReader r(payload);
  uint32_t id = 0;
  if (!r.U32(id)) return std::nullopt;
  return id;
}

std::optional<RequestKind> PeekKind(std::string_view payload) {
  ByteReader r(payload);
  uint32_t id = 0;
  uint8_t kind = 0;
  if (!GetHead(r, id, kind) || !KnownKind(kind)) return std::nullopt;
  return static_cast<RequestKind>(kind);
}

}  // namespace wire
