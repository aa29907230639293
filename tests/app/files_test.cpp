#include "app/files.h"

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace egsa {
namespace {

TEST(Files, ReadWholeFileKeepsEveryByte) {
    TempDir dir;
    std::string bytes = "\xEF\xBB\xBF<kml>\r\n\0x"; // BOM, CRLF, zero byte
    bytes += std::string("\0tail", 5);
    dir.Write("doc.kml", bytes);
    EXPECT_EQ(ReadWholeFile(dir.Path("doc.kml")), bytes);
}

TEST(Files, MissingFoldersAndEmptyFilesReadAsEmpty) {
    TempDir dir;
    dir.Write("empty.kml", "");
    std::filesystem::create_directory(dir.Path("folder.kml"));
    EXPECT_EQ(ReadWholeFile(dir.Path("missing.kml")), "");
    EXPECT_EQ(ReadWholeFile(dir.Path("empty.kml")), "");
    EXPECT_EQ(ReadWholeFile(dir.Path("folder.kml")), "");
    EXPECT_FALSE(platform::IsExistingFile(dir.Path("folder.kml")));
    EXPECT_FALSE(platform::IsExistingFile(dir.Path("missing.kml")));
    EXPECT_TRUE(platform::IsExistingFile(dir.Path("empty.kml")));
}

TEST(Files, ReadFileIfPresentTellsMissingFromEmpty) {
    TempDir dir;
    dir.Write("empty", "");
    dir.Write("one", "x");
    std::filesystem::create_directory(dir.Path("folder"));
    const struct {
        const char *name;
        std::optional<std::string> expected;
    } cases[] = {
        {"missing", std::nullopt},
        {"folder", std::nullopt},
        {"empty", std::string()},
        {"one", std::string("x")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ReadFileIfPresent(dir.Path(c.name)), c.expected) << c.name;
}

TEST(Files, WriteWholeFileReplacesAndLeavesNoTemporary) {
    TempDir dir;
    std::string path = dir.Path("varnoskel.ret");
    dir.Write("varnoskel.ret", "a much longer old content\n");
    EXPECT_TRUE(WriteWholeFile(path, "0\n"));
    EXPECT_EQ(dir.Read("varnoskel.ret"), "0\n");
    EXPECT_TRUE(WriteWholeFile(path, ""));
    EXPECT_EQ(dir.Read("varnoskel.ret"), "");
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"varnoskel.ret"});
}

TEST(Files, FailedWriteLeavesTheTargetAlone) {
    TempDir dir;
    std::filesystem::create_directory(dir.Path("target"));
    EXPECT_FALSE(WriteWholeFile(dir.Path("target"), "x"));
    EXPECT_TRUE(std::filesystem::is_directory(dir.Path("target")));
    EXPECT_FALSE(WriteWholeFile(dir.Path("no-such-folder") + "/x", "x"));
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"target"});
}

TEST(Files, TemporaryNamesNeverClobber) {
    TempDir dir;
    dir.Write("out.~0.tmp", "someone else's file");
    EXPECT_TRUE(WriteWholeFile(dir.Path("out"), "new"));
    EXPECT_EQ(dir.Read("out"), "new");
    EXPECT_EQ(dir.Read("out.~0.tmp"), "someone else's file");
}

TEST(Files, UncommittedOutputIsDiscarded) {
    TempDir dir;
    dir.Write("archive.kmz", "old");
    {
        SafeOutputFile file;
        ASSERT_TRUE(file.Create(dir.Path("archive.kmz")));
        ASSERT_TRUE(file.Write("half", 4));
    }
    EXPECT_EQ(dir.Read("archive.kmz"), "old");
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"archive.kmz"});
}

TEST(Files, RemoveFile) {
    TempDir dir;
    dir.Write("a", "x");
    EXPECT_TRUE(platform::RemoveFile(dir.Path("a")));
    EXPECT_FALSE(platform::RemoveFile(dir.Path("a")));
}

TEST(Files, CurrentLocalTimeIsPlausible) {
    platform::LocalTime t = platform::CurrentLocalTime();
    EXPECT_GE(t.year, 2024);
    EXPECT_TRUE(t.month >= 1 && t.month <= 12);
    EXPECT_TRUE(t.day >= 1 && t.day <= 31);
    EXPECT_TRUE(t.hour >= 0 && t.hour <= 23);
    EXPECT_TRUE(t.minute >= 0 && t.minute <= 59);
    EXPECT_TRUE(t.second >= 0 && t.second <= 60);
}

} // namespace
} // namespace egsa
