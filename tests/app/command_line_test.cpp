// The command line: accepted jobs with every field they set, and every
// refusal with the option it names and the range it gives.
#include "app/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Checks how a krv command line becomes a job: the helper puts the program name in front of the
// given words, as in a real argument array, and hands them to ParseCommandLine. A success is
// judged by the fields of JobOptions, a refusal by its error text, compared in full, so that
// rewording a message means changing it here too. The array has no null after its last entry, so
// the parser has only the count to go by. Memory sizes are also tested directly through
// ParseMemorySize, and once more through their option to show that both agree.
bool Parse(std::vector<const char*> args, JobOptions* options, std::string* error) {
  args.insert(args.begin(), "krv");
  return ParseCommandLine(static_cast<int>(args.size()), args.data(), options, error);
}

// Values come both after "=" and as the next word, mixed in one command line. The same JobOptions
// goes through all the parses, so the later ones also show that nothing is left over from an
// earlier job.
TEST(CommandLine, AcceptsBothValueForms) {
  JobOptions o;
  std::string error;
  ASSERT_TRUE(Parse({"--property=a", "--min-difference", "2", "--max-difference=5", "--mode",
                     "count", "--length=2..30", "--offset", "7", "--threads=3", "--a-file", "run1"},
                    &o, &error))
      << error;
  // The menu key is one hexadecimal digit, so "a" gives 10.
  EXPECT_EQ(o.property, 10);
  EXPECT_EQ(o.parameters.first, 2);
  EXPECT_EQ(o.parameters.second, 5);
  // The words first, all and count stand for 1, 2 and 3; the next parse gives the number itself.
  EXPECT_EQ(o.mode, 3u);
  // "2..30" sets both ends of the range; a single length such as the 10000 below sets both to the
  // same number.
  EXPECT_EQ(o.first, 2u);
  EXPECT_EQ(o.last, 30u);
  EXPECT_EQ(o.offset, 7);
  EXPECT_EQ(o.threads, 3u);
  EXPECT_TRUE(o.aFileGiven);
  EXPECT_EQ(o.aFile, "run1");
  // Without --slice the number of slices stays 0, which no accepted K/N can give since N is at
  // least 1.
  EXPECT_EQ(o.slices, 0u);

  ASSERT_TRUE(
      Parse({"--property", "3", "--base", "2", "--kmin", "0", "--mode", "1", "--length", "10000"},
            &o, &error));
  EXPECT_EQ(o.property, 3);
  EXPECT_EQ(o.mode, 1u);
  EXPECT_EQ(o.first, 10000u);
  EXPECT_EQ(o.last, 10000u);
  // The parse before left 7 here and an a-file; neither option is given now, so both must be back
  // at their defaults.
  EXPECT_EQ(o.offset, 0);
  EXPECT_FALSE(o.aFileGiven);

  ASSERT_TRUE(Parse({"--property", "8", "--mode", "count", "--length", "30", "--offset", "1",
                     "--slice", "7/1000"},
                    &o, &error));
  // K goes to slice and N to slices. The job has to be a count of one length, here 30, for --slice
  // to be accepted at all.
  EXPECT_EQ(o.slice, 7u);
  EXPECT_EQ(o.slices, 1000u);

  // With --add-slices the words that are no options are the files, kept in their order; "sum" is
  // the value of --a-file and so not among them. No property, mode or length is needed.
  ASSERT_TRUE(Parse({"--add-slices", "a.txt", "b.txt", "--a-file", "sum"}, &o, &error));
  EXPECT_TRUE(o.addSlices);
  EXPECT_EQ(o.sliceFiles, (std::vector<std::string>{"a.txt", "b.txt"}));

  // A request for help succeeds in spite of the bad mode before it and the missing options, so the
  // caller gets to see the help flag instead of an error.
  ASSERT_TRUE(Parse({"--mode", "nonsense", "--help"}, &o, &error));
  EXPECT_TRUE(o.help);

  // The same holds for --version after a length that is refused elsewhere. The help flag of the
  // parse before must be cleared again.
  ASSERT_TRUE(Parse({"--length", "0", "--version"}, &o, &error));
  EXPECT_TRUE(o.version);
  EXPECT_FALSE(o.help);
}

// Memory sizes: bytes, or of K, M or G, from 1 byte to 2^60; nothing else.
TEST(CommandLine, MemorySizesInBytesOrWithTheirUnit) {
  // Both ways to write the upper limit are tried with the next larger value: 1073741824 is 2^30,
  // which times 2^30 for G is 2^60, and 1073741825G is already too much. The row of twenty nines
  // does not even fit in 64 bits, so digits must not be read with wrapping.
  const struct {
    const char* text;
    uint64_t bytes;  // 0: refused
  } kCases[] = {
      {"1", 1},
      {"4096", 4096},
      {"3K", 3 << 10},
      {"64M", uint64_t{64} << 20},
      {"12G", uint64_t{12} << 30},
      {"1152921504606846976", uint64_t{1} << 60},
      {"1073741824G", uint64_t{1} << 60},
      {"1152921504606846977", 0},
      {"1073741825G", 0},
      {"99999999999999999999", 0},
      {"0", 0},
      {"0G", 0},
      {"", 0},
      {"G", 0},
      {"-1", 0},
      {"+1", 0},
      {"1.5G", 0},
      {"1g", 0},
      {"1KB", 0},
      {"1GK", 0},
      {"2T", 0},
      {" 1", 0},
  };
  for (const auto& c : kCases) {
    uint64_t bytes = 0;
    // A size of 0 is itself refused, so 0 in the table can mark a refusal without hiding an
    // accepted value.
    EXPECT_EQ(ParseMemorySize(c.text, &bytes), c.bytes != 0) << c.text;
    // After a refusal nothing is asked of the output, only of the return value.
    if (c.bytes != 0) {
      EXPECT_EQ(bytes, c.bytes) << c.text;
    }
  }
  JobOptions o;
  std::string error;
  ASSERT_TRUE(Parse({"--property=8", "--mode=count", "--length=5", "--memory=2M"}, &o, &error));
  EXPECT_EQ(o.memory, uint64_t{2} << 20);
  // The refusal quotes the value and ends with kMemoryAccepted, so a change to that constant needs
  // no change here.
  EXPECT_FALSE(Parse({"--property=8", "--mode=count", "--length=5", "--memory=2T"}, &o, &error));
  EXPECT_EQ(error, std::string("--memory: \"2T\" is not accepted; accepted: ") + kMemoryAccepted);
}

// The values run from the offset to offset + length - 1, and the longest length of the range
// decides: 2147483638 + 10 - 1 = 2147483647, the largest signed 32-bit number. One more does not
// fit.
TEST(CommandLine, TheLargestOffsetKeepsTheLargestValueIn32Bits) {
  JobOptions o;
  std::string error;
  EXPECT_TRUE(
      Parse({"--property=0", "--mode=count", "--length=3..10", "--offset=2147483638"}, &o, &error));
  EXPECT_FALSE(
      Parse({"--property=0", "--mode=count", "--length=3..10", "--offset=2147483639"}, &o, &error));
  EXPECT_EQ(error,
            "--offset: \"2147483639\" is not accepted; accepted: a whole number from 0 to "
            "2147483638");
}

TEST(CommandLine, RefusalsNameTheOptionAndWhatIsAccepted) {
  // A complete job, so that the one argument a row adds is the only thing wrong with it. Rows that
  // leave out or change one of these options must stand alone, or they would be refused as given
  // twice.
  const char* const base[] = {"--property=8", "--mode=count", "--length=5"};
  struct Case {
    std::vector<const char*> args;  // added to base unless `alone`
    bool alone;
    const char* error;
  };
  // Some limits depend on other options: with --min-difference=3 the other difference starts at 3,
  // the largest offset for length 5 is 2147483647 - 4 = 2147483643, and a range of lengths is only
  // for counts. The length 4294967297 is 2^32 + 1, which would pass as 1 if it were cut to 32
  // bits.
  const Case cases[] = {
      {{"--colour=red"}, false, "--colour: unknown option; see krv --help"},
      {{"-x"}, false, "-x: unknown option; see krv --help"},
      {{"--mode=all"}, false, "--mode: given twice; accepted: once"},
      {{"--help=yes"}, false, "--help: takes no value"},
      {{"--version=1"}, false, "--version: takes no value"},
      {{"--offset"}, false, "--offset: needs a value; see krv --help"},
      {{"extra"}, false, "\"extra\": not an option; see krv --help"},
      {{"--mode=all"}, true, "--property: missing; accepted: a menu key, 0 to 9 or a to f"},
      {{"--property=g", "--mode=all", "--length=5"},
       true,
       "--property: \"g\" is not accepted; accepted: a menu key, 0 to 9 or a to f"},
      {{"--property=88", "--mode=all", "--length=5"},
       true,
       "--property: \"88\" is not accepted; accepted: a menu key, 0 to 9 or a to f"},
      {{"--property=3", "--kmin=0", "--mode=all", "--length=5"},
       true,
       "--base: missing; property 3 needs it: a whole number from 2 to 2147483647"},
      {{"--property=3", "--base=1", "--kmin=0", "--mode=all", "--length=5"},
       true,
       "--base: \"1\" is not accepted; accepted: a whole number from 2 to 2147483647"},
      {{"--property=3", "--base=2", "--kmin=-1", "--mode=all", "--length=5"},
       true,
       "--kmin: \"-1\" is not accepted; accepted: a whole number from 0 to 2147483647"},
      {{"--property=5", "--min-difference=0", "--mode=all", "--length=5"},
       true,
       "--min-difference: \"0\" is not accepted; accepted: a whole number from 1 to 2147483647"},
      {{"--property=6", "--max-difference=x", "--mode=all", "--length=5"},
       true,
       "--max-difference: \"x\" is not accepted; accepted: a whole number from 1 to 2147483647"},
      {{"--property=a", "--min-difference=3", "--max-difference=2", "--mode=all", "--length=5"},
       true,
       "--max-difference: \"2\" is not accepted; accepted: a whole number from 3 to 2147483647"},
      {{"--property=a", "--min-difference=3", "--mode=all", "--length=5"},
       true,
       "--max-difference: missing; property a needs it: a whole number from 3 to 2147483647"},
      {{"--base=2"}, false, "--base: not a parameter of property 8; see krv --help"},
      {{"--property=8", "--length=5"},
       true,
       "--mode: missing; accepted: first, all or count (or 1, 2 or 3)"},
      {{"--property=8", "--mode=4", "--length=5"},
       true,
       "--mode: \"4\" is not accepted; accepted: first, all or count (or 1, 2 or 3)"},
      {{"--property=8", "--mode=first"},
       true,
       "--length: missing; accepted: a whole number from 1 to 10000"},
      {{"--property=8", "--mode=first", "--length=0"},
       true,
       "--length: \"0\" is not accepted; accepted: a whole number from 1 to 10000"},
      {{"--property=8", "--mode=all", "--length=10001"},
       true,
       "--length: \"10001\" is not accepted; accepted: a whole number from 1 to 10000"},
      {{"--property=8", "--mode=first", "--length=2..5"},
       true,
       "--length: \"2..5\" is not accepted; accepted: a whole number from 1 to 10000"},
      {{"--property=8", "--mode=count", "--length=5..4"},
       true,
       "--length: \"5..4\" is not accepted; accepted: L or LMIN..LMAX, a whole number from 1 "
       "to 10000, LMIN <= LMAX"},
      {{"--property=8", "--mode=count", "--length=4294967297"},
       true,
       "--length: \"4294967297\" is not accepted; accepted: L or LMIN..LMAX, a whole number "
       "from 1 to 10000, LMIN <= LMAX"},
      {{"--offset=-1"},
       false,
       "--offset: \"-1\" is not accepted; accepted: a whole number from 0 to 2147483643"},
      {{"--threads=0"},
       false,
       "--threads: \"0\" is not accepted; accepted: a whole number from 1 to 1024"},
      {{"--threads=1025"},
       false,
       "--threads: \"1025\" is not accepted; accepted: a whole number from 1 to 1024"},
      {{"--a-file=two words"},
       false,
       "--a-file: \"two words\" is not accepted; accepted: one word without white space, or * "
       "for none"},
      {{"--a-file="},
       false,
       "--a-file: \"\" is not accepted; accepted: one word without white space, or * for none"},
      {{"--slice=0/7"},
       false,
       "--slice: \"0/7\" is not accepted; accepted: K/N with 1 <= K <= N <= 1000000, for --mode "
       "count of one length"},
      {{"--slice=8/7"},
       false,
       "--slice: \"8/7\" is not accepted; accepted: K/N with 1 <= K <= N <= 1000000, for --mode "
       "count of one length"},
      {{"--slice=1/1000001"},
       false,
       "--slice: \"1/1000001\" is not accepted; accepted: K/N with 1 <= K <= N <= 1000000, for "
       "--mode count of one length"},
      {{"--slice=3"},
       false,
       "--slice: \"3\" is not accepted; accepted: K/N with 1 <= K <= N <= 1000000, for --mode "
       "count of one length"},
      {{"--property=8", "--mode=count", "--length=5..6", "--slice=1/2"},
       true,
       "--slice: \"1/2\" is not accepted; accepted: K/N with 1 <= K <= N <= 1000000, for --mode "
       "count of one length"},
      {{"--property=8", "--mode=all", "--length=5", "--slice=1/2"},
       true,
       "--slice: \"1/2\" is not accepted; accepted: K/N with 1 <= K <= N <= 1000000, for --mode "
       "count of one length"},
      {{"--add-slices", "--property=8", "a.txt"},
       true,
       "--property: not used with --add-slices, which takes only --a-file and files"},
  };
  for (const Case& c : cases) {
    std::vector<const char*> args;
    // The base comes first, so in the row with a second --mode it is the added one that is the
    // repetition.
    if (!c.alone) args.assign(std::begin(base), std::end(base));
    args.insert(args.end(), c.args.begin(), c.args.end());
    SCOPED_TRACE(c.error);
    // New for each row, so that neither an option nor an error text of the row before can make
    // this one pass.
    JobOptions o;
    std::string error;
    EXPECT_FALSE(Parse(args, &o, &error));
    EXPECT_EQ(error, c.error);
  }
}

}  // namespace
