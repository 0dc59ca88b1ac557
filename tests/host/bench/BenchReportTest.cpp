/*
 * Fills one report through Add and Play, writes it to an emptied folder under the test temp
 * directory and parses the file back. The checks therefore cover what reached the disk: value
 * kinds, key order and the folder's contents. A second write to a folder that does not exist
 * covers the error path.
 */
#include "host/bench/BenchReport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <limits>

namespace lumor {
namespace {

namespace fs = std::filesystem;

TEST(BenchReport, FiguresKeepTheirNamesOrderAndKinds)
{
    BenchReport report;
    report.Add("cores", 4);
    report.Add("passes.800x600.frame_ms", 21.5);
    report.Add("startup.cold_ms", -1);  // a row that failed
    // JSON has no infinity, so this figure must come back as null.
    report.Add("spectrum_us", std::numeric_limits<double>::infinity());
    report.Play("800x600", "fps", 20.25);
    report.Play("800x600", "contexts", 1);
    report.Play("1280x720", "fps", 12.5);

    const fs::path folder = fs::path(testing::TempDir()) / "bench-report";
    fs::remove_all(folder);
    fs::create_directories(folder);
    const std::string path = (folder / "figures.json").string();
    std::string error;
    ASSERT_TRUE(report.Write(path, error)) << error;
    std::ifstream in(path);
    // ordered_json keeps the order in the file; plain json sorts its keys and would put "1280x720"
    // before "800x600".
    const nlohmann::ordered_json read = nlohmann::ordered_json::parse(in);

    EXPECT_TRUE(read["cores"].is_number_integer());
    EXPECT_EQ(read["cores"], 4);
    // The dots are part of one flat key, not a path into nested objects.
    EXPECT_EQ(read["passes.800x600.frame_ms"], 21.5);
    EXPECT_EQ(read["startup.cold_ms"], -1);
    EXPECT_TRUE(read["spectrum_us"].is_null()) << "not a number is no number at all";
    ASSERT_TRUE(read["play"].is_object());
    EXPECT_EQ(read["play"].begin().key(), "800x600") << "sizes in the order measured";
    EXPECT_EQ(read["play"]["800x600"]["fps"], 20.25);
    EXPECT_TRUE(read["play"]["800x600"]["contexts"].is_number_integer());
    EXPECT_EQ(read.begin().key(), "cores");
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1)
        << "nothing left beside the report";

    EXPECT_FALSE(report.Write((folder / "missing" / "figures.json").string(), error));
    EXPECT_NE(error.find("cannot write"), std::string::npos) << error;
    fs::remove_all(folder);
}

}  // namespace
}  // namespace lumor
