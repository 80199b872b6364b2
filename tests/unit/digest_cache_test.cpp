/*
 * Checks a cache that stores file digests on disk and reuses one only while the file's stamp still
 * matches. The fixture gives each test its own temporary directory and a simple digest function
 * that counts its runs, so a stored answer can be told from a computed one by both fromCache and
 * the count. Reuse, invalidation and damaged entries come first, then the conditions under which
 * nothing is stored, errors from the digest function, and the choice of the user's directory from
 * the environment.
 */
#include "platform/digest_cache.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class DigestCacheTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "digest-cache-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    directory_ = pattern;
  }
  void TearDown() override { fs::remove_all(directory_); }

  [[nodiscard]] std::string path(const std::string& name) const { return (directory_ / name).string(); }
  static void write(const std::string& file, const std::string& content) { std::ofstream(file) << content; }
  [[nodiscard]] fs::path cacheDirectory() const { return directory_ / "cache"; }

  // A stand-in for a hash: the content itself, hex-encoded, with a count of the files it read.
  platform::DigestCache::Compute counted() {
    // Each byte gives one digit, its low four bits: 'a' is 0x61 and gives 1, so "abcd" becomes
    // "1234". The lambda holds this and must not outlive the fixture.
    return [this](const std::string& file) {
      ++computed_;
      std::ifstream in(file);
      std::string hex;
      for (char c = 0; in.get(c);) hex += "0123456789abcdef"[static_cast<unsigned char>(c) % 16];
      return hex.empty() ? std::string("0") : hex;
    };
  }

  fs::path directory_;
  int computed_ = 0;
};

// Settled files are kept, and a kept entry stands only while the file is
// unchanged: a rewrite of the same size, a replacement under the same name,
// and a damaged entry all send the file back to be read.
TEST_F(DigestCacheTest, AnEntryStandsOnlyForTheFileAsItWasRead) {
  const std::string file = path("index");
  write(file, "abcd");
  std::this_thread::sleep_for(50ms);
  // The arguments set a least size of 1 byte and a settling time of 20 ms; the 50 ms pause above
  // puts the file past that.
  const platform::DigestCache cache(cacheDirectory(), 1, 20ms);

  const platform::FileDigest first = cache.digestOf(file, counted());
  EXPECT_FALSE(first.fromCache);
  const platform::FileDigest again = cache.digestOf(file, counted());
  EXPECT_TRUE(again.fromCache);
  EXPECT_EQ(again.hex, first.hex);
  EXPECT_EQ(computed_, 1);

  // Still four bytes, so size alone cannot reveal the change; the digest goes from 1234 to 1235.
  write(file, "abce");
  const platform::FileDigest rewritten = cache.digestOf(file, counted());
  EXPECT_FALSE(rewritten.fromCache);
  EXPECT_NE(rewritten.hex, first.hex);
  EXPECT_EQ(computed_, 2);

  write(path("other"), "wxyz");
  fs::rename(path("other"), file);
  // Read at once, the new file has not settled, however slow the machine.
  const platform::DigestCache unsettled(cacheDirectory(), 1, 1h);
  EXPECT_FALSE(unsettled.digestOf(file, counted()).fromCache);
  EXPECT_EQ(computed_, 3);

  std::this_thread::sleep_for(50ms);
  // The one-hour cache stored nothing, so this read computes again; the file has settled by now
  // and the next read is served from the entry.
  EXPECT_FALSE(cache.digestOf(file, counted()).fromCache);
  EXPECT_TRUE(cache.digestOf(file, counted()).fromCache);
  ASSERT_EQ(std::distance(fs::directory_iterator(cacheDirectory()), fs::directory_iterator()), 2);

  const platform::FileStamp stamp = platform::stampOf(file).value();
  const std::string fields =
      std::to_string(stamp.size) + ' ' + std::to_string(stamp.modifiedNs) + ' ' + std::to_string(stamp.changedNs);
  // The first three contents carry the file's true stamp, so only the digest part can get them
  // refused: no hex, a missing line end with the wrong digest 789b, and no digest at all. The last
  // is an empty entry.
  for (const std::string& damaged : {fields + " not-hex\n", fields + " 789b", fields + " \n", std::string()}) {
    for (const fs::directory_entry& entry : fs::directory_iterator(cacheDirectory())) {
      std::ofstream(entry.path()) << damaged;
    }
    computed_ = 0;
    const platform::FileDigest afterDamage = cache.digestOf(file, counted());
    EXPECT_FALSE(afterDamage.fromCache) << damaged;
    EXPECT_EQ(afterDamage.hex, "789a");
    EXPECT_TRUE(cache.digestOf(file, counted()).fromCache) << damaged;
    EXPECT_EQ(computed_, 1);
  }
}

// What is never kept: a file changed less than the settling time before it
// was read, a small file, and anything when the cache cannot be written.
TEST_F(DigestCacheTest, UnsettledSmallOrUnwritableMeansReadEachTime) {
  const std::string file = path("index");
  write(file, "abcdef");
  // Each cache has one reason to store nothing: the hour has not passed, 6 bytes are below 7, and
  // a directory cannot be created beneath a regular file.
  const platform::DigestCache unsettled(cacheDirectory(), 1, 1h);
  const platform::DigestCache smallOnly(cacheDirectory(), 7, 0ns);
  write(path("not-a-directory"), "");
  const platform::DigestCache unwritable(directory_ / "not-a-directory" / "cache", 1, 0ns);
  for (const platform::DigestCache* cache : {&unsettled, &smallOnly, &unwritable}) {
    computed_ = 0;
    for (int round = 0; round < 2; ++round) {
      const platform::FileDigest digest = cache->digestOf(file, counted());
      EXPECT_FALSE(digest.fromCache);
      EXPECT_EQ(digest.hex, "123456");
    }
    EXPECT_EQ(computed_, 2);
  }
  // The first two caches share this path, and neither may even create it.
  EXPECT_FALSE(fs::exists(cacheDirectory()));
}

TEST_F(DigestCacheTest, MissingFilesAndDirectoriesAreTheComputationsToReport) {
  const platform::DigestCache cache(cacheDirectory(), 1, 0ns);
  const platform::DigestCache::Compute failing = [](const std::string&) -> std::string {
    throw std::runtime_error("cannot read");
  };
  EXPECT_THROW((void)cache.digestOf(path("missing"), failing), std::runtime_error);
  EXPECT_THROW((void)cache.digestOf(directory_.string(), failing), std::runtime_error);
  EXPECT_FALSE(platform::stampOf(directory_.string()).has_value());
}

// The XDG base directories' rule, with HOME's default beneath it.
TEST(DigestCacheForUser, LivesUnderTheCacheHome) {
  struct Case {
    const char* cacheHome;
    const char* home;
    std::optional<fs::path> expected;
  };
  // Only absolute paths count: a relative cache home falls back to HOME, and a relative HOME
  // leaves no directory.
  const Case cases[] = {
      {"/c", "/h", fs::path("/c/score-search/sha256")},
      {"relative", "/h", fs::path("/h/.cache/score-search/sha256")},
      {nullptr, "/h", fs::path("/h/.cache/score-search/sha256")},
      {nullptr, "relative", std::nullopt},
      {nullptr, nullptr, std::nullopt},
  };
  // The value is copied, because setenv and unsetenv may invalidate the pointer that getenv
  // returned.
  const auto saved = [](const char* name) -> std::optional<std::string> {
    const char* value = std::getenv(name);
    return value == nullptr ? std::nullopt : std::optional<std::string>(value);
  };
  const std::optional<std::string> cacheHome = saved("XDG_CACHE_HOME");
  const std::optional<std::string> home = saved("HOME");
  const auto set = [](const char* name, const char* value) {
    if (value == nullptr) {
      unsetenv(name);
    } else {
      setenv(name, value, 1);
    }
  };
  // The check is an EXPECT so that the loop goes on to the restoring calls below; the environment
  // belongs to the whole process.
  for (const Case& c : cases) {
    set("XDG_CACHE_HOME", c.cacheHome);
    set("HOME", c.home);
    EXPECT_EQ(platform::DigestCache::userDirectory("sha256"), c.expected) << (c.cacheHome ? c.cacheHome : "unset");
  }
  set("XDG_CACHE_HOME", cacheHome ? cacheHome->c_str() : nullptr);
  set("HOME", home ? home->c_str() : nullptr);
}

}  // namespace
