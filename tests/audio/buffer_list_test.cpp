// The buffer ring's edge cases as a table: a script of writes, reads and availability checks, with the
// bytes each read must deliver and the exact log lines the ring must write.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "audio/buffer_list.h"
#include "audio/support/stepped_timer.h"

namespace {

// Script steps, separated by blanks:
//   W<n>                  write n bytes, every byte holding the write's number (1 for the first write)
//   R<n>=<runs>           read n bytes; <runs> is what must arrive, e.g. 4*80,5*80 (80 bytes of write 4,
//                         then 80 of write 5); "-" for nothing; bytes not delivered must stay untouched
//   A1 / A0               DataAvailable must answer true / false
//   S<current>:<loaded>   the sequence counter and the loaded flags by index, e.g. S1:10000000
//   F                     FinishWriting (the writer has stopped for good)
struct RingCase {
  const char* name;
  int size, buffers, start;
  const char* script;
  // After "Creating buffer list", "Buffer list created"; the totals the release logs come last. The
  // script runs within one instant: a trouble that comes again is counted, with no line of its own.
  std::vector<std::string> logs;
};

std::vector<uint8_t> Expand(const std::string& runs) {
  std::vector<uint8_t> bytes;
  if (runs == "-") return bytes;
  std::istringstream in(runs);
  std::string run;
  while (std::getline(in, run, ',')) {
    const auto star = run.find('*');
    bytes.insert(bytes.end(), std::stoul(run.substr(star + 1)), static_cast<uint8_t>(std::stoi(run.substr(0, star))));
  }
  return bytes;
}

void RunScript(const RingCase& c) {
  std::vector<std::string> logs;
  {
    hx::TBufferList ring(c.size, c.buffers, c.start, [&](const std::string& line) { logs.push_back(line); },
                         std::make_shared<hxtest::SteppedTimer>());
    std::istringstream steps(c.script);
    std::string step;
    int writes = 0;
    while (steps >> step) {
      SCOPED_TRACE(step);
      const std::string arg = step.substr(1);
      switch (step[0]) {
        case 'W': {
          ++writes;
          const std::vector<uint8_t> data(std::stoul(arg), static_cast<uint8_t>(writes));
          ring.Write(data.data(), static_cast<int32_t>(data.size()));
          break;
        }
        case 'R': {
          const auto eq = arg.find('=');
          const int count = std::stoi(arg.substr(0, eq));
          const std::vector<uint8_t> expected = Expand(arg.substr(eq + 1));
          std::vector<uint8_t> dest(static_cast<std::size_t>(count), 0xEE);
          EXPECT_EQ(static_cast<int32_t>(expected.size()), ring.Read(dest.data(), count));
          std::vector<uint8_t> want = expected;
          want.resize(dest.size(), 0xEE);
          EXPECT_EQ(want, dest);
          break;
        }
        case 'A':
          EXPECT_EQ(arg == "1", ring.DataAvailable());
          break;
        case 'F':
          ring.FinishWriting();
          break;
        case 'S': {
          const auto colon = arg.find(':');
          const hx::TBufferList::Snapshot s = ring.State();
          EXPECT_EQ(std::stoll(arg.substr(0, colon)), s.CurrentBuffer);
          std::string loaded;
          for (bool b : s.loaded) loaded += b ? '1' : '0';
          EXPECT_EQ(arg.substr(colon + 1), loaded);
          break;
        }
        default:
          FAIL() << "bad step";
      }
    }
  }
  std::vector<std::string> expected_logs{"Creating buffer list", "Buffer list created"};
  expected_logs.insert(expected_logs.end(), c.logs.begin(), c.logs.end());
  EXPECT_EQ(expected_logs, logs);
}

class BufferListCases : public testing::TestWithParam<RingCase> {};

TEST_P(BufferListCases, Script) { RunScript(GetParam()); }

const RingCase kCases[] = {
    {"NewRingHasNothing", 2000, 8, 2, "A0 S0:00000000", {}},
    {"FullBufferBelowStartCountIsNotReported", 2000, 8, 2,
     "W2000 A0 S0:00000000 W1 S1:10000000 A0 W1999 S1:10000000 W1 S2:11000000 A1", {}},
    {"FourBlocksFillAFifthMovesOn", 2000, 8, 2,
     "W500 W500 W500 W500 S0:00000000 W500 S1:10000000", {}},
    // A read that empties the last loaded buffer exactly still reports that nothing follows it.
    {"LargeWriteSpreadsOverBuffers", 100, 4, 0, "W250 S2:1100 A1 R100=1*100 R100=1*100",
     {"No buffers available for reading last bytes from"}},
    {"FullRingDropsEachWrite", 100, 2, 0, "W100 W100 W1 S1:11 W50 W50 R100=1*100 R100=2*100 A0",
     {"No available buffer for remaining bytes.", "No available buffers to write to",
      "No buffers available for reading last bytes from", "No available buffers to write to (2 times in all)"}},
    {"ZeroByteWriteChangesNothing", 100, 2, 0, "W0 S0:00 A0 W100 W0 S0:00 W1 S1:10", {}},
    {"BoundaryReadsTakeTheTailAndTheHead", 2000, 8, 2,
     "W500 W500 W500 W500 W500 W500 W500 W500 W500 W500 A1 "
     "R160=1*160 R160=1*160 R160=1*160 R160=1*20,2*140 R160=2*160 R160=2*160 R160=2*40,3*120 "
     "R160=3*160 R160=3*160 R160=3*60,4*100 R160=4*160 R160=4*160 R160=4*80,5*80 R160=5*160",
     {}},
    {"ReadPastTheLastLoadedBufferDeliversWhatWasThere", 100, 2, 1,
     "W100 W50 A1 R60=1*60 R60=1*40 A0 S1:00",
     {"No buffers available for reading last bytes from"}},
    {"ReadOfAnEmptyRing", 100, 2, 0, "R10=- A0", {"No available buffers"}},
    // Buffer 0 is freed and refilled while buffers 1 and 2 still wait: reads must still go oldest first.
    {"ReadsFollowFillOrderNotIndex", 10, 3, 0,
     "W10 W10 W10 W1 R10=1*10 W10 W1 R10=2*10 R10=3*10 R10=5*10",
     {"No available buffer for remaining bytes.", "No buffers available for reading last bytes from",
      "No available buffer for remaining bytes. (2 times in all)"}},
    // A stopped page's last bytes: the part-filled buffer becomes readable to its end, the start count no
    // longer holds them back, running out after them is no underflow, and later writes store nothing.
    {"FinishedWritingLeavesThePartBufferToRead", 100, 4, 2, "W150 A0 F S1:1100 A1 R100=1*100 R60=1*50 A0 W10 A0 S1:0000",
     {}},
    {"FinishedWritingAfterAnExactFill", 100, 2, 0, "W100 S0:00 F S0:10 R100=1*100 A0", {}},
    {"FinishedWritingOfAFreshRing", 100, 2, 2, "F A0 W10 A0 S0:00", {}},
    // A read that runs past a buffer into the sealed last one: the bytes of that one go out once, and a
    // read that takes exactly what it holds leaves nothing to report (no packet of silence after it).
    {"SealedLastBufferShorterThanTheReadsRest", 100, 4, 2, "W100 W10 F R60=1*60 R60=1*40,2*10 A0 S1:0000", {}},
    {"SealedLastBufferExactlyTheReadsRest", 100, 4, 2, "W100 W20 F R60=1*60 R60=1*40,2*20 A0 S1:0000", {}},
    {"SealedLastBufferLongerThanTheReadsRest", 100, 4, 2, "W100 W30 F R60=1*60 R60=1*40,2*20 A1 R60=2*10 A0", {}},
    {"SealedReadEndsAtTheLastBuffersEnd", 100, 4, 2, "W100 W40 F R100=1*100 R40=2*40 A0 S1:0000", {}},
    // Reads larger than a buffer take as many buffers as they need, each once.
    {"SealedReadLargerThanABuffer", 100, 4, 0, "W100 W100 W30 F R250=1*100,2*100,3*30 A0 S2:0000", {}},
    {"ReadLargerThanABufferRunsShort", 100, 4, 0, "W250 R250=1*200 A0 S2:0000 W50 W1 A1 R100=1*50,2*50",
     {"No buffers available for reading last bytes from",
      "No buffers available for reading last bytes from (2 times in all)"}},
};

INSTANTIATE_TEST_SUITE_P(Ring, BufferListCases, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<RingCase>& info) { return std::string(info.param.name); });

// A sealed ring hands out every byte written once, in order, in reads of the asked size but the last;
// then it reports nothing more. Totals and read sizes around the buffer and read boundaries.
TEST(BufferList, SealedRingDeliversEachByteOnceWhateverTheTotal) {
  constexpr int kBufferBytes = 100;
  for (const int block : {7, 50, 100, 160}) {
    for (const int read : {1, 40, 60, 99, 100, 101, 160, 250}) {
      for (int total = 1; total <= 8 * kBufferBytes; total += (total % kBufferBytes < 3 || total % read < 3) ? 1 : 17) {
        SCOPED_TRACE("blocks of " + std::to_string(block) + ", reads of " + std::to_string(read) + ", " +
                     std::to_string(total) + " bytes");
        std::vector<std::string> logs;
        hx::TBufferList ring(kBufferBytes, 8, 2, [&](const std::string& line) { logs.push_back(line); });
        std::vector<uint8_t> written(static_cast<std::size_t>(total));
        for (std::size_t i = 0; i < written.size(); ++i) written[i] = static_cast<uint8_t>(i * 7 + i / 256);
        for (int at = 0; at < total; at += block) {
          ring.Write(written.data() + at, std::min(block, total - at));
        }
        ring.FinishWriting();
        std::vector<uint8_t> delivered;
        std::vector<int32_t> counts;
        while (ring.DataAvailable() && counts.size() < written.size() + 1) {
          std::vector<uint8_t> dest(static_cast<std::size_t>(read));
          const int32_t n = ring.Read(dest.data(), read);
          counts.push_back(n);
          delivered.insert(delivered.end(), dest.begin(), dest.begin() + std::max(0, n));
        }
        ASSERT_EQ(written, delivered);
        ASSERT_EQ(static_cast<std::size_t>((total + read - 1) / read), counts.size()) << "one read per packet";
        for (std::size_t i = 0; i + 1 < counts.size(); ++i) ASSERT_EQ(read, counts[i]) << "read " << i;
        ASSERT_EQ(2u, logs.size()) << logs.back();
      }
    }
  }
}

// A ring that stays full for ten seconds of blocks, and one that stays empty for as many packets: the
// first trouble in full, then a count line a second at most, and the total as the ring is released.
TEST(BufferList, ARepeatedTroubleLogsOnceASecondAndItsTotalAtTheEnd) {
  using namespace std::chrono_literals;
  struct Case {
    const char* text;
    bool write;  // every step writes (into a full ring); else it reads (from an empty one)
    std::chrono::milliseconds every;
  };
  const Case cases[] = {
      {"No available buffers to write to", true, 2ms},
      {"No available buffers", false, 20ms},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto timer = std::make_shared<hxtest::SteppedTimer>();
    const hx::PaceClock::time_point start = timer->Now();
    std::vector<std::string> logs;
    const int steps = static_cast<int>(10s / c.every);
    {
      hx::TBufferList ring(100, 2, 0, [&](const std::string& line) { logs.push_back(line); }, timer);
      std::vector<uint8_t> bytes(200, 1);
      if (c.write) ring.Write(bytes.data(), 201);  // both buffers loaded, none left to write to
      logs.clear();
      for (int i = 0; i < steps; ++i) {
        timer->AdvanceTo(start + i * c.every);
        if (c.write) {
          ring.Write(bytes.data(), 100);
        } else {
          ring.Read(bytes.data(), 100);
        }
      }
      EXPECT_LE(logs.size(), 11u);  // the first, then at most one per second of the ten
    }
    ASSERT_GE(logs.size(), 3u);
    EXPECT_EQ(logs.front(), c.text);
    EXPECT_EQ(logs.back(), std::string(c.text) + " (" + std::to_string(steps) + " times in all)");
    int64_t counted = 1;
    for (std::size_t i = 1; i + 1 < logs.size(); ++i) {
      const std::string head = std::string(c.text) + " (";
      ASSERT_EQ(logs[i].rfind(head, 0), 0u) << logs[i];
      ASSERT_EQ(logs[i].substr(logs[i].size() - 12), " more times)") << logs[i];
      counted += std::stoll(logs[i].substr(head.size()));
    }
    EXPECT_GE(logs.size(), 10u) << "a count line every second the trouble lasts";
    EXPECT_LE(counted, steps);
  }
}

TEST(BufferList, ConcurrentWriterAndReaderKeepTheByteOrder) {
  hx::TBufferList ring(2000, 8, 2, [](const std::string&) {});
  constexpr int kBlocks = 400;
  std::thread writer([&] {
    uint8_t next = 0;
    for (int b = 0; b < kBlocks; ++b) {
      std::vector<uint8_t> block(500);
      for (uint8_t& v : block) v = next++;
      // Wait while the ring is full rather than lose bytes, so the order can be checked end to end.
      auto loaded = [&] {
        const auto state = ring.State();
        return std::count(state.loaded.begin(), state.loaded.end(), true);
      };
      while (loaded() >= 7) std::this_thread::yield();
      ring.Write(block.data(), 500);
    }
  });
  uint8_t expected = 0;
  int read = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (read < kBlocks * 500 - 4000 && std::chrono::steady_clock::now() < deadline) {
    if (!ring.DataAvailable()) continue;
    uint8_t packet[160];
    const int32_t n = ring.Read(packet, 160);
    for (int32_t i = 0; i < n; ++i) ASSERT_EQ(expected++, packet[i]) << "at byte " << read + i;
    read += n;
  }
  writer.join();
  EXPECT_GE(read, kBlocks * 500 - 4000);
}

}  // namespace
