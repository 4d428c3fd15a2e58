/*
 * Checks the bus message codec in memory, with no live bus, by encoding messages and then altering
 * single bytes. message_size works out the total length from the header under the caller's limit,
 * decode parses the whole message, and Reader walks a body in the byte order it was written in.
 */
#include "core/keychain/bus_wire.h"

#include <gtest/gtest.h>

#include <string>

namespace {

namespace bus = qlm_core::keychain::bus;

// The body is stored as encoded bytes, so the Writer needs the same byte order as the message and
// must write what the signature "as" declares. The two serials differ so that a swap shows.
bus::Message reply(bus::Endian endian) {
  bus::Message m;
  m.endian = endian;
  m.type = static_cast<std::uint8_t>(bus::Type::Return);
  m.serial = 7;
  m.reply_serial = 3;
  m.sender = "org.freedesktop.DBus";
  m.destination = ":1.4";
  m.signature = "as";
  m.body = bus::Writer(endian).strings({"a.b", "org.freedesktop.secrets"}).take();
  return m;
}

TEST(BusWire, MessagesRoundTripInBothByteOrders) {
  for (const auto endian : {bus::Endian::Little, bus::Endian::Big}) {
    const auto bytes = bus::encode(reply(endian));
    ASSERT_EQ(bus::message_size(bytes, bytes.size()).value_or(0), bytes.size());
    const auto m = bus::decode(bytes);
    ASSERT_TRUE(m.ok());
    EXPECT_EQ(m->reply_serial, 3u);
    EXPECT_EQ(m->serial, 7u);
    EXPECT_EQ(m->signature, "as");
    EXPECT_EQ(m->destination, ":1.4");
    std::vector<std::string> names;
    EXPECT_TRUE(bus::Reader(m->body, endian).strings([&](std::string_view name) {
      names.emplace_back(name);
      return true;
    }));
    EXPECT_EQ(names, (std::vector<std::string>{"a.b", "org.freedesktop.secrets"}));
  }
}

TEST(BusWire, MalformedMessagesAreRefused) {
  const auto good = bus::encode(reply(bus::Endian::Little));
  // Over the limit before a byte of it is kept.
  EXPECT_FALSE(bus::message_size(good, good.size() - 1).ok());
  std::string wrong_order = good;
  wrong_order[0] = 'x';
  EXPECT_FALSE(bus::message_size(wrong_order, good.size()).ok());
  std::string huge = good;
  huge[4] = huge[5] = huge[6] = huge[7] = '\xff';  // a body of 4 GiB
  EXPECT_FALSE(bus::message_size(huge, 16 * 1024 * 1024).ok());
  EXPECT_FALSE(bus::decode(good.substr(0, good.size() - 1)).ok());
  // A header field's signature claiming more bytes than there are.
  std::string long_field = good;
  // Byte 16 is the first field's code and byte 17 its signature's length, which now claims 127.
  long_field[17] = '\x7f';
  EXPECT_FALSE(bus::decode(long_field).ok());
  // An array of strings claiming more than its body.
  const std::string body = bus::Writer().strings({"a"}).take();
  // The body is 10 bytes with an array length of 6; after the cut only 5 bytes follow that length.
  std::string cut = body.substr(0, body.size() - 1);
  EXPECT_FALSE(
      bus::Reader(cut, bus::Endian::Little).strings([](std::string_view) { return true; }));
}

TEST(BusWire, UnknownHeaderFieldsAreSkipped) {
  // Field 200 holding a variant of a struct with an array, before the reply serial.
  bus::Writer w;
  for (const std::uint8_t b :
       {std::uint8_t('l'), std::uint8_t(2), std::uint8_t(0), std::uint8_t(1)}) {
    w.byte(b);
  }
  // The last 0 holds the place of the field array's length, known only once the fields are
  // written.
  w.u32(0).u32(9).u32(0);
  w.align(8);
  w.byte(200);
  w.signature("(yas)");
  w.align(8);
  w.byte(1);
  w.strings({"x", "yz"});
  w.align(8);
  w.byte(5);
  w.signature("u");
  w.u32(4);
  std::string bytes = w.take();
  // The length leaves out the 16 bytes before the fields and any padding after them: 56 bytes
  // written give 40.
  const std::string length =
      bus::Writer().u32(static_cast<std::uint32_t>(bytes.size() - 16)).take();
  bytes.replace(12, 4, length);
  while (bytes.size() % 8) bytes.push_back('\0');
  const auto m = bus::decode(bytes);
  ASSERT_TRUE(m.ok());
  EXPECT_EQ(m->reply_serial, 4u);
}

}  // namespace
