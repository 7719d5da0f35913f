// Every rule of the register map against a running kz3-node, each with the exception it gives.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <thread>

#include "control/TempFolder.h"
#include "link/RegisterMap.h"
#include "node/NodeCatalogue.h"
#include "node/SimulatedNode.h"
#include "server/NodeProcess.h"

namespace kz3::test {
namespace {

// Starts a server process with three nodes and talks to it over Modbus TCP through libmodbus,
// comparing each answer with what the register map promises. A table of cases drives one
// parameterized test for the accept and refuse rules, and separate tests look at the contents of
// the registers. The two suites built on the shared fixture each start their own process, so
// writes last from one test to the next within a suite but do not reach the other suite. The
// read-only test runs a server of its own.
constexpr int kFirst = 5;  // units 5, 6 and 7

// The count is given apart from the bytes because blocks are compared with their padding: 12 bytes
// with a count of 16 give six registers of data and ten of 0.
std::vector<std::uint16_t> Registers(std::span<const std::uint8_t> bytes, int count) {
  std::vector<std::uint16_t> registers(count);
  link::BytesToRegisters(bytes, registers);
  return registers;
}

// The exception a call ended with; 0 when it succeeded, -1 when it failed without one.
int ExceptionOf(int rc) {
  if (rc != -1) return 0;
  // libmodbus reports an exception as errno = MODBUS_ENOBASE + code, so an illegal address gives
  // 2. A system error such as ETIMEDOUT lies far below the base, and the library's own errors
  // start at MODBUS_EXCEPTION_MAX, so both end as -1. Nothing may run between the failed call and
  // this line that could change errno.
  const int code = errno - MODBUS_ENOBASE;
  return code >= MODBUS_EXCEPTION_ILLEGAL_FUNCTION && code < MODBUS_EXCEPTION_MAX ? code : -1;
}

// Sends unit + pdu as it stands (libmodbus frames it) and returns the answer's exception code.
int RawException(modbus_t* client, int unit, std::vector<std::uint8_t> pdu) {
  // The raw request call expects the unit as its first byte, and that byte goes into the header.
  pdu.insert(pdu.begin(), static_cast<std::uint8_t>(unit));
  if (modbus_send_raw_request(client, pdu.data(), static_cast<int>(pdu.size())) == -1) return -1;
  std::uint8_t answer[MODBUS_TCP_MAX_ADU_LENGTH];
  // Unlike the read and write calls, this one hands back an exception answer as an ordinary frame,
  // so the code has to be taken from the bytes. On failure it returns -1, which the length check
  // below catches as well.
  const int length = modbus_receive_confirmation(client, answer);
  const int h = modbus_get_header_length(client);
  if (length < h + 2) return -1;
  // The function code follows the header. Its high bit marks an exception, and the next byte is
  // then the code: a refused function 3 comes back as 0x83, 2.
  return (answer[h] & 0x80) != 0 ? answer[h + 1] : 0;
}

// Keeps one server for a whole suite, since starting a process for every test would be slow. Tests
// that compare with factory values must therefore use a unit that no other test of their suite
// writes to.
class NodeServerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = new NodeProcess({"--nodes", "3", "--first-unit", std::to_string(kFirst)});
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  // A fatal failure here makes gtest skip the test body, so the tests can use the port without
  // checking again.
  void SetUp() override { ASSERT_TRUE(server_->Listening()) << server_->Errors(); }

  static NodeProcess* server_;
};
NodeProcess* NodeServerTest::server_ = nullptr;

// In order, these send functions 3, 4, 16, 6 and 1; kRaw sends whatever function its bytes begin
// with.
enum class Op { kRead, kReadInput, kWrite, kWriteOne, kReadCoils, kRaw };

struct MapCase {
  // Becomes part of the gtest name, so it must be unique in the table and hold only letters,
  // digits and underscores.
  const char* name;
  int unit;
  Op op;
  int address;
  int count;
  int exception;                    // 0: answered
  std::vector<std::uint8_t> raw{};  // Op::kRaw: the request's function code and data
};

class RegisterMapRule : public NodeServerTest, public ::testing::WithParamInterface<MapCase> {};

TEST_P(RegisterMapRule, AnswersAsTheMapSays) {
  const MapCase& c = GetParam();
  Client client = Connect(server_->Port(), c.unit);
  ASSERT_TRUE(client);
  // At least one register, because the check at the end reads one even after raw cases, whose
  // count is 0. The zeros are also the data that kWrite sends.
  std::vector<std::uint16_t> registers(std::max(c.count, 1), 0);
  std::vector<std::uint8_t> bits(16);
  // Stays -1 if no case sets it, which matches no row of the table.
  int exception = -1;
  switch (c.op) {
    case Op::kRead:
      exception =
          ExceptionOf(modbus_read_registers(client.get(), c.address, c.count, registers.data()));
      break;
    case Op::kReadInput:
      exception = ExceptionOf(
          modbus_read_input_registers(client.get(), c.address, c.count, registers.data()));
      break;
    case Op::kWrite:
      exception =
          ExceptionOf(modbus_write_registers(client.get(), c.address, c.count, registers.data()));
      break;
    case Op::kWriteOne:
      exception = ExceptionOf(modbus_write_register(client.get(), c.address, 0));
      break;
    case Op::kReadCoils:
      exception = ExceptionOf(modbus_read_bits(client.get(), c.address, c.count, bits.data()));
      break;
    case Op::kRaw:
      exception = RawException(client.get(), c.unit, c.raw);
      break;
  }
  EXPECT_EQ(exception, c.exception);
  // Whatever came before, the connection still answers the next request.
  EXPECT_EQ(modbus_read_input_registers(client.get(), 0, 1, registers.data()),
            c.unit >= kFirst && c.unit < kFirst + 3 ? 1 : -1);
}

// Values start 16 registers apart, so V(20) is 320, or 0x0140, and V(54) is 864, or 0x0360. The
// raw requests below spell out these addresses as two bytes, high byte first.
constexpr int V(int value) {
  return link::FirstRegister(value);
}

// Many rows sit right at an edge. V(21) + 15 is the last register of value 21, so a second
// register falls into absent value 22 and gives 2. Value 54 has 12 bytes, so exactly 6 registers
// may be written: 5 or 16 give 3. Input registers 224 and 225 straddle the end of the name. Raw
// bytes are used where libmodbus would refuse or could not form the request, such as 126 registers
// or a byte count of 11 for 6 registers.
INSTANTIATE_TEST_SUITE_P(
    Rules, RegisterMapRule,
    ::testing::Values(
        // Function 3: any registers of values the node has, padding included.
        MapCase{"ReadWholeBlock", 5, Op::kRead, V(20), 16, 0},
        MapCase{"ReadAcrossTwoValues", 5, Op::kRead, V(19) + 8, 16, 0},
        MapCase{"ReadLiveValue", 6, Op::kRead, V(40), 1, 0},
        MapCase{"ReadPaddingOnly", 6, Op::kRead, V(54) + 10, 6, 0},
        MapCase{"ReadMostAtOnce", 7, Op::kRead, V(39), 125, 0},  // values 39 to 46
        MapCase{"ReadAbsentValue", 5, Op::kRead, V(1), 1, 2},
        MapCase{"ReadIntoAbsentValue", 5, Op::kRead, V(21) + 15, 2, 2},
        MapCase{"ReadPastLastValue", 5, Op::kRead, V(60), 1, 2},
        MapCase{"ReadTopAddress", 5, Op::kRead, 65535, 1, 2},
        MapCase{"ReadNoRegisters", 5, Op::kRaw, 0, 0, 3, {3, 0x01, 0x40, 0, 0}},
        MapCase{"ReadTooMany", 5, Op::kRaw, 0, 0, 3, {3, 0x01, 0x40, 0, 126}},
        // Function 16: exactly one setting or command value, whole.
        MapCase{"WriteSetting", 5, Op::kWrite, V(54), 6, 0},
        MapCase{"WriteOddLength", 5, Op::kWrite, V(19), 16, 0},
        MapCase{"WriteLiveValue", 5, Op::kWrite, V(40), 1, 2},
        MapCase{"WriteAbsentValue", 5, Op::kWrite, V(1), 1, 2},
        MapCase{"WritePastLastValue", 5, Op::kWrite, V(60), 1, 2},
        MapCase{"WriteTooShort", 5, Op::kWrite, V(54), 5, 3},
        MapCase{"WriteWithPadding", 5, Op::kWrite, V(54), 16, 3},
        MapCase{"WriteMidValue", 5, Op::kWrite, V(54) + 1, 5, 3},
        MapCase{"WriteByteCountWrong",
                5,
                Op::kRaw,
                0,
                0,
                3,
                {16, 0x03, 0x60, 0, 6, 11, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        // Function 6: only a 2-byte value.
        MapCase{"WriteOneTwoByteValue", 6, Op::kWriteOne, V(10), 1, 0},
        MapCase{"WriteOneLongerValue", 6, Op::kWriteOne, V(54), 1, 3},
        MapCase{"WriteOneMidValue", 6, Op::kWriteOne, V(10) + 1, 1, 3},
        MapCase{"WriteOneLiveValue", 6, Op::kWriteOne, V(40), 1, 2},
        // Function 4: lengths, kinds, name, program identifier; nothing else.
        MapCase{"InputLengths", 7, Op::kReadInput, 0, 60, 0},
        MapCase{"InputKinds", 7, Op::kReadInput, 100, 60, 0},
        MapCase{"InputName", 7, Op::kReadInput, 200, 25, 0},
        MapCase{"InputProgramId", 7, Op::kReadInput, 300, 4, 0},
        MapCase{"InputPastLengths", 7, Op::kReadInput, 55, 10, 2},
        MapCase{"InputPastKinds", 7, Op::kReadInput, 160, 1, 2},
        MapCase{"InputPastName", 7, Op::kReadInput, 224, 2, 2},
        MapCase{"InputBeforeProgramId", 7, Op::kReadInput, 299, 2, 2},
        MapCase{"InputPastProgramId", 7, Op::kReadInput, 304, 1, 2},
        // Units and functions.
        MapCase{"UnitBeforeFirst", 4, Op::kRead, V(20), 1, 11},
        MapCase{"UnitAfterLast", 8, Op::kReadInput, 0, 1, 11},
        MapCase{"UnitZero", 0, Op::kRead, V(20), 1, 11},
        MapCase{"UnitNotServedWrite", 4, Op::kWrite, V(54), 6, 11},
        MapCase{"ReadCoils", 5, Op::kReadCoils, 0, 8, 1},
        MapCase{"UnknownFunction", 5, Op::kRaw, 0, 0, 1, {0x2B, 0x0E, 0x01, 0x00}},
        MapCase{"WriteAndRead",
                5,
                Op::kRaw,
                0,
                0,
                1,
                {23, 0x01, 0x40, 0, 1, 0x03, 0x60, 0, 1, 2, 0, 0}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(NodeServerTest, ValuesReadAsTheirBytesPaddedWithZero) {
  // A node made in this process supplies the expected bytes. Unit 6 is not written to by this
  // suite, so it still holds the factory values.
  const SimulatedNode factory;
  Client client = Connect(server_->Port(), 6);
  ASSERT_TRUE(client);
  std::vector<std::uint16_t> got(32);
  ASSERT_EQ(modbus_read_registers(client.get(), V(19), 32, got.data()), 32);
  std::vector<std::uint16_t> want = Registers(factory.Bytes(19), 16);
  const std::vector<std::uint16_t> next = Registers(factory.Bytes(20), 16);
  want.insert(want.end(), next.begin(), next.end());
  EXPECT_EQ(got, want);  // value 19 is 31 bytes: register 15 holds its last byte and a pad 0
  // Checks the pad without relying on BytesToRegisters, which produced the expected registers
  // above.
  EXPECT_EQ(got[15] & 0xFF, 0);

  // Shrinks the buffer too, since the comparison below covers the whole vector.
  got.resize(16);
  ASSERT_EQ(modbus_read_registers(client.get(), V(54), 16, got.data()), 16);
  EXPECT_EQ(got, Registers(factory.Bytes(54), 16));  // 12 bytes, then ten registers of 0
}

TEST_F(NodeServerTest, LiveValuesMoveWithTheRealClock) {
  Client client = Connect(server_->Port(), 6);
  ASSERT_TRUE(client);
  std::uint16_t before[4], after[4];
  ASSERT_EQ(modbus_read_registers(client.get(), V(16), 4, before), 4);
  // Longer than one second, so the seconds of the clock must change between the two reads.
  std::this_thread::sleep_for(1100ms);
  ASSERT_EQ(modbus_read_registers(client.get(), V(16), 4, after), 4);
  EXPECT_NE(std::vector(before, before + 4), std::vector(after, after + 4));  // the node's clock
}

TEST_F(NodeServerTest, InputRegistersDescribeTheNode) {
  Client client = Connect(server_->Port(), 7);
  ASSERT_TRUE(client);
  std::uint16_t lengths[60], kinds[60], name[25], id[4];
  ASSERT_EQ(modbus_read_input_registers(client.get(), 0, 60, lengths), 60);
  ASSERT_EQ(modbus_read_input_registers(client.get(), 100, 60, kinds), 60);
  ASSERT_EQ(modbus_read_input_registers(client.get(), 200, 25, name), 25);
  ASSERT_EQ(modbus_read_input_registers(client.get(), 300, 4, id), 4);
  for (int v = 0; v < 60; ++v) {
    const NodeValueInfo* info = FindNodeValue(v);
    // Kinds are sent as the enum value plus one, which leaves 0 to mean that the node has no such
    // value.
    const int kind = info == nullptr ? 0 : static_cast<int>(info->kind) + 1;  // live 1 ...
    EXPECT_EQ(lengths[v], info == nullptr ? 0 : info->length) << "value " << v;
    EXPECT_EQ(kinds[v], kind) << "value " << v;
  }
  const std::string third = "KZ3_1E Room 1.03";  // unit 7 is the third node
  // The name has 16 characters and fills 8 of the 25 registers; the other 17 must be 0.
  EXPECT_EQ(std::vector(name, name + 25),
            Registers({reinterpret_cast<const std::uint8_t*>(third.data()), third.size()}, 25));
  EXPECT_EQ(std::vector(id, id + 4), (std::vector<std::uint16_t>{0x934B, 0x5A33, 0x5F31, 0x452E}));
}

TEST_F(NodeServerTest, WritesReadBackAndCommandsAct) {
  Client client = Connect(server_->Port(), 5);
  ASSERT_TRUE(client);
  const std::vector<std::uint8_t> setpoints{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  std::vector<std::uint16_t> registers = Registers(setpoints, 6);
  ASSERT_EQ(modbus_write_registers(client.get(), V(54), 6, registers.data()), 6);
  std::vector<std::uint16_t> back(16);
  ASSERT_EQ(modbus_read_registers(client.get(), V(54), 16, back.data()), 16);
  // Reads the whole block of 16, so this also shows that the write left the ten padding registers
  // at 0.
  EXPECT_EQ(back, Registers(setpoints, 16));

  ASSERT_EQ(modbus_write_register(client.get(), V(10), 0x0102), 1);
  ASSERT_EQ(modbus_read_registers(client.get(), V(10), 1, back.data()), 1);
  EXPECT_EQ(back[0], 0x0102);

  // Value 2 sets the clock of value 16; seconds may pass before it is read back.
  const std::vector<std::uint8_t> clock{0x07, 0xEE, 6, 15, 12, 0, 0};  // 2030-06-15 12:00:00
  registers = Registers(clock, 4);
  ASSERT_EQ(modbus_write_registers(client.get(), V(2), 4, registers.data()), 4);
  ASSERT_EQ(modbus_read_registers(client.get(), V(16), 4, back.data()), 4);
  std::vector<std::uint8_t> read(7);
  // Seven bytes travel in four registers; the size of the target drops the pad byte.
  link::RegistersToBytes(std::span(back).first(4), read);
  // Compares year, month, day and hour only, since the clock runs on after the write.
  EXPECT_EQ(std::vector(read.begin(), read.begin() + 5),
            std::vector(clock.begin(), clock.begin() + 5));
}

TEST(NodeServer, ReadOnlyRefusesEveryWriteAndChangesNothing) {
  NodeProcess server({"--read-only"});
  ASSERT_TRUE(server.Listening()) << server.Errors();
  Client client = Connect(server.Port(), 1);
  ASSERT_TRUE(client);
  std::vector<std::uint16_t> before(6), after(6), written(6, 0x4242);
  ASSERT_EQ(modbus_read_registers(client.get(), V(54), 6, before.data()), 6);
  EXPECT_EQ(ExceptionOf(modbus_write_registers(client.get(), V(54), 6, written.data())), 1);
  EXPECT_EQ(ExceptionOf(modbus_write_register(client.get(), V(10), 1)), 1);
  // Value 40 is live and would give 2 on a writable server. Exception 1 shows that read-only
  // refuses the function before the address matters.
  EXPECT_EQ(ExceptionOf(modbus_write_registers(client.get(), V(40), 1, written.data())), 1);
  ASSERT_EQ(modbus_read_registers(client.get(), V(54), 6, after.data()), 6);
  EXPECT_EQ(after, before);
}

}  // namespace
}  // namespace kz3::test
