/*
 * Checks the message coding from several sides. The round trips and the truncation tests build
 * their messages from the variants' own lists of alternatives through EachAlternative and Filled,
 * so a new request struct is covered without a new test. Round trips cannot notice a mistake made
 * alike in both directions, so fixed byte strings pin the layout. The rest covers what the
 * encoders refuse, unknown kinds, reading the id and kind alone, the kind names and the handshake.
 */
#include "wire/Message.h"

#include <gtest/gtest.h>

#include "wire/Frame.h"

namespace wire {
namespace {

// Gives every field of `m` a value of its own, so that two fields swapped or
// dropped by the coding cannot go unnoticed.
template <class M>
M Filled(uint32_t seed) {
  M m;
  std::apply(
      [&](auto&... field) {
        // A generic lambda, so that `if constexpr` is settled for each field's own type.
        auto fill = [&](auto& f) {
          ++seed;
          if constexpr (std::is_same_v<std::decay_t<decltype(f)>, std::string>) {
            // The zero byte, the byte above 127 and the line feed show that a text is carried by
            // length and not altered. The explicit 3 keeps the zero byte from ending the literal.
            f = "t" + std::to_string(seed) + std::string("\0\xE6\n", 3);
          } else {
            // Repeats the seed in every byte, so a narrow field gets it too: 3 becomes 0x03030303,
            // and 3 in a uint8_t. Equal bytes hide a wrong byte order, which the layout test
            // catches.
            f = static_cast<std::decay_t<decltype(f)>>(seed * 0x01010101u);
          }
        };
        (fill(field), ...);
      },
      M::Tie(m));
  return m;
}

template <class V, size_t... I>
std::vector<V> EachAlternative(std::index_sequence<I...>) {
  // Steps of 40 keep the seeds of different alternatives apart, as the longest message has 17
  // fields: PLUIns uses 81 to 97 and the next starts at 121. Structs with a common base are still
  // distinct types, so each lands in its own alternative.
  return {V(Filled<std::variant_alternative_t<I, V>>(I * 40))...};
}

template <class V>
std::vector<V> EachAlternative() {
  return EachAlternative<V>(std::make_index_sequence<std::variant_size_v<V>>{});
}

// The reverse of the coder's choice of answer by kind. The list must follow the order of
// AnswerFields.
RequestKind ReadKindOf(const AnswerFields& fields) {
  static constexpr RequestKind kKinds[] = {RequestKind::kPLURead, RequestKind::kPLUStatRead, RequestKind::kPackRead,
                                           RequestKind::kPackStatRead, RequestKind::kBarcodeRead};
  return kKinds[fields.index()];
}

TEST(MessageTest, EveryRequestKindRoundTrips) {
  for (const Request& body : EachAlternative<Request>()) {
    SCOPED_TRACE(RequestKindName(KindOf(body)));
    RequestMessage m{0xA1B2C3D4u, body};
    auto payload = EncodeRequest(m);
    ASSERT_TRUE(payload);
    // Byte 4 is the kind, right after the four-byte id. Decoding alone would not show a numbering
    // shifted in both directions.
    EXPECT_EQ(static_cast<uint8_t>((*payload)[4]), static_cast<uint8_t>(KindOf(body)));
    RequestMessage back;
    ASSERT_EQ(DecodeRequest(*payload, back), DecodeError::kNone);
    EXPECT_EQ(back, m);
  }
}

TEST(MessageTest, EveryReadAnswerRoundTrips) {
  for (const AnswerFields& fields : EachAlternative<AnswerFields>()) {
    AnswerMessage m{7, ReadKindOf(fields), 0, fields};
    SCOPED_TRACE(RequestKindName(m.kind));
    auto payload = EncodeAnswer(m);
    ASSERT_TRUE(payload);
    AnswerMessage back;
    ASSERT_EQ(DecodeAnswer(*payload, back), DecodeError::kNone);
    EXPECT_EQ(back, m);
  }
}

TEST(MessageTest, LaysOutARequestAsDocumented) {
  RequestMessage m{0x01020304u, PLURead{0x0A0B0C0Du, 1, 49}};
  // Integers go lowest byte first: id, kind 5, plu, flag, then 49 as 0x31, which is 4 + 1 + 4 + 1
  // + 4 = 14 bytes. The length is given because the string holds zero bytes.
  EXPECT_EQ(*EncodeRequest(m), std::string("\x04\x03\x02\x01\x05\x0D\x0C\x0B\x0A\x01\x31\x00\x00\x00", 14));
  RequestMessage del{2, BarcodeDel{"59", 1}};
  // The literal is split before "59" because those digits would otherwise join the \x00 escape.
  // The text's length, 2, takes two bytes ahead of it.
  EXPECT_EQ(*EncodeRequest(del), std::string("\x02\x00\x00\x00\x0C\x02\x00"
                                             "59\x01\x00\x00\x00",
                                             13));
}

TEST(MessageTest, AnswersWithoutFieldsEndAfterTheStatus) {
  const AnswerMessage cases[] = {
      {9, RequestKind::kPLUIns, 0, std::nullopt},
      {9, RequestKind::kPLURead, 975, std::nullopt},
      {9, RequestKind::kPackStatRead, 4391887, std::nullopt},
  };
  for (const AnswerMessage& m : cases) {
    auto payload = EncodeAnswer(m);
    ASSERT_TRUE(payload);
    // Four bytes of id, one of kind and four of status.
    EXPECT_EQ(payload->size(), 9u);
    AnswerMessage back;
    ASSERT_EQ(DecodeAnswer(*payload, back), DecodeError::kNone);
    EXPECT_EQ(back, m);
  }
}

TEST(MessageTest, EncoderRefusesAnswersWhoseFieldsBreakTheRule) {
  const AnswerMessage cases[] = {
      {1, RequestKind::kPLURead, 0, std::nullopt},                    // read success without fields
      {1, RequestKind::kPLURead, 5, AnswerFields{PLUReadAnswer{}}},   // fields on a failure
      {1, RequestKind::kPLUDel, 0, AnswerFields{PLUReadAnswer{}}},    // fields on a write
      {1, RequestKind::kPLURead, 0, AnswerFields{PackReadAnswer{}}},  // another kind's fields
  };
  for (const AnswerMessage& m : cases) EXPECT_FALSE(EncodeAnswer(m));
}

TEST(MessageTest, EncoderRefusesTextsAndPayloadsTooLongForAFrame) {
  // id, kind, text length and c1 take 11 bytes of the payload.
  EXPECT_TRUE(EncodeRequest({1, BarcodeDel{std::string(kMaxPayload - 11, 'x'), 1}}));
  // One byte more than the longest barcode that still fits.
  EXPECT_FALSE(EncodeRequest({1, BarcodeDel{std::string(kMaxPayload - 10, 'x'), 1}}));
  // A length of 65536 does not fit the two-byte length field.
  EXPECT_FALSE(EncodeRequest({1, BarcodeDel{std::string(65536, 'x'), 1}}));
  PLUIns four_long;
  four_long.name = four_long.barcode = four_long.price = four_long.min_quantity = std::string(20000, 'x');
  // Each text is short enough by itself; their sum of 80000 bytes is what gets refused.
  EXPECT_FALSE(EncodeRequest({1, four_long}));
}

TEST(MessageTest, StrictDecodingRefusesEveryTruncationAndExtraByte) {
  for (const Request& body : EachAlternative<Request>()) {
    SCOPED_TRACE(RequestKindName(KindOf(body)));
    const std::string payload = *EncodeRequest({3, body});
    RequestMessage out;
    // Covers every proper prefix, the empty one included. The cuts that keep the kind byte keep a
    // valid one, so truncation is the only error to expect.
    for (size_t n = 0; n < payload.size(); ++n) {
      EXPECT_EQ(DecodeRequest(payload.substr(0, n), out), DecodeError::kTruncated) << n;
    }
    // Even a zero byte, which could pass for padding, is refused.
    EXPECT_EQ(DecodeRequest(payload + '\0', out), DecodeError::kExtraBytes);
  }
  for (const AnswerFields& fields : EachAlternative<AnswerFields>()) {
    const std::string payload = *EncodeAnswer({3, ReadKindOf(fields), 0, fields});
    AnswerMessage out;
    for (size_t n = 0; n < payload.size(); ++n) {
      EXPECT_EQ(DecodeAnswer(payload.substr(0, n), out), DecodeError::kTruncated) << n;
    }
    EXPECT_EQ(DecodeAnswer(payload + 'x', out), DecodeError::kExtraBytes);
  }
}

TEST(MessageTest, FieldsOnAFailedAnswerAreExtraBytes) {
  std::string payload = *EncodeAnswer({3, RequestKind::kBarcodeRead, 0, AnswerFields{BarcodeReadAnswer{5, "1"}}});
  // Byte 5 is the lowest byte of the status. With it set, the decoder expects the end after the
  // status and finds the barcode fields there.
  payload[5] = 1;  // status 1 instead of 0
  AnswerMessage out;
  EXPECT_EQ(DecodeAnswer(payload, out), DecodeError::kExtraBytes);
}

TEST(MessageTest, RefusesUnknownRequestKinds) {
  // 0 and 15 lie just outside the known kinds, and 255 is the largest byte.
  for (uint8_t kind : {uint8_t{0}, uint8_t{15}, uint8_t{255}}) {
    std::string request = std::string(4, '\0') + static_cast<char>(kind);
    RequestMessage rq;
    EXPECT_EQ(DecodeRequest(request, rq), DecodeError::kUnknownKind);
    AnswerMessage an;
    // The answer needs four status bytes, since the decoder reads the status before it judges the
    // kind and would otherwise report truncation.
    EXPECT_EQ(DecodeAnswer(request + std::string(4, '\1'), an), DecodeError::kUnknownKind);
  }
}

TEST(MessageTest, IdAndKindAreReadableWhenTheRestIsNot) {
  auto payload = EncodeRequest(RequestMessage{0xA1B2C3D4u, BarcodeRead{7, 1}});
  ASSERT_TRUE(payload);
  // One byte remains of the eight that BarcodeRead's two numbers take.
  const std::string head = payload->substr(0, 5) + "\x01";  // the fields cut short
  RequestMessage ignored;
  ASSERT_EQ(DecodeRequest(head, ignored), DecodeError::kTruncated);
  EXPECT_EQ(PeekId(head), 0xA1B2C3D4u);
  EXPECT_EQ(PeekKind(head), RequestKind::kBarcodeRead);
  EXPECT_EQ(PeekId(head.substr(0, 3)), std::nullopt);
  EXPECT_EQ(PeekId(head.substr(0, 4)), 0xA1B2C3D4u);
  EXPECT_EQ(PeekKind(head.substr(0, 4)), std::nullopt);
  // 0x0F is 15, one past the last kind, so a complete head is still not enough.
  EXPECT_EQ(PeekKind(head.substr(0, 4) + '\x0F'), std::nullopt);
}

TEST(MessageTest, EveryKindIsFoundByItsName) {
  for (const Request& body : EachAlternative<Request>()) {
    EXPECT_EQ(FindRequestKind(RequestKindName(KindOf(body))), KindOf(body));
  }
  EXPECT_EQ(FindRequestKind("Hello"), std::nullopt);
  // The name given to a value outside the enum must not lead back to a kind.
  EXPECT_EQ(FindRequestKind("?"), std::nullopt);
}

TEST(MessageTest, HandshakeMessagesRoundTripAndDecodeStrictly) {
  const Hello hello{std::string(kProtocolName), kProtocolVersion};
  Hello hello_back;
  ASSERT_EQ(DecodeHello(*EncodeHello(hello), hello_back), DecodeError::kNone);
  EXPECT_EQ(hello_back, hello);
  const HelloAck ack{1, 0, "Emulator"};
  HelloAck ack_back;
  ASSERT_EQ(DecodeHelloAck(*EncodeHelloAck(ack), ack_back), DecodeError::kNone);
  EXPECT_EQ(ack_back, ack);
  ErrorMessage error_back;
  ASSERT_EQ(DecodeErrorMessage(*EncodeErrorMessage({1234}), error_back), DecodeError::kNone);
  EXPECT_EQ(error_back.status, 1234u);
  EXPECT_EQ(DecodeHelloAck(*EncodeHelloAck(ack) + "x", ack_back), DecodeError::kExtraBytes);
  // A single byte cannot even hold the length of the name.
  EXPECT_EQ(DecodeHello("\x0A", hello_back), DecodeError::kTruncated);
}

}  // namespace
}  // namespace wire
