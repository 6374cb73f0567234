// Damaged files give open or batch errors, never crashes, hangs or huge allocations.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "mirrock/src/arrow_decode.hpp"
#include "tests/mirrock/arrow_test_files.hpp"
#include "tools/arrow_writer/arrow_file_writer.hpp"

namespace mirrock {
namespace {

namespace aw = arrow_writer;
using testing::ScratchDir;

// Text, int32, list and float64 columns give the planted faults text offsets, validity bitmaps and
// a nested column to land in.
const aw::Schema kSchema{{"person_id", aw::Type::Utf8},
                         {"year", aw::Type::Int32},
                         {"tags", aw::Type::List},
                         {"cost", aw::Type::Float64}};

aw::Batch sample_batch() {
  // Every column holds one null, and the text column also holds an empty string, which is a value
  // and not a null.
  return {aw::texts({"A", std::nullopt, "CC", ""}), aw::ints({2020, 2021, std::nullopt, 2023}),
          aw::ints({1, 2, std::nullopt, 4}), aw::floats({1.0, std::nullopt, 3.0, 4.0})};
}

// Reads every cell of every batch through every accessor; counts the batches read. A batch
// that reads passed its header check with the row count it has.
size_t read_everything(const ArrowFileReader& reader) {
  size_t good = 0;
  for (size_t b = 0; b < reader.batch_count(); ++b) {
    // The header's row count is taken before decoding, so a batch that decodes must agree with it.
    const auto header = reader.check_batch(b);
    auto batch = reader.read_batch(b);
    // A batch that fails to decode is skipped; only decoded batches are counted and walked.
    if (!batch) continue;
    ++good;
    EXPECT_EQ(header, batch_row_count(*batch));
    // Every accessor is called on every column whatever its type, so accessors meet columns they
    // do not read.
    for (size_t c = 0; c < batch->num_columns(); ++c) {
      for (size_t row = 0; row < batch->num_rows(); ++row) {
        (void)int_cell(*batch, c, row);
        (void)text_cell(*batch, c, row);
        (void)bool_cell(*batch, c, row);
        (void)date_cell(*batch, c, row);
      }
    }
  }
  return good;
}

TEST(ArrowCorruption, PlantedBatchFaultsAreReadErrorsOfThatBatch) {
  struct Case {
    aw::Fault fault;
    const char* says;
  };
  ScratchDir dir;
  // Each fault is planted in the middle batch only, and the batches on either side must still
  // decode, so one bad batch spoils only itself.
  for (const Case& c : {
           Case{aw::Fault::CompressedBody, "compressed"},
           Case{aw::Fault::ColumnLengthMismatch, "rows"},
           Case{aw::Fault::BufferOutOfBounds, "outside the batch body"},
           Case{aw::Fault::DescendingOffsets, "not ascending"},
           Case{aw::Fault::OffsetPastData, "past the text data"},
           Case{aw::Fault::NegativeOffset, "negative text offset"},
           Case{aw::Fault::MissingNode, "fewer field nodes"},
           Case{aw::Fault::ExtraBuffer, "do not match"},
           Case{aw::Fault::ShortValidity, "validity bitmap"},
           Case{aw::Fault::NotARecordBatch, "record batch message"},
           Case{aw::Fault::BodyLongerThanBlock, "longer than its block"},
       }) {
    SCOPED_TRACE(c.says);
    aw::ArrowFileWriter writer(kSchema);
    writer.write_batch(sample_batch());
    writer.write_batch(sample_batch(), c.fault);
    writer.write_batch(sample_batch());
    writer.finish();
    auto reader = ArrowFileReader::open(dir.write("fault.arrow", writer.bytes()));
    ASSERT_TRUE(reader) << reader.error().message;
    EXPECT_TRUE(reader->read_batch(0));
    auto bad = reader->read_batch(1);
    ASSERT_FALSE(bad);
    // The message names the fault and starts with the index of the failing batch.
    EXPECT_NE(bad.error().message.find(c.says), std::string::npos) << bad.error().message;
    EXPECT_EQ(bad.error().message.rfind("record batch 1: ", 0), 0u) << bad.error().message;
    // Only the compressed body is well-formed; the reader just does not read it.
    EXPECT_EQ(bad.error().code, c.fault == aw::Fault::CompressedBody ? ArrowErrorCode::Unsupported
                                                                     : ArrowErrorCode::Invalid);
    EXPECT_TRUE(reader->read_batch(2));
  }
}

// Two clean batches; the footer and truncation tests damage copies of these bytes.
std::vector<uint8_t> good_file() {
  return aw::encode_arrow_file(kSchema, {sample_batch(), sample_batch()});
}

void put_i32(std::vector<uint8_t>& bytes, size_t at, int32_t value) {
  std::memcpy(bytes.data() + at, &value, 4);
}

// An Arrow file ends with the footer, a 4-byte footer length and the 6-byte magic, so the length
// sits 10 bytes before the end.
int32_t footer_length(const std::vector<uint8_t>& bytes) {
  int32_t value;
  std::memcpy(&value, bytes.data() + bytes.size() - 10, 4);
  return value;
}

TEST(ArrowCorruption, DamagedFootersAreOpenErrors) {
  using Mutation = std::function<void(std::vector<uint8_t>&)>;
  struct Case {
    const char* name;
    Mutation mutate;
  };
  // Each case breaks one part of the file's frame: the magic bytes, the footer length or the
  // flatbuffer offsets inside the footer.
  const std::vector<Case> cases = {
      {"empty file", [](auto& b) { b.clear(); }},
      {"leading magic", [](auto& b) { b[0] = 'X'; }},
      {"trailing magic", [](auto& b) { b.back() = 'X'; }},
      {"magic only", [](auto& b) { b.resize(6); }},
      {"cut inside the footer", [](auto& b) { b.erase(b.end() - 20, b.end() - 10); }},
      {"footer length zero", [](auto& b) { put_i32(b, b.size() - 10, 0); }},
      {"footer length negative", [](auto& b) { put_i32(b, b.size() - 10, -5); }},
      {"footer length beyond the file", [](auto& b) { put_i32(b, b.size() - 10, 1 << 30); }},
      {"footer root offset beyond the footer",
       [](auto& b) { put_i32(b, b.size() - 10 - size_t(footer_length(b)), 1 << 20); }},
      {"footer vtable offset beyond the footer",
       [](auto& b) {
         // The footer begins footer_length bytes before the length field. Its first four bytes are
         // the root table offset. The root table begins with a signed offset to its vtable, which
         // here is moved far outside the footer.
         const size_t start = b.size() - 10 - size_t(footer_length(b));
         int32_t root;
         std::memcpy(&root, b.data() + start, 4);
         put_i32(b, start + size_t(root), -(1 << 20));
       }},
  };
  ScratchDir dir;
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes = good_file();
    c.mutate(bytes);
    auto reader = ArrowFileReader::open(dir.write("damaged.arrow", bytes));
    ASSERT_FALSE(reader) << c.name;
    // The failure must be a format error rather than an I/O one, and it must carry a message.
    EXPECT_FALSE(reader.error().io) << c.name;
    EXPECT_FALSE(reader.error().message.empty()) << c.name;
  }
}

TEST(ArrowCorruption, EveryTruncationFailsCleanly) {
  const std::vector<uint8_t> bytes = good_file();
  ScratchDir dir;
  // Every proper prefix, from the empty file to one byte short of the whole, must fail to open.
  for (size_t size = 0; size < bytes.size(); ++size) {
    const auto path = dir.write("cut.arrow", {bytes.begin(), bytes.begin() + long(size)});
    EXPECT_FALSE(ArrowFileReader::open(path)) << size;
  }
}

// Flipping any single byte must give an error or some decoded batches, never a crash;
// the sanitizer build turns any out-of-bounds read into a failure here.
TEST(ArrowCorruption, EverySingleByteFlipIsSurvived) {
  const std::vector<uint8_t> bytes = good_file();
  ScratchDir dir;
  size_t opened = 0;
  for (size_t at = 0; at < bytes.size(); ++at) {
    // Each byte is flipped three ways: all bits, only the top bit and only the low bit, giving
    // both large and off-by-one changes.
    for (uint8_t mask : {0xFF, 0x80, 0x01}) {
      std::vector<uint8_t> damaged = bytes;
      damaged[at] ^= mask;
      auto reader = ArrowFileReader::open(dir.write("flip.arrow", damaged));
      if (reader) {
        ++opened;
        // Whatever opens is read down to every cell; the number of good batches is not checked,
        // only that reading survives.
        read_everything(*reader);
      }
    }
  }
  // Some flips must leave a file that still opens, or the reading half of the test would never
  // run.
  EXPECT_GT(opened, 0u);
}

}  // namespace
}  // namespace mirrock
