/*
 * Exercises AtomicOutputFile against a real directory: text goes to a temporary beside the target,
 * and the target changes only on commit. Each test gets an empty directory of its own, then
 * compares file contents and, in many cases, the full list of names, which exposes a temporary
 * left behind. The last two tests send signals that end the process, so they run in child
 * processes: one while an InterruptGuard is alive, the other after it is gone.
 */
#include "platform/atomic_output_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "platform/input_error.h"
#include "platform/interrupt_guard.h"

namespace {

namespace fs = std::filesystem;

class AtomicOutputFileTest : public testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the generated name over the X's, so it needs a mutable string, and directory_
    // can be set only afterwards.
    std::string pattern = (fs::temp_directory_path() / "atomic-output-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    directory_ = pattern;
  }
  void TearDown() override { fs::remove_all(directory_); }

  [[nodiscard]] std::string path(const std::string& name) const { return (directory_ / name).string(); }

  // Directory iteration lists dot files too, so a leftover temporary appears in the set.
  [[nodiscard]] std::set<std::string> names() const {
    std::set<std::string> found;
    for (const fs::directory_entry& entry : fs::directory_iterator(directory_)) {
      found.insert(entry.path().filename().string());
    }
    return found;
  }

  // The stream is a temporary object: it flushes and closes at the end of the statement, before a
  // test goes on to read the file.
  static void put(const std::string& file, const std::string& text) { std::ofstream(file) << text; }

  static std::string read(const std::string& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  fs::path directory_;
};

TEST_F(AtomicOutputFileTest, TemporaryBesideTheTargetNamesItAndGoesOnCommit) {
  put(path("out.tsv"), "old\n");
  {
    platform::AtomicOutputFile file(path("out.tsv"));
    const std::string temporary = fs::path(file.temporaryPath()).filename().string();
    EXPECT_TRUE(temporary.starts_with(".out.tsv.partial-")) << temporary;
    // The X's stand for six characters the test cannot predict; only their number is checked.
    EXPECT_EQ(temporary.size(), std::string(".out.tsv.partial-XXXXXX").size());
    EXPECT_EQ(fs::path(file.temporaryPath()).parent_path(), directory_);
    std::fputs("new\n", file.stream());
    EXPECT_EQ(read(path("out.tsv")), "old\n");
    file.commit();
  }
  EXPECT_EQ(read(path("out.tsv")), "new\n");
  EXPECT_EQ(names(), std::set<std::string>{"out.tsv"});
}

TEST_F(AtomicOutputFileTest, AnOutputNotCommittedLeavesTheOldFileAndNothingElse) {
  put(path("out.tsv"), "old\n");
  {
    platform::AtomicOutputFile file(path("out.tsv"));
    std::fputs("new\n", file.stream());
    // Finishing alone must not replace the target; leaving the scope without a commit discards the
    // temporary.
    file.finish();
  }
  EXPECT_EQ(read(path("out.tsv")), "old\n");
  EXPECT_EQ(names(), std::set<std::string>{"out.tsv"});
}

TEST_F(AtomicOutputFileTest, AnyNameTheFileSystemHoldsCanBeWritten) {
  const long limit = pathconf(directory_.c_str(), _PC_NAME_MAX);
  // The temporary adds 16 bytes: a leading dot and the 15 of `.partial-XXXXXX`. With a limit of
  // 255, a name of 239 gives exactly 255 and fits whole, while 254 and 255 would give 270 and 271
  // and have to be shortened.
  for (const long length : {limit - 16, limit - 1, limit}) {
    SCOPED_TRACE(length);
    const std::string name(static_cast<std::size_t>(length), 'n');
    {
      platform::AtomicOutputFile file(path(name));
      EXPECT_LE(fs::path(file.temporaryPath()).filename().string().size(), static_cast<std::size_t>(limit));
      std::fputs("table\n", file.stream());
      file.commit();
    }
    EXPECT_EQ(read(path(name)), "table\n");
    fs::remove(path(name));
  }
  const std::string tooLong(static_cast<std::size_t>(limit + 1), 'n');
  EXPECT_EQ(platform::outputPlaceError(path(tooLong)), "a file name of " + std::to_string(limit + 1) +
                                                           " bytes, longer than the " + std::to_string(limit) +
                                                           " the file system holds");
  EXPECT_THROW(platform::AtomicOutputFile{path(tooLong)}, platform::InputError);
}

TEST_F(AtomicOutputFileTest, AShortenedTemporaryNameKeepsWholeUtf8Characters) {
  const long limit = pathconf(directory_.c_str(), _PC_NAME_MAX);
  // Two-byte characters, so that one of the cuts falls inside a character.
  for (const long characters : {(limit - 1) / 2, (limit - 2) / 2}) {
    std::string name;
    for (long k = 0; k < characters; ++k) name += "\xc3\xa9";
    platform::AtomicOutputFile file(path(name));
    const std::string temporary = fs::path(file.temporaryPath()).filename().string();
    // Strips the leading dot and the 15-byte suffix, leaving the part taken from the target's
    // name.
    const std::string kept = temporary.substr(1, temporary.size() - std::string(".partial-XXXXXX").size() - 1);
    // Every character is two bytes, so an odd count would mean one was cut in half.
    EXPECT_EQ(kept.size() % 2, 0U) << kept.size();
    EXPECT_EQ(kept, name.substr(0, kept.size()));
  }
}

TEST_F(AtomicOutputFileTest, AReplacedFileKeepsItsMode) {
  put(path("private.tsv"), "old\n");
  fs::permissions(path("private.tsv"), fs::perms::owner_read | fs::perms::owner_write);
  platform::AtomicOutputFile file(path("private.tsv"));
  file.commit();
  struct stat after {};
  ASSERT_EQ(stat(path("private.tsv").c_str(), &after), 0);
  EXPECT_EQ(after.st_mode & 07777U, 0600U);
}

TEST_F(AtomicOutputFileTest, RefusedPlaces) {
  put(path("linked.tsv"), "old\n");
  fs::create_hard_link(path("linked.tsv"), path("other-name.tsv"));
  fs::create_directory(path("sub"));
  const std::array<std::pair<std::string, std::string>, 3> cases{{
      {"", "no file name"},
      {path("sub"), "is a directory"},
      {path("linked.tsv"),
       "has 2 hard links, which replacing it would part: name another file or remove the other links"},
  }};
  for (const auto& [place, reason] : cases) {
    SCOPED_TRACE(place);
    EXPECT_EQ(platform::outputPlaceError(place), reason);
    EXPECT_THROW(platform::AtomicOutputFile{place}, platform::InputError);
  }
  // The refusal must leave the shared contents alone, seen here through the second name.
  EXPECT_EQ(read(path("other-name.tsv")), "old\n");
  EXPECT_EQ(platform::outputPlaceError(path("missing/out.tsv")), "");  // left for the creation to tell
  EXPECT_THROW(platform::AtomicOutputFile{path("missing/out.tsv")}, std::runtime_error);
}

TEST_F(AtomicOutputFileTest, LinksStayAndTheFilesTheyNameAreWritten) {
  put(path("real.tsv"), "old\n");
  // A relative link target is resolved from the link's directory, not from the test's working
  // directory.
  fs::create_symlink("real.tsv", path("link.tsv"));
  fs::create_symlink("made.tsv", path("dangling.tsv"));
  for (const std::string link : {"link.tsv", "dangling.tsv"}) {
    platform::AtomicOutputFile file(path(link));
    std::fputs("new\n", file.stream());
    file.commit();
    EXPECT_TRUE(fs::is_symlink(path(link)));
  }
  EXPECT_EQ(read(path("real.tsv")), "new\n");
  EXPECT_EQ(read(path("made.tsv")), "new\n");
  EXPECT_EQ(names(), (std::set<std::string>{"real.tsv", "link.tsv", "dangling.tsv", "made.tsv"}));
}

TEST_F(AtomicOutputFileTest, CommitAllReplacesEveryTarget) {
  put(path("a.tsv"), "old a\n");
  // One target exists and the other does not, so both replacing and creating are covered. Both
  // objects are still alive when the names are checked, so the temporaries must be gone before any
  // destructor runs.
  platform::AtomicOutputFile a(path("a.tsv"));
  platform::AtomicOutputFile b(path("b.tsv"));
  std::fputs("new a\n", a.stream());
  std::fputs("new b\n", b.stream());
  const std::array<platform::AtomicOutputFile*, 2> files{&a, &b};
  platform::AtomicOutputFile::commitAll(files);
  EXPECT_EQ(read(path("a.tsv")), "new a\n");
  EXPECT_EQ(read(path("b.tsv")), "new b\n");
  EXPECT_EQ(names(), (std::set<std::string>{"a.tsv", "b.tsv"}));
}

// The child process of a death test ends by the signal it sends itself; its
// temporaries must go with it, and the old file stay.
TEST_F(AtomicOutputFileTest, AnInterruptionRemovesEveryTemporaryAndEndsWithTheSignalsStatus) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  put(path("out.tsv"), "old\n");
  const std::array<std::pair<int, const char*>, 3> signals{
      {{SIGINT, "SIGINT"}, {SIGTERM, "SIGTERM"}, {SIGHUP, "SIGHUP"}}};
  for (const auto& [number, name] : signals) {
    const int signalNumber = number;  // clang before 16 cannot capture a structured binding
    SCOPED_TRACE(name);
    const auto interrupted = [this, signalNumber] {
      const platform::InterruptGuard guard("test");
      platform::AtomicOutputFile table(path("out.tsv"));
      platform::AtomicOutputFile record(path("out.tsv.json"));
      std::fputs("new\n", table.stream());
      // One output is finished and the other still open, so the signal meets both states.
      table.finish();
      kill(getpid(), signalNumber);
      // Keeps the child from returning if the signal is not handled at once; a return would fail
      // the death test.
      pause();
    };
    // ExitedWithCode asks for an ordinary exit with the status a shell reports for the signal: 130
    // for SIGINT, 143 for SIGTERM, 129 for SIGHUP.
    EXPECT_EXIT(interrupted(), testing::ExitedWithCode(128 + signalNumber),
                std::string("^test: interrupted \\(") + name + "\\); no output written\n$");
    EXPECT_EQ(read(path("out.tsv")), "old\n");
    EXPECT_EQ(names(), std::set<std::string>{"out.tsv"});
  }
}

TEST_F(AtomicOutputFileTest, AfterTheGuardTheSignalsActAsBefore) {
  const auto guarded = [] {
    { const platform::InterruptGuard guard("test"); }
    kill(getpid(), SIGTERM);
    pause();
  };
  // KilledBySignal demands real death by the signal; an exit with status 143, as under the guard,
  // would fail.
  EXPECT_EXIT(guarded(), testing::KilledBySignal(SIGTERM), "");
}

}  // namespace
