// Every write path under faults of the file calls beneath it: a create that
// fails, a write cut short by a full disk, a close that reports a lost
// write, a rename that fails. Each leaves the old file as it was, no
// temporary file behind, and reports the failure by its own code.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/driver.h"
#include "app/files.h"
#include "app/paths.h"
#include "app/zip.h"
#include "exchange/export_kmz.h"
#include "exchange/import_kml.h"
#include "support/fault_platform.h"
#include "support/temp_dir.h"

namespace egsa {
namespace {

using fault::ArmedFault;
using fault::Kind;

constexpr Kind kFaults[] = {Kind::FailCreate, Kind::ShortWrite, Kind::FailClose,
                            Kind::FailRename};

const char *KindName(Kind kind) {
    switch (kind) {
    case Kind::None:
        return "none";
    case Kind::FailCreate:
        return "create fails";
    case Kind::ShortWrite:
        return "write short, then disk full";
    case Kind::FailClose:
        return "close fails";
    case Kind::FailRename:
        return "rename fails";
    case Kind::PartialWrites:
        return "partial writes";
    }
    return "?";
}

const std::string kOld = "the file of an earlier run\n";

const std::string kDrawing = "<Placemark>\n<name>\xCE\xA3"
                             "1</name>\n<Point>\n<coordinates>\n"
                             "476250.35,4200000.12,10\n</coordinates>\n"
                             "</Point>\n</Placemark>\n";

const std::string kKml =
    "<kml><Placemark><name>well</name><Point><coordinates>24,38,120"
    "</coordinates></Point></Placemark></kml>\n";

// The object list of kKml: 24 E 38 N on the EGSA87 grid, as PROJ gives it.
const std::string kObjects =
    "(\"POINT\" \"well\" 499850.440582354 4205527.10966678 120)\n";

constexpr platform::LocalTime kTime = {2024, 5, 17, 13, 45, 30};

std::string Repeated(const std::string &text, int times) {
    std::string all;
    for (int i = 0; i < times; ++i)
        all += text;
    return all;
}

std::string ReadFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteFile(const std::string &path, const std::string &bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::uint32_t Get(const std::string &bytes, std::size_t at, int width) {
    std::uint32_t value = 0;
    for (int i = width - 1; i >= 0; --i)
        value = value * 256 + static_cast<unsigned char>(bytes.at(at + i));
    return value;
}

// The archive with the DOS time and date of every entry zeroed, in its
// central directory record and in its local header.
std::string WithoutTimeStamps(std::string archive) {
    const std::size_t end = archive.size() - 22;
    const std::uint32_t count = Get(archive, end + 10, 2);
    std::size_t record = Get(archive, end + 16, 4);
    for (std::uint32_t i = 0; i < count; ++i) {
        archive.replace(record + 12, 4, 4, '\0');
        archive.replace(Get(archive, record + 42, 4) + 10, 4, 4, '\0');
        record += 46 + Get(archive, record + 28, 2) +
                  Get(archive, record + 30, 2) + Get(archive, record + 32, 2);
    }
    return archive;
}

// One way the converter writes a file, and the code it reports.
struct WritePath {
    const char *name;
    const char *target; // file name in the test's folder
    // Writes the new content to path; returns the code the path reports.
    int (*write)(const std::string &path);
    int succeeded;
    int failed;
    bool stampsTime; // an archive stamped with the current time
};

const WritePath kPaths[] = {
    {"WholeFile", "varnoskel.ret",
     [](const std::string &path) { return int(WriteWholeFile(path, "0\n")); },
     1, 0, false},
    {"Archive", "two.kmz",
     [](const std::string &path) {
         FileZip archive;
         if (!archive.CreateArchive(path))
             return 0;
         archive.AddEntry(Repeated(kDrawing, 50), "Drawing_Objects.kml", kTime,
                          true);
         archive.AddEntry("notes", "files\\notes.txt", kTime, false);
         return int(archive.FinishArchive());
     },
     1, 0, false},
    {"Export", "plan.kmz",
     [](const std::string &path) {
         return int(ExportDrawingToKmz(kDrawing, path));
     },
     1, 0, true},
    {"Import", "qel_kml2egsa87",
     [](const std::string &path) { return ImportKmlTextToFile(kKml, path); }, 0,
     1, false},
};

void PrintTo(const WritePath &path, std::ostream *out) { *out << path.name; }

class WriteFaults : public testing::TestWithParam<WritePath> {};

// The calls of a run without fault, which must succeed.
fault::Calls CleanRun(const WritePath &path, std::string *content) {
    TempDir dir;
    ArmedFault count(dir.Path(path.target), Kind::None);
    EXPECT_EQ(path.write(dir.Path(path.target)), path.succeeded);
    EXPECT_EQ(dir.Names(), std::vector<std::string>{path.target});
    *content = dir.Read(path.target);
    return count.Counted();
}

TEST_P(WriteFaults, EachFaultLeavesTheOldFileAndReportsIt) {
    const WritePath &path = GetParam();
    std::string content;
    const fault::Calls calls = CleanRun(path, &content);
    for (Kind kind : kFaults) {
        // A wrapped call that the double never sees would test nothing.
        ASSERT_GE(fault::CallsOfKind(calls, kind), 1) << KindName(kind);
        for (int nth = 1; nth <= fault::CallsOfKind(calls, kind); ++nth) {
            for (bool old : {true, false}) {
                SCOPED_TRACE(std::string(KindName(kind)) + ", call " +
                             std::to_string(nth) +
                             (old ? ", old file" : ", no old file"));
                TempDir dir;
                if (old)
                    dir.Write(path.target, kOld);
                const std::vector<std::string> before = dir.Names();
                ArmedFault armed(dir.Path(path.target), kind, nth);
                EXPECT_EQ(path.write(dir.Path(path.target)), path.failed);
                EXPECT_TRUE(armed.Fired());
                EXPECT_EQ(dir.Names(), before);
                if (old) {
                    EXPECT_EQ(dir.Read(path.target), kOld);
                }
            }
        }
    }
}

TEST_P(WriteFaults, WritesCutShortStillWriteEveryByte) {
    const WritePath &path = GetParam();
    std::string content;
    CleanRun(path, &content);
    TempDir dir;
    dir.Write(path.target, kOld);
    ArmedFault armed(dir.Path(path.target), Kind::PartialWrites);
    EXPECT_EQ(path.write(dir.Path(path.target)), path.succeeded);
    EXPECT_TRUE(armed.Fired());
    EXPECT_EQ(dir.Names(), std::vector<std::string>{path.target});
    if (path.stampsTime) {
        EXPECT_EQ(WithoutTimeStamps(dir.Read(path.target)),
                  WithoutTimeStamps(content));
    } else {
        EXPECT_EQ(dir.Read(path.target), content);
    }
}

TEST_P(WriteFaults, AFaultElsewhereLeavesThisWriteAlone) {
    const WritePath &path = GetParam();
    TempDir dir;
    for (Kind kind : kFaults) {
        SCOPED_TRACE(KindName(kind));
        ArmedFault armed(dir.Path("other"), kind);
        EXPECT_EQ(path.write(dir.Path(path.target)), path.succeeded);
        EXPECT_FALSE(armed.Fired());
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, WriteFaults, testing::ValuesIn(kPaths),
                         [](const testing::TestParamInfo<WritePath> &path) {
                             return std::string(path.param.name);
                         });

// The driver's runs next to this test's executable: the object list or
// the archive, and then the result file, each under every fault.
struct RunFault {
    const char *what;
    bool exports;        // else imports kKml
    const char *faulted; // name in the executable's folder, or "" for
                         // the archive in the test's folder
    const char *result;  // the result file afterwards
    bool written;        // the object list or the archive is new
};

const char kOldResult[] = "7\n"; // no code of the converter: any write shows

const RunFault kRunFaults[] = {
    {"import, object list", false, "qel_kml2egsa87", "1\n", false},
    {"import, result file", false, "varnoskel.ret", kOldResult, true},
    {"export, archive", true, "", "-1\n", false},
    {"export, result file", true, "varnoskel.ret", kOldResult, true},
};

std::vector<std::string> NamesIn(const std::string &folder) {
    std::vector<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The files of the executable's folder that a run reads and writes, and
// any temporary file beside them, removed before the test and after it.
class ExeDirFiles {
  public:
    ExeDirFiles() { RemoveAll(); }
    ~ExeDirFiles() { RemoveAll(); }
    void Reset() {
        WriteFile(ExeDirFile("qel_egsa872kml"), kDrawing);
        WriteFile(ExeDirFile("qel_kml2egsa87"), kOld);
        WriteFile(ExeDirFile("varnoskel.ret"), kOldResult);
    }

  private:
    static void RemoveAll() {
        const std::filesystem::path folder =
            std::filesystem::path(ExeDirFile("x")).parent_path();
        for (const std::string &name : NamesIn(folder.string()))
            for (const char *prefix :
                 {"qel_egsa872kml", "qel_kml2egsa87", "varnoskel.ret"})
                if (name.rfind(prefix, 0) == 0)
                    std::filesystem::remove(folder / name);
    }
};

TEST(DriverFaults, TheOldFilesStandAndTheResultTellsWhatFailed) {
    ExeDirFiles files;
    const std::string exeDir =
        std::filesystem::path(ExeDirFile("x")).parent_path().string();
    for (const RunFault &row : kRunFaults) {
        TempDir dir;
        dir.Write("plan.kml", kKml);
        const std::vector<std::string> arguments = {
            row.exports ? dir.Path("plan") : dir.Path("plan.kml")};
        const std::string faulted =
            *row.faulted ? ExeDirFile(row.faulted) : dir.Path("plan.kmz");
        files.Reset();
        fault::Calls calls;
        {
            ArmedFault count(faulted, Kind::None);
            ConsoleMain(arguments);
            calls = count.Counted();
        }
        for (Kind kind : kFaults) {
            ASSERT_GE(fault::CallsOfKind(calls, kind), 1) << row.what;
            for (int nth = 1; nth <= fault::CallsOfKind(calls, kind); ++nth) {
                SCOPED_TRACE(std::string(row.what) + ": " + KindName(kind) +
                             ", call " + std::to_string(nth));
                files.Reset();
                dir.Write("plan.kmz", kOld);
                const std::vector<std::string> exeNames = NamesIn(exeDir);
                {
                    ArmedFault armed(faulted, kind, nth);
                    ConsoleMain(arguments);
                    EXPECT_TRUE(armed.Fired());
                }
                EXPECT_EQ(ReadFile(ExeDirFile("varnoskel.ret")), row.result);
                EXPECT_EQ(NamesIn(exeDir), exeNames);
                EXPECT_EQ(dir.Names(),
                          (std::vector<std::string>{"plan.kml", "plan.kmz"}));
                const std::string list = ReadFile(ExeDirFile("qel_kml2egsa87"));
                if (row.exports) {
                    EXPECT_EQ(list, kOld);
                    if (row.written) {
                        EXPECT_NE(ArchiveText(dir.Path("plan.kmz"))
                                      .find("\n</Document>\n</kml>\n"),
                                  std::string::npos);
                    } else {
                        EXPECT_EQ(dir.Read("plan.kmz"), kOld);
                    }
                } else {
                    EXPECT_EQ(dir.Read("plan.kmz"), kOld);
                    EXPECT_EQ(list, row.written ? kObjects : kOld);
                }
            }
        }
    }
}

} // namespace
} // namespace egsa
